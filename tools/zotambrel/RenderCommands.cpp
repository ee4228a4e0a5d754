// render and demo: a model and a source through the effect into a WAV file.
#include "CommandKit.h"
#include "Commands.h"
#include "DemoModel.h"
#include "Levels.h"
#include "ModelNotes.h"
#include "Options.h"
#include "PluginHost.h"
#include "RenderSettings.h"
#include "Report.h"
#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoHost/ZoUserValueTable.h>
#include <ZoUnits/Units.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

namespace zotambrel
{
namespace
{
// The most audio data the render can write: the input, the longest tail
// and a buffer's rounding, at 4 bytes a sample; unknown for a stream.
uint64_t MaxDataBytes(const IAudioSource& in_Source, const RenderOptions& in_Options)
{
    // The largest value makes an unknown length count as too big for any size limit it is compared
    // with.
    if (in_Source.Frames() < 0)
        return UINT64_MAX;
    const double dTail = in_Options.bTail ? in_Options.dMaxTailSeconds * in_Source.SampleRate() : 0;
    // For 10 s of stereo at 48000 Hz, a 30 s tail and blocks of 512, this is 480000 + 1440000 +
    // 512 = 1920512 frames, or 15364096 bytes.
    const double dFrames =
        static_cast<double>(in_Source.Frames()) + dTail + in_Options.uBlockFrames;
    return static_cast<uint64_t>(dFrames * in_Source.Channels() * 4.0);
}

// A gain beyond single precision would turn the quietest render into
// infinities and NaN.
bool FiniteGain(double in_dGainDb, std::string& out_Error)
{
    // The test is made after narrowing to float because Replay is given the gain as a float; a
    // value that fits a double can still become infinite here.
    if (std::isfinite(static_cast<float>(zounits::gain_from_db(in_dGainDb))))
        return true;
    out_Error = "the output is too quiet to be brought to that level";
    return false;
}

// The gain that brings the render to the level asked for.
bool LevelGain(const CLevelMeter& in_Meter, const RenderSettings& in_Settings,
               const CheckedSettings& in_Checked, double& out_dGainDb, std::string& out_Error)
{
    // A peak target wins when both kinds of level are set. GainReason makes the same test, so the
    // two must change together.
    if (!in_Settings.Normalize.empty())
    {
        // Silence has no finite level in decibels, so no gain could be worked out from it.
        if (in_Meter.Peak() <= 0.0f)
        {
            out_Error = "the output is silent: there is no peak to normalize";
            return false;
        }
        out_dGainDb = in_Checked.dNormalizeDbfs - zounits::db_from_gain(in_Meter.Peak());
        return FiniteGain(out_dGainDb, out_Error);
    }
    const double dLufs = in_Meter.Lufs();
    if (!std::isfinite(dLufs))
    {
        out_Error = "the output is too short (under 0.4 s) or too quiet to measure its loudness";
        return false;
    }
    // A render measured at -23 LUFS with a target of -16 needs +7 dB.
    out_dGainDb = in_Settings.dLoudnessLufs - dLufs;
    return FiniteGain(out_dGainDb, out_Error);
}

std::string GainReason(const RenderSettings& in_Settings, const CheckedSettings& in_Checked)
{
    char aText[64];
    // The %g form drops trailing zeros, so -1 prints as -1 and -0.5 as -0.5.
    if (!in_Settings.Normalize.empty())
        snprintf(aText, sizeof(aText), "--normalize to a %g dBFS peak", in_Checked.dNormalizeDbfs);
    else
        snprintf(aText, sizeof(aText), "--loudness %g LUFS", in_Settings.dLoudnessLufs);
    return aText;
}

// Everything that can fail before the first sample is checked before the
// output file is created, so a failure leaves nothing behind.
int Render(const ZoHost::ModelFile& in_Model, IAudioSource& io_Source, const std::string& in_Output,
           const RenderSettings& in_Settings, const CheckedSettings& in_Checked)
{
    std::string Error;
    // Declared before the voice so that it is destroyed after it: the voice runs on the record
    // found in this library.
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, Error))
        return Fail(Error);
    ZoHost::CZoEffectVoice Voice(in_Settings.uSeed);
    if (!Voice.Create(*pRecord, in_Model.Model, in_Model.Values, in_Checked.Changes,
                      io_Source.Channels(), io_Source.SampleRate(), Error))
        return Fail(Error);
    for (const std::string& rLeftOut : Voice.LeftOut())
        Warn(rLeftOut);
    // CheckOutput has already tried this choice with a size of 0. It is made again here because
    // the largest possible size is known only once the source is open.
    OutputFormat Format;
    if (!ChooseOutputFormat(in_Output, in_Settings.Format,
                            MaxDataBytes(io_Source, in_Checked.Options), Format, Error))
        return Fail(Error);
    SinkOptions Output;
    Output.bReplaceProtected = in_Settings.bForce;
    Output.bDither = !in_Settings.bNoDither;
    // One seed drives both the voice and the dither, so a single setting governs all the
    // randomness passed on here.
    Output.uDitherSeed = in_Settings.uSeed;
    Output.ChannelMap = io_Source.ChannelMap();
    CSoundFileSink Sink;
    if (!Sink.Open(in_Output, io_Source.Channels(), io_Source.SampleRate(), Format, Output, Error))
        return Fail(Error);
    // The cap is in frames: 30 s at 48000 Hz is 1440000. Without a tail it is 0.
    const double dCap = in_Checked.Options.bTail
                            ? in_Checked.Options.dMaxTailSeconds * io_Source.SampleRate()
                            : 0.0;
    CProgressBar Progress(!in_Settings.bQuiet, io_Source.Frames(), io_Source.SampleRate(),
                          static_cast<uint64_t>(dCap));
    RenderStats Stats;
    CLevelMeter Meter(io_Source.Channels(), io_Source.SampleRate());
    // A level to reach is known only at the end: the render waits aside.
    const bool bScale = !in_Settings.Normalize.empty() || in_Settings.bLoudness;
    CSpoolSink Spool(io_Source.Channels());
    // The meter sits in front of whichever sink is chosen, so it sees the render before any gain.
    // The cast gives both branches the common type IAudioSink; the two sink classes have no other.
    CMeteredSink Metered(bScale ? static_cast<IAudioSink&>(Spool) : Sink, Meter);
    const bool bDone = RenderThrough(
        Voice, io_Source, Metered, in_Checked.Options, Stats,
        [&Progress](uint64_t uInput, uint64_t uTail) { Progress.Update(uInput, uTail); }, Error);
    Progress.Finish();
    // From here on the work needs only the meter, the spool and the sink.
    Voice.Destroy();
    double dGainDb = 0.0;
    // Tested only after a complete render, so that the message of a failed one is not replaced by
    // a complaint about its level.
    if (bDone && bScale && !LevelGain(Meter, in_Settings, in_Checked, dGainDb, Error))
        return Fail(Error);
    // Each step runs only if the one before it succeeded: render, then the scaled replay if a
    // level was asked for, then Commit. A failure at either of the first two therefore never
    // reaches the rename over the target.
    if (!bDone ||
        (bScale &&
         !Spool.Replay(static_cast<float>(zounits::gain_from_db(dGainDb)), Sink, Error)) ||
        !Sink.Commit(Error))
        return Fail(Error);
    // The values are positional and must follow the order OutputFacts expects. Peak and over-scale
    // counts come from the sink, after the gain; RMS and loudness come from the meter, before it,
    // so the gain in dB is added. It is 0 when nothing was scaled.
    OutputFacts Facts{in_Output == "-" ? "standard output" : in_Output,
                      io_Source.Channels(),
                      io_Source.SampleRate(),
                      Sink.Peak(),
                      Sink.OverFullScale(),
                      Sink.Format(),
                      Meter.RmsDbfs() + dGainDb,
                      Meter.Lufs() + dGainDb,
                      dGainDb,
                      bScale ? GainReason(in_Settings, in_Checked) : "",
                      ModelNotes(in_Model, in_Checked.Changes, io_Source.SampleRate())};
    ReportRender(Stats, in_Checked.Options, Facts, in_Settings.bQuiet);
    return 0;
}

