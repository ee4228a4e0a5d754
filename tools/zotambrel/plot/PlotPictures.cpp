/*
 * Turns models and audio into pictures and puts them on standard output or into files. For a
 * model, an impulse is rendered through the real effect and its response is drawn beside the
 * modes; for audio, the file is mixed to mono and transformed into a spectrogram, and the analysis
 * report joins both with decay times. A picture for a file goes first into a temporary output,
 * which must be committed to take effect: WritePicture does so itself, while PrepareAnalysisReport
 * leaves that to its caller. Failures come back as false with a text in out_Error, but a bad
 * picture name or format throws CUsageError.
 */
#include "plot/PlotPictures.h"

#include "audio/AudioFile.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "effect/RenderLoop.h"
#include "model/ModelNotes.h"

#include <ZoHost/ZoModelPolicy.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoHost/ZoUserValueTable.h>
#include <ZoModalSynthActiveModes.h>
#include <ZoPlot/ReportSheet.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zotambrel
{
namespace
{
// render's default buffer, so the impulse meets the same buffer boundaries
// (the tail stage, with its DC blocker, starts after the first buffer).
const uint16_t IMPULSE_BLOCK = 512;
// A narrow mode may ring for hours or not decay at all; this limit on the tail keeps the render
// finite.
const double MAX_RESPONSE_SECONDS = 30.0;

} // namespace

// A format given by name wins over the extension. It is looked up as an extension, "svg" as
// ".svg", and the result is used without a test, so in_Format must be empty or one of the names
// the option's check allows.
zoplot::Format PictureFormat(const std::string& in_Option, const std::string& in_Path,
                             const std::string& in_Format)
{
    if (!in_Format.empty())
        return *zoplot::format_from_path("." + in_Format);
    if (in_Path == "-")
        throw CUsageError(in_Option + " -: a picture on standard output needs --format png, svg "
                                      "or pdf");
    const std::optional<zoplot::Format> Format = zoplot::format_from_path(in_Path);
    if (!Format)
        throw CUsageError(in_Option + " " + in_Path +
                          ": the picture's name must end in .png, .svg or .pdf");
    return *Format;
}

// Reads the whole file into memory as the mean of its channels. out_Audio is complete only when
// this returns true; after a failure it may hold the part read so far.
bool ReadMonoAudio(const std::string& in_Path, MonoAudio& out_Audio, std::string& out_Error)
{
    CSoundFileSource Source;
    if (!Source.Open(in_Path, out_Error))
        return false;
    out_Audio = MonoAudio();
    out_Audio.uSampleRate = Source.SampleRate();
    out_Audio.uChannels = Source.Channels();
    const unsigned uChannels = Source.Channels();
    const std::string Name = in_Path == "-" ? std::string("standard input") : in_Path;
    const auto TooLong = [&]
    {
        // The minutes are whole numbers, rounded down by the integer divisions, and the max keeps
        // a rate of 0 from dividing by zero.
        out_Error =
            Name + ": longer than the " + std::to_string(SPECTROGRAM_MAX_FRAMES) +
            " frames a spectrogram reads (" +
            std::to_string(SPECTROGRAM_MAX_FRAMES / 60 / std::max(1u, Source.SampleRate())) +
            " minutes at its rate)";
        return false;
    };
    // Refuses a long file by its declared length, before reading any of it. The loop checks again
    // with the frames that really arrive, so the limit does not depend on the declared length.
    if (Source.Frames() > static_cast<int64_t>(SPECTROGRAM_MAX_FRAMES))
        return TooLong();
    std::vector<float> Block(4096 * static_cast<size_t>(uChannels));
    uint64_t uNonFinite = 0;
    for (;;)
    {
        size_t uRead = 0;
        if (!Source.Read(Block.data(), 4096, uRead, out_Error))
            return false;
        // Reading no frames marks the end, so a file without audio gives no samples and still
        // returns true.
        if (uRead == 0)
            break;
        if (out_Audio.Samples.size() + uRead > SPECTROGRAM_MAX_FRAMES)
            return TooLong();
        for (size_t n = 0; n < uRead; ++n)
        {
            // The mean keeps the mix within the range of the channels: 0.5 and 0.3 give 0.4, and
            // opposite signals cancel to 0.
            float fSum = 0.0f;
            for (unsigned c = 0; c < uChannels; ++c)
            {
                fSum += Block[n * uChannels + c];
                // Counted per channel before the mix and through to the end, so the message gives
                // the number of bad samples in the file and not just the first.
                uNonFinite += std::isfinite(Block[n * uChannels + c]) ? 0 : 1;
            }
            out_Audio.Samples.push_back(fSum / static_cast<float>(uChannels));
        }
    }
    // The transform would spread them over whole frames, drawn as silence.
    if (uNonFinite > 0)
    {
        out_Error = Name + ": " + std::to_string(uNonFinite) +
                    " samples are not finite numbers (NaN or infinity); a spectrogram cannot "
                    "show them";
        return false;
    }
    return true;
}

// Chooses window and hop from rate and length, so that short and long files both give a picture of
// manageable size.
zospectral::Spectrogram SpectrogramOf(const std::vector<float>& in_Samples, uint32_t in_uSampleRate)
{
    zospectral::StftSettings Settings;
    // A power of two near 85 ms: 4096 at 48 kHz.
    Settings.fft_size = 256;
    // Doubles until the size is at least a twelfth of a second divided by 1.41, about the root of
    // 2, which picks the power of two nearest by ratio. At 48000 Hz the bound is about 2837: 2048
    // is still below it, so 4096 is taken. At 22050 Hz the bound is about 1303 and gives 2048.
    while (Settings.fft_size < 65536 &&
           static_cast<double>(Settings.fft_size) < in_uSampleRate / 12.0 / 1.41)
        Settings.fft_size *= 2;
    // Aims at 2000 frames. Ten seconds at 48 kHz give a hop of 240; ten minutes would give 14400
    // and are held to half the window, 2048, until the next step raises that to 3600. The window
    // is never below 256, so the upper bound stays above 32, as clamp requires.
    Settings.hop = std::clamp<size_t>(in_Samples.size() / 2000, 32, Settings.fft_size / 2);
    // At most 8000 frames (some 60 MB of spectrogram at 48 kHz): a file of
    // several minutes is then sampled by frames further apart than a window.
    Settings.hop = std::max<size_t>(Settings.hop, in_Samples.size() / 8000);
    return zospectral::stft(in_Samples.data(), in_Samples.size(), in_uSampleRate, Settings);
}

// Plays a single impulse through one channel of the effect, with the changes, seed and rate of the
// options, and returns all the output including the tail.
bool RenderImpulseResponse(const ZoHost::ModelFile& in_Model, const PictureOptions& in_Options,
                           std::vector<float>& out_Response, std::string& out_Error)
{
    // Declared before the voice so that it is destroyed after it: the voice is created from a
    // record that comes from this library.
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Options.Plugin, Library, pRecord, out_Error))
        return false;
    ZoHost::CZoEffectVoice Voice(in_Options.uSeed);
    // The changes are passed beside the values and not merged into them, so in_Model must still
    // hold the values of the file.
    if (!Voice.Create(*pRecord, in_Model.Model, in_Model.Values, in_Options.Changes, 1,
                      in_Options.uRate, out_Error))
        return false;
    for (const std::string& rLeftOut : Voice.LeftOut())
        Warn(rLeftOut);
    // One sample of 1 followed by silence fills exactly one block; what comes out after it is the
    // tail.
    std::vector<float> Impulse(IMPULSE_BLOCK, 0.0f);
    Impulse[0] = 1.0f;
    CMemorySource Source(std::move(Impulse), 1, in_Options.uRate);
    CMemorySink Sink(1);
    RenderOptions Options;
    Options.uBlockFrames = IMPULSE_BLOCK;
    Options.dMaxTailSeconds = MAX_RESPONSE_SECONDS;
    RenderStats Stats;
    if (!RenderThrough(Voice, Source, Sink, Options, Stats, nullptr, out_Error))
        return false;
    out_Response = Sink.Samples();
    return true;
}

