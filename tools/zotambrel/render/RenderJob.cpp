#include "render/RenderJob.h"
#include "audio/Levels.h"
#include "model/ModelNotes.h"
#include <ZoUnits/Units.h>

#include <cmath>

namespace zotambrel
{
namespace
{
// The most audio data the render can write: the input, the longest tail
// and a buffer's rounding, at 4 bytes a sample; unknown for a stream.
uint64_t MaxDataBytes(const IAudioSource& in_Source, const RenderOptions& in_Options)
{
    if (in_Source.Frames() < 0)
        return UINT64_MAX;
    const double dTail = in_Options.bTail ? in_Options.dMaxTailSeconds * in_Source.SampleRate() : 0;
    const double dFrames =
        static_cast<double>(in_Source.Frames()) + dTail + in_Options.uBlockFrames;
    return static_cast<uint64_t>(dFrames * in_Source.Channels() * 4.0);
}

// A gain beyond single precision would turn the quietest render into
// infinities and NaN.
bool FiniteGain(double in_dGainDb, std::string& out_Error)
{
    if (std::isfinite(static_cast<float>(zounits::gain_from_db(in_dGainDb))))
        return true;
    out_Error = "the output is too quiet to be brought to that level";
    return false;
}

// The gain that brings the render to the level asked for.
bool LevelGain(const CLevelMeter& in_Meter, const RenderJob& in_Job, double& out_dGainDb,
               std::string& out_Error)
{
    if (in_Job.eLevel == LevelTarget::PEAK)
    {
        if (in_Meter.Peak() <= 0.0f)
        {
            out_Error = "the output is silent: there is no peak to normalize";
            return false;
        }
        out_dGainDb = in_Job.dLevel - zounits::db_from_gain(in_Meter.Peak());
        return FiniteGain(out_dGainDb, out_Error);
    }
    const double dLufs = in_Meter.Lufs();
    if (!std::isfinite(dLufs))
    {
        out_Error = "the output is too short (under 0.4 s) or too quiet to measure its loudness";
        return false;
    }
    out_dGainDb = in_Job.dLevel - dLufs;
    return FiniteGain(out_dGainDb, out_Error);
}
} // namespace

// Everything that can fail before the first sample is checked before the
// output file is created, so a failure leaves nothing behind.
bool RunRenderJob(const RenderJob& in_Job, IAudioSource& io_Source, RenderJobResult& out_Result,
                  std::string& out_Error)
{
    const ZoHost::ModelFile& rModel = *in_Job.pModel;
    ZoHost::CZoEffectVoice Voice(in_Job.uSeed);
    if (!Voice.Create(*in_Job.pRecord, rModel.Model, rModel.Values, in_Job.Changes,
                      io_Source.Channels(), io_Source.SampleRate(), out_Error))
        return false;
    if (in_Job.Warn)
        for (const std::string& rLeftOut : Voice.LeftOut())
            in_Job.Warn(rLeftOut);
    OutputFormat Format;
    if (!ChooseOutputFormat(in_Job.Output, in_Job.Format, MaxDataBytes(io_Source, in_Job.Options),
                            Format, out_Error))
        return false;
    SinkOptions Output;
    Output.bReplaceProtected = in_Job.bForce;
    Output.bDither = in_Job.bDither;
    Output.uDitherSeed = in_Job.uSeed;
    Output.ChannelMap = io_Source.ChannelMap();
    CSoundFileSink Sink;
    if (!Sink.Open(in_Job.Output, io_Source.Channels(), io_Source.SampleRate(), Format, Output,
                   out_Error))
        return false;
    RenderStats& rStats = out_Result.Stats;
    CLevelMeter Meter(io_Source.Channels(), io_Source.SampleRate(),
                      in_Job.bMeasureLoudness || in_Job.eLevel == LevelTarget::LOUDNESS);
    // A level to reach is known only at the end: the render waits aside.
    const bool bScale = in_Job.eLevel != LevelTarget::NONE;
    CSpoolSink Spool(io_Source.Channels());
    CMeteredSink Metered(bScale ? static_cast<IAudioSink&>(Spool) : Sink, Meter);
    const bool bDone = RenderThrough(
        Voice, io_Source, Metered, in_Job.Options, rStats,
        in_Job.Progress ? in_Job.Progress : [](uint64_t, uint64_t) {}, out_Error);
    Voice.Destroy();
    double dGainDb = 0.0;
    if (!bDone || (bScale && !LevelGain(Meter, in_Job, dGainDb, out_Error)))
        return false;
    if ((bScale &&
         !Spool.Replay(static_cast<float>(zounits::gain_from_db(dGainDb)), Sink, out_Error)) ||
        !Sink.Commit(out_Error))
        return false;
    out_Result.Facts = OutputFacts{in_Job.Output == "-" ? "standard output" : in_Job.Output,
                                   io_Source.Channels(),
                                   io_Source.SampleRate(),
                                   Sink.Peak(),
                                   Sink.OverFullScale(),
                                   Sink.Format(),
                                   Meter.RmsDbfs() + dGainDb,
                                   Meter.Lufs() + dGainDb,
                                   dGainDb,
                                   bScale ? in_Job.LevelWhy : "",
                                   ModelNotes(rModel, in_Job.Changes, io_Source.SampleRate())};
    return true;
}
} // namespace zotambrel