// Binary audio would fill a terminal with noise; a user who means it can
// pipe it through cat.
void CheckOutput(const std::string& in_Output, const RenderSettings& in_Settings)
{
    RefuseTerminalOutput(in_Output, "the audio");
    OutputFormat Format;
    std::string Error;
    // No input is open yet, so the size is given as 0. This catches a bad name or format early and
    // reports it as a usage error, where the later call in Render returns a plain failure.
    if (!ChooseOutputFormat(in_Output, in_Settings.Format, 0, Format, Error))
        throw CUsageError(Error);
}

// Settings and file arguments are checked before anything is loaded, so a usage error comes ahead
// of a fault in the model or the input. The model is loaded first, then the source is opened, and
// both must outlive the call to Render, which takes them by reference.
int RunRender(const std::string& in_Model, const std::string& in_Input,
              const std::string& in_Output, const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    CheckOutput(in_Output, in_Settings);
    RefuseTerminalInput(in_Input, "the audio");
    CheckFiles(
        {{"the model", in_Model}, {"the input", in_Input}, {"the plug-in", in_Settings.Plugin}},
        {{"the output", in_Output}});
    std::string Error;
    ZoHost::ModelFile Model;
    if (!ZoHost::LoadModelFile(in_Model, Model, Error))
        return Fail(Error);
    CSoundFileSource Source;
    if (!Source.Open(in_Input, Error))
        return Fail(Error);
    return Render(Model, Source, in_Output, in_Settings, Checked);
}