// Gives a point for every mode of the file, with a flag for those that are played, so the picture
// can show the silent ones too. It applies no changes, so in_Model must already hold the changed
// values.
std::vector<zoplot::ModePoint> ModePoints(const ZoHost::ModelFile& in_Model,
                                          uint32_t in_uSampleRate)
{
    const std::vector<ZoHost::ZoModeTriple>& Modes = in_Model.Model.Modes;
    // Modes the voice leaves out are not played, and the percentage counts
    // the rest; modes the frequency pass drops are not known here.
    std::vector<bool> Kept;
    for (const ZoHost::ZoModeTriple& rMode : Modes)
        Kept.push_back(ZoHost::ModeCanDecay(rMode, in_Model.Values, in_uSampleRate));
    const uint32_t uPlayed = ZoModalSynthActiveModeCount(
        static_cast<uint32_t>(std::count(Kept.begin(), Kept.end(), true)),
        in_Model.Values.fModePercent);
    std::vector<zoplot::ModePoint> Points;
    uint32_t uRank = 0;
    for (size_t i = 0; i < Modes.size(); ++i)
    {
        // uRank counts the kept modes before this one, so a mode left out uses up no place. With
        // kept, left out, kept, kept and two to play, the ranks are 0, 1, 1, 2 and the first and
        // third modes are marked.
        const bool bPlayed = Kept[i] && uRank < uPlayed;
        uRank += Kept[i] ? 1 : 0;
        Points.push_back({Modes[i].fFreq, Modes[i].fBW, Modes[i].LevelDb(), bPlayed});
    }
    return Points;
}

// The frequencies as stored in the model, without any stretch from its values.
std::vector<double> ModeFrequencies(const ZoHost::ModelFile& in_Model)
{
    std::vector<double> Freqs;
    for (const ZoHost::ZoModeTriple& rMode : in_Model.Model.Modes)
        Freqs.push_back(rMode.fFreq);
    return Freqs;
}

// Renders first and fills out_View only when that worked, so a failure leaves the caller's view as
// it was.
bool BuildModelView(const ZoHost::ModelFile& in_Model, const PictureOptions& in_Options,
                    zoplot::ModelView& out_View, std::string& out_Error)
{
    std::vector<float> Response;
    if (!RenderImpulseResponse(in_Model, in_Options, Response, out_Error))
        return false;
    out_View = zoplot::ModelView();
    // The render applied the changes by itself, but ModePoints reads plain values. This copy gives
    // it the same state, so that mode_percent set by a change marks the right modes as played.
    ZoHost::ModelFile Held = in_Model;
    ApplyChanges(in_Options.Changes, Held.Values);
    out_View.modes = ModePoints(Held, in_Options.uRate);
    out_View.sample_rate = in_Options.uRate;
    out_View.response =
        zoplot::response_from_impulse(Response.data(), Response.size(), in_Options.uRate);
    out_View.response_title =
        "response of an instance at " + std::to_string(in_Options.uRate) + " Hz, seed " +
        std::to_string(in_Options.uSeed) + " (" +
        zoplot::format_seconds(static_cast<double>(Response.size()) / in_Options.uRate) +
        " impulse response)";
    return true;
}

// Draws the whole picture in memory before it creates the output, then writes without committing.
// The caller must call Commit on io_Output after a true result.
bool PreparePicture(const std::string& in_Path, const PictureOptions& in_Options,
                    const zoplot::DrawFn& in_Draw, ZoHost::CTempOutput& io_Output,
                    std::string& out_Error)
{
    const std::vector<uint8_t> Bytes = zoplot::render_picture(
        PictureFormat("-o", in_Path, in_Options.Format), in_Options.Size, in_Draw);
    return io_Output.Create(in_Path, out_Error, in_Options.bForce) &&
           io_Output.Write(Bytes.data(), Bytes.size(), out_Error);
}

bool WritePicture(const std::string& in_Path, const PictureOptions& in_Options,
                  const zoplot::DrawFn& in_Draw, std::string& out_Error)
{
    if (in_Path == "-")
    {
        const std::vector<uint8_t> Bytes = zoplot::render_picture(
            PictureFormat("-o", in_Path, in_Options.Format), in_Options.Size, in_Draw);
        // The output is buffered, so an error such as a full disk may show only at the flush;
        // testing fwrite alone would report success for a truncated picture.
        if (fwrite(Bytes.data(), 1, Bytes.size(), stdout) != Bytes.size() || fflush(stdout) != 0)
        {
            out_Error = std::string("standard output: write error: ") + strerror(errno);
            return false;
        }
        return true;
    }
    ZoHost::CTempOutput Output;
    return PreparePicture(in_Path, in_Options, in_Draw, Output, out_Error) &&
           Output.Commit(out_Error);
}