int RunDemo(const std::string& in_Output, const std::string& in_SaveModel,
            const RenderSettings& in_Settings)
{
    const CheckedSettings Checked = Check(in_Settings);
    CheckOutput(in_Output, in_Settings);
    CheckFiles({{"the plug-in", in_Settings.Plugin}},
               {{"the audio", in_Output}, {"the saved model", in_SaveModel}});
    const ZoHost::ModelFile Model = DemoModel();
    std::string Error;
    // Standard output has no name to tell the form by; JSON is the readable one.
    const ZoHost::ModelForm eForm =
        in_SaveModel == "-" ? ZoHost::ModelForm::JSON : ZoHost::FormFromPath(in_SaveModel);
    // The model is saved before the render starts, so a failed save ends the command with no audio
    // made. With no path given, the first test skips the save and eForm goes unused.
    if (!in_SaveModel.empty() &&
        !ZoHost::SaveModelFile(in_SaveModel, Model, eForm, Error, in_Settings.bForce))
        return Fail(Error);
    // The pointer owns the source and keeps it alive while Render reads from it.
    std::unique_ptr<IAudioSource> pStrike = DemoStrike();
    return Render(Model, *pStrike, in_Output, in_Settings, Checked);
}

struct RenderCommandLine
{
    // OUT and -o are stored apart so that the callback can tell whether one, both or neither was
    // given.
    std::string Model, Input, Output, OutputOption;
    RenderSettings Settings;
};

struct DemoCommandLine
{
    std::string Output = "demo.wav", SaveModel;
    RenderSettings Settings;
};
} // namespace

void AddRenderCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // The options hold references to these fields and are filled in by parsing, after this
    // function has returned. The callback's copy of the shared pointer keeps the fields alive
    // until then.
    auto pLine = std::make_shared<RenderCommandLine>();
    CLI::App* pRender = io_App.add_subcommand("render", "render IN through the effect into OUT");
    pRender
        ->add_option("-m,--model", pLine->Model,
                     "model file: .json, or a raw parameter block; - for stdin")
        ->required()
        ->check(NonEmpty());
    pRender
        ->add_option("IN", pLine->Input,
                     "input audio file, any format libsndfile reads; - for stdin")
        ->required()
        ->check(NonEmpty());
    // Not marked as required, because -o may stand in for it; the callback checks that exactly one
    // is present.
    pRender
        ->add_option(
            "OUT", pLine->Output,
            "output audio file, its format from the extension (.wav, .flac, .ogg, ...); - for "
            "WAV on stdout")
        ->check(NonEmpty());
    pRender->add_option("-o,--output", pLine->OutputOption, "output audio file, in place of OUT")
        ->check(NonEmpty());
    AddRenderOptions(*pRender, pLine->Settings);
    RunWhenChosen(*pRender, out_Chosen,
                  [pLine]
                  {
                      // The two are equal when both are empty or both are filled, and each case is
                      // an error. With only -o given, the test is true against false and the
                      // render goes on.
                      if (pLine->Output.empty() == pLine->OutputOption.empty())
                          throw CUsageError("render: give the output once, as OUT or -o OUT");
                      return RunRender(pLine->Model, pLine->Input,
                                       pLine->Output.empty() ? pLine->OutputOption : pLine->Output,
                                       pLine->Settings);
                  });
}

void AddDemoCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // Shared with the callback for the same reason as in AddRenderCommand. The output starts out
    // as demo.wav, which capture_default_str shows in the help, so no argument is needed.
    auto pLine = std::make_shared<DemoCommandLine>();
    CLI::App* pDemo = io_App.add_subcommand("demo", "render the built-in struck bell");
    pDemo
        ->add_option(
            "-o,--output", pLine->Output,
            "output audio file, its format from the extension (.wav, .flac, .ogg, ...); - for "
            "WAV on stdout")
        ->capture_default_str()
        ->check(NonEmpty());
    pDemo->add_option(
        "--save-model", pLine->SaveModel,
        "also write the built-in model to this model file, to start one's own from; - for "
        "JSON on stdout");
    AddRenderOptions(*pDemo, pLine->Settings);
    RunWhenChosen(*pDemo, out_Chosen,
                  [pLine] { return RunDemo(pLine->Output, pLine->SaveModel, pLine->Settings); });
}
} // namespace zotambrel