// Takes what follows the last slash: "a/b.wav" gives "b.wav", and a name without a slash comes
// back whole.
std::string FileName(const std::string& in_Path)
{
    const size_t uSlash = in_Path.find_last_of('/');
    return uSlash == std::string::npos ? in_Path : in_Path.substr(uSlash + 1);
}

namespace
{
// Only bands that hold a mode and stand above the recording's floor get
// decay times: elsewhere a T60 measures the noise floor (seconds to years)
// or the skirt of a mode next door, and says nothing of the model.
std::vector<zoplot::BandDecay> ChartedDecays(const std::vector<zospectral::BandRing>& in_Recorded,
                                             const std::vector<zospectral::BandRing>& in_Model,
                                             const std::vector<double>& in_Modes)
{
    const double FLOOR_DB = 40; // under the loudest band
    double dLoudest = 0;
    for (const zospectral::BandRing& rBand : in_Recorded)
        dLoudest = std::max(dLoudest, rBand.energy);
    std::vector<zoplot::BandDecay> Charted;
    // The two lists are paired by index, so they must hold the same bands in the same order; bands
    // beyond the shorter list are left out.
    for (size_t b = 0; b < in_Recorded.size() && b < in_Model.size(); ++b)
    {
        const zospectral::Band& rBand = in_Recorded[b].band;
        // The lower edge belongs to the band and the upper does not, so a mode on the edge between
        // two adjoining bands counts in one of them.
        const bool bHoldsMode =
            std::any_of(in_Modes.begin(), in_Modes.end(),
                        [&rBand](double f) { return f >= rBand.low_hz && f < rBand.high_hz; });
        // Energy is a power, so 40 dB below the loudest is a factor of 0.0001. The test looks at
        // the recording alone; the model's energy plays no part.
        if (bHoldsMode && in_Recorded[b].energy >= dLoudest * zounits::power_from_db(-FLOOR_DB))
            Charted.push_back({rBand.centre_hz, in_Recorded[b].t, in_Model[b].t});
        else // a gap, so that no line joins bands across it
            Charted.push_back({rBand.centre_hz, NAN, NAN});
    }
    return Charted;
}
} // namespace

// Draws the model view, the recording's spectrogram and the decay chart on one page. The pointers
// in in_Report are followed without a test, so all of them must be set. A true result leaves the
// page in io_Output, still to be committed.
bool PrepareAnalysisReport(const std::string& in_Path, const AnalysisReport& in_Report,
                           const PictureOptions& in_Options, ZoHost::CTempOutput& io_Output,
                           std::string& out_Error)
{
    // The model was made at the recording's rate and is shown at it.
    PictureOptions Options = in_Options;
    Options.uRate = in_Report.uSampleRate;
    zoplot::ReportView View;
    if (!BuildModelView(*in_Report.pModel, Options, View.model, out_Error))
        return false;
    // The view keeps the address of this local, so it must live until PreparePicture below has
    // drawn the page.
    const zospectral::Spectrogram Spectrogram =
        SpectrogramOf(*in_Report.pRecording, in_Report.uSampleRate);
    const std::string Name = FileName(in_Report.RecordingName);
    View.heading = {"Analysis of " + Name,
                    std::to_string(in_Report.pModel->Model.Modes.size()) +
                        " modes found (dashed lines); the model as the effect plays it at " +
                        std::to_string(Options.uRate) +
                        " Hz; decay times of the recording and of the model's resynthesis"};
    View.recording = {Name, &Spectrogram, ModeFrequencies(*in_Report.pModel)};
    // The scales come from the recording alone, the only spectrogram on the page.
    View.scales = zoplot::common_scales({View.recording}, in_Options.dRangeDb);
    View.decay = {"decay time T60 per third-octave band",
                  ChartedDecays(*in_Report.pRecordedRings, *in_Report.pModelRings,
                                ModeFrequencies(*in_Report.pModel)),
                  "recording", "model"};
    return PreparePicture(in_Path, Options, zoplot::report_page(View), io_Output, out_Error);
}
} // namespace zotambrel
