// analyze: a recording in, a model (and its exciter) out. Reads the audio,
// takes one channel or the mix and the asked stretch of time, runs the
// analysis and writes what it found; checks the input on the way, so bad
// input fails before anything is written.
#include "analyze/Analysis.h"
#include "analyze/AnalyzeReport.h"
#include "audio/AudioFile.h"
#include "audio/OutputFormat.h"
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "plot/PlotPictures.h"
#include "render/Report.h"
#include <ZoHost/ZoTempOutput.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

namespace zotambrel
{
namespace
{
// The parsed options land here before anything runs. uMaxModes and Plugin stand beside Settings
// rather than in it, and RunAnalyze copies them over, so a value put straight into Settings for
// either of them is overwritten there.
struct AnalyzeCommandLine
{
    std::string Input, Output, Exciter, Plugin;
    std::string Report; // the picture of the analysis
    zoplot::Size ReportSize;
    unsigned uChannel = 0;
    uint64_t uMaxModes = 0;
    // Seconds into the file. A dEnd of 0 means no end was given, so an explicit --end 0 reads the
    // same as leaving the option out.
    double dStart = 0, dEnd = 0;
    AnalyzeSettings Settings;
    bool bForce = false, bQuiet = false;
};

// A clipped stretch: consecutive equal samples near full scale (a loud
// smooth peak has no two equal samples; float files may go beyond 1 unclipped).
const float CLIPPED = 0.99f;
// Counted in frames, not samples: the buffer holds this many times the channel count, so a stereo
// file takes 131072 floats a block.
const size_t READ_FRAMES = 65536;

// The whole file, one channel or the mix of all, between the given times.
bool ReadRecording(const AnalyzeCommandLine& in_Line, Recording& out_Recording,
                   std::string& out_Error)
{
    CSoundFileSource Source;
    if (!Source.Open(in_Line.Input, out_Error))
        return false;
    Recording& rRec = out_Recording;
    rRec.Name = in_Line.Input == "-" ? "standard input" : in_Line.Input;
    rRec.uSampleRate = Source.SampleRate();
    rRec.uChannels = Source.Channels();
    rRec.uChannel = in_Line.uChannel;
    if (rRec.uChannel > rRec.uChannels)
    {
        out_Error = rRec.Name + ": --channel " + std::to_string(rRec.uChannel) + ", but it has " +
                    std::to_string(rRec.uChannels) + " channel" + (rRec.uChannels == 1 ? "" : "s");
        return false;
    }
    // Only the stretch analysed is kept, and reading stops at its end.
    const double dRate = rRec.uSampleRate;
    // Times go to the nearest frame: 0.5 s at 44100 Hz is frame 22050. The cap counts from there,
    // so at 48000 Hz uLongest lies 5760000 frames (120 s) past uFrom, however late the start is.
    const uint64_t uFrom = static_cast<uint64_t>(std::llround(in_Line.dStart * dRate));
    const uint64_t uLongest = uFrom + static_cast<uint64_t>(MAX_READ_SECONDS * dRate);
    // An --end past the cap is pulled back to it. With an earlier --end the loop stops short of
    // uLongest, and the test for a cut file below stays false.
    const uint64_t uTo =
        in_Line.dEnd > 0
            ? std::min(uLongest, static_cast<uint64_t>(std::llround(in_Line.dEnd * dRate)))
            : uLongest;
    const unsigned uChannels = rRec.uChannels;
    std::vector<float> Block(READ_FRAMES * uChannels);
    uint64_t uNonFinite = 0, uFrame = 0;
    // The last sample of each channel, kept across blocks so that a clipped stretch running over a
    // block's edge is still seen. The zeros lie below CLIPPED, so the first kept frame cannot
    // match them and count as clipped.
    std::vector<float> Previous(uChannels, 0.0f);
    while (uFrame < uTo)
    {
        size_t uRead = 0;
        // The last request is trimmed so that uFrame cannot step past uTo; the test for a cut file
        // relies on it landing exactly on uLongest.
        const size_t uAsk = static_cast<size_t>(std::min<uint64_t>(READ_FRAMES, uTo - uFrame));
        if (!Source.Read(Block.data(), uAsk, uRead, out_Error))
            return false;
        if (uRead == 0)
            break;
        for (size_t n = 0; n < uRead; ++n, ++uFrame)
        {
            // Frames before the start are read and dropped, not skipped by a seek, so standard
            // input can take --start too. They touch neither the peak nor the clip count nor the
            // check for finite numbers.
            if (uFrame < uFrom)
                continue;
            double dSum = 0;
            for (unsigned c = 0; c < uChannels; ++c)
            {
                const float x = Block[n * uChannels + c];
                // Every channel is checked, also those that --channel leaves out, so one NaN in an
                // unused channel refuses the file. The count goes on to the end of the stretch, so
                // that the message can give the total.
                uNonFinite += std::isfinite(x) ? 0 : 1;
                rRec.fChannelPeak = std::max(rRec.fChannelPeak, std::fabs(x));
                // A sample counts when it repeats the one before it in its channel: 1.0, 1.0, 1.0
                // adds two. Channels count separately, so a frame held in both channels of a
                // stereo file adds two as well.
                if (std::fabs(x) >= CLIPPED && x == Previous[c])
                {
                    ++rRec.uClipped;
                    // This frame is pushed only after the channel loop, hence the one added: a
                    // clip in the frame that becomes Samples[99] gives 100, the number of frames
                    // up to and with it.
                    rRec.uClipEnd = rRec.Samples.size() + 1;
                }
                Previous[c] = x;
                if (rRec.uChannel == 0 || rRec.uChannel == c + 1)
                    dSum += x;
            }
            // The mix is the mean, so 0.5 and 0.1 give 0.3 and the sum of many channels cannot
            // outgrow the loudest. A chosen channel was added alone and is not divided.
            rRec.Samples.push_back(static_cast<float>(rRec.uChannel ? dSum : dSum / uChannels));
        }
    }
    if (uNonFinite > 0)
    {
        out_Error = rRec.Name + ": " + std::to_string(uNonFinite) +
                    " samples are not finite numbers (NaN or infinity); cannot analyse it";
        return false;
    }
    // The file ended before the first wanted frame: with --start 2 and 1.5 s of sound at 48000 Hz,
    // uFrame stops at 72000 and uFrom is 96000. An empty file without --start passes here with no
    // samples, and it is left to Analyze to refuse what is too short.
    if (uFrame <= uFrom && in_Line.dStart > 0)
    {
        out_Error = rRec.Name + ": --start " + Number("%g", in_Line.dStart) +
                    " s lies at or past its end (" +
                    Number("%.3f", static_cast<double>(uFrame) / dRate) + " s)";
        return false;
    }
    // Taken back from the rounded frame rather than copied from the option, so that the times
    // reported later belong to the true first sample.
    rRec.dStart = static_cast<double>(uFrom) / dRate;
    size_t uMore = 0;
    // Reaching the cap does not tell whether the file ends right there, so one more frame is asked
    // for. It overwrites the start of Block, whose samples are all in Samples by now.
    rRec.bReadCut =
        uFrame == uLongest && Source.Read(Block.data(), 1, uMore, out_Error) && uMore > 0;
    if (rRec.bReadCut)
        Warn(Formatted("%s goes on past %g s from --start; only those are read, for an attack "
                       "in the first %g s and the longest decay after it (--start and --end pick "
                       "another stretch)",
                       rRec.Name.c_str(), MAX_READ_SECONDS, MAX_READ_SECONDS - MAX_DECAY_SECONDS));
    return true;
}

// Throws CUsageError for a command line that cannot work, before the recording is opened. What
// depends on the file itself, such as its channel count, waits for ReadRecording.
void CheckPaths(const AnalyzeCommandLine& in_Line)
{
    RefuseTerminalOutput(in_Line.Exciter, "the exciter");
    RefuseTerminalInput(in_Line.Input, "the recording");
    CheckFiles({{"the input", in_Line.Input}, {"the plug-in", in_Line.Plugin}},
               {{"the model", in_Line.Output},
                {"the exciter", in_Line.Exciter},
                {"the report", in_Line.Report}});
    // analyze has no --format to give a picture on standard output its format.
    if (in_Line.Report == "-")
        throw CUsageError("--report -: the report goes to a file only; name one ending in .png, "
                          ".svg or .pdf");
    if (!in_Line.Report.empty())
        PictureFormat("--report", in_Line.Report);
    // The exciter's format is known before the analysis that makes it.
    OutputFormat Format;
    std::string Error;
    // Asked twice to tell two mistakes apart. Without a sample format, a failure means the name
    // itself will not do, and its own message is passed on; with "float", it is the container that
    // cannot hold the samples. The size is 0 because the exciter does not exist yet; WriteOutputs
    // asks again with the real number of bytes.
    if (!in_Line.Exciter.empty() && !ChooseOutputFormat(in_Line.Exciter, "", 0, Format, Error))
        throw CUsageError("--exciter " + Error);
    if (!in_Line.Exciter.empty() && !ChooseOutputFormat(in_Line.Exciter, "float", 0, Format, Error))
        throw CUsageError("--exciter " + in_Line.Exciter + ": " + Format.Container +
                          " cannot hold the exciter's 32-bit float samples; name a .wav file");
    const AnalyzeSettings& rSet = in_Line.Settings;
    // An --fmax of 0 stands for the default and is not compared. The lower limit may be the
    // estimator's default, so --fmax alone can fail here without any --fmin on the command line.
    if (rSet.dFmaxHz > 0 && rSet.dFmaxHz <= rSet.dFminHz)
        throw CUsageError("--fmax " + Number("%g", rSet.dFmaxHz) + " must lie above --fmin " +
                          Number("%g", rSet.dFminHz));
    if (in_Line.dEnd > 0 && in_Line.dEnd <= in_Line.dStart)
        throw CUsageError("--end " + Number("%g", in_Line.dEnd) + " must lie after --start " +
                          Number("%g", in_Line.dStart));
}

// The exciter first, uncommitted, then the model: a failure of either leaves
// neither.
bool WriteOutputs(const AnalyzeCommandLine& in_Line, const AnalysisResult& in_Result,
                  std::string& out_Error)
{
    // Sink, Report and Model are filled in turn and committed together at the end. An early return
    // drops them uncommitted, so keep every step that can fail on its content ahead of the
    // commits.
    CSoundFileSink Sink;
    if (!in_Line.Exciter.empty())
    {
        // Float samples: the exciter is exact only as designed.
        OutputFormat Format;
        SinkOptions Options;
        Options.bReplaceProtected = in_Line.bForce;
        const std::vector<float>& rExciter = in_Result.Exciter;
        // The chain stops at the first step that fails, with that step's message in out_Error. One
        // channel at the recording's rate, since the exciter lines up with Source.Samples frame by
        // frame.
        if (!ChooseOutputFormat(in_Line.Exciter, "float", rExciter.size() * sizeof(float), Format,
                                out_Error) ||
            !Sink.Open(in_Line.Exciter, 1, in_Result.Source.uSampleRate, Format, Options,
                       out_Error) ||
            !Sink.Write(rExciter.data(), rExciter.size(), out_Error))
            return false;
    }
    ZoHost::CTempOutput Report;
    if (!in_Line.Report.empty())
    {
        PictureOptions Options;
        Options.Size = in_Line.ReportSize;
        Options.Plugin = in_Line.Plugin;
        Options.bForce = in_Line.bForce;
        // The inputs point into in_Result rather than copy it, so the result has to outlive their
        // use.
        const AnalysisReport Inputs{in_Result.Source.Name,        &in_Result.Source.Samples,
                                    in_Result.Source.uSampleRate, &in_Result.Model,
                                    &in_Result.RecordedRings,     &in_Result.ResynthesisRings};
        if (!PrepareAnalysisReport(in_Line.Report, Inputs, Options, Report, out_Error))
            return false;
    }
    // Standard output has no name to tell the form by; JSON is the readable one.
    const bool bStdout = in_Line.Output == "-";
    const ZoHost::ModelForm eForm =
        bStdout ? ZoHost::ModelForm::JSON : ZoHost::FormFromPath(in_Line.Output);
    // Stays unused when the model goes to standard output. What is written there cannot be taken
    // back, so that write waits for the return below, after the exciter and the report are
    // committed.
    ZoHost::CTempOutput Model;
    if (!bStdout && !ZoHost::PrepareModelFile(in_Line.Output, in_Result.Model, eForm, Model,
                                              out_Error, in_Line.bForce))
        return false;
    // The exciter's commit writes the rest of its file, and may fail for
    // lack of room: it goes first, the small model last.
    return (in_Line.Exciter.empty() || Sink.Commit(out_Error)) &&
           (in_Line.Report.empty() || Report.Commit(out_Error)) &&
           (bStdout ? ZoHost::SaveModelFile("-", in_Result.Model, eForm, out_Error)
                    : Model.Commit(out_Error));
}

// Bad options leave as exceptions from CheckPaths; later failures come back as false with a
// message, which Fail turns into the exit code. The outputs are written before the warnings of the
// analysis and the summary are printed, so these speak of files that exist.
int RunAnalyze(const AnalyzeCommandLine& in_Line)
{
    CheckPaths(in_Line);
    AnalyzeSettings Settings = in_Line.Settings;
    // Without --max-modes this is 0, no limit, and it replaces the estimator's default that
    // Settings started with.
    Settings.uMaxModes = static_cast<size_t>(in_Line.uMaxModes);
    Settings.Plugin = in_Line.Plugin;
    // Only the report reads the band decays.
    Settings.bBandDecays = !in_Line.Report.empty();
    std::string Error;
    Recording Source;
    if (!ReadRecording(in_Line, Source, Error))
        return Fail(Error);
    // Works on Source in place and has to come before Analyze, which gets the decay segment found
    // here. It may also shorten Samples, so the progress bar's length is taken after it.
    for (const std::string& rWarning : PrepareRecording(Source))
        Warn(rWarning);
    // The time is given in the file, not in Samples: a start of 1.5 s and a uClipEnd of 4800 at
    // 48000 Hz give 1.600 s.
    if (Source.uClipped > 0)
        Warn(Formatted("%s clips (%llu samples held at full scale); the modes are fitted after "
                       "the last clipped sample (%.3f s), and the exciter cannot restore what was "
                       "clipped",
                       Source.Name.c_str(), static_cast<unsigned long long>(Source.uClipped),
                       Source.dStart + static_cast<double>(Source.uClipEnd) / Source.uSampleRate));
    AnalysisResult Result;
    // Declared outside the block so that the bar is gone before an error, a warning or the summary
    // is printed.
    bool bDone;
    {
        const int64_t iFrames = static_cast<int64_t>(Source.Samples.size());
        // The bar counts the analysis's share of its work, as frames.
        CProgressBar Progress(!in_Line.bQuiet, iFrames, Source.uSampleRate, 0, "analysed");
        bDone = Analyze(
            Source, Settings,
            [&Progress, iFrames](double in_dShare) {
                Progress.Update(static_cast<uint64_t>(in_dShare * static_cast<double>(iFrames)), 0);
            },
            Result, Error);
    }
    if (!bDone || !WriteOutputs(in_Line, Result, Error))
        return Fail(Error);
    for (const std::string& rWarning : Result.Warnings)
        Warn(rWarning);
    const std::string LongRing = LongRingWarning(Result);
    if (!LongRing.empty())
        Warn(LongRing);
    // --quiet holds back the progress bar and this summary; the warnings above do not depend on
    // it.
    if (!in_Line.bQuiet)
        ReportAnalysis(Result, in_Line.Output, in_Line.Exciter);
    return 0;
}
} // namespace

void AddAnalyzeCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    // The options are bound to fields of this object and filled when the command line is parsed,
    // after this function has returned. The callback at the end holds a copy of the pointer, which
    // keeps the fields alive until then; a plain local would leave the options writing to a dead
    // object.
    auto pLine = std::make_shared<AnalyzeCommandLine>();
    AnalyzeSettings& rSet = pLine->Settings;
    CLI::App* pAnalyze = io_App.add_subcommand(
        "analyze", "fit a model (and the exciter that plays it back) to a recording");
    pAnalyze->add_option("IN", pLine->Input, "recording, any format libsndfile reads; - for stdin")
        ->required()
        ->check(NonEmpty());
    pAnalyze->add_option("-o,--output", pLine->Output, "model file to write: .json, else raw")
        ->required()
        ->check(NonEmpty());
    pAnalyze
        ->add_option("--exciter", pLine->Exciter,
                     "also write the exciter (32-bit float WAV) that gives the recording back "
                     "through the model")
        ->check(NonEmpty());
    // Left out, the field stays 0, which means the mix; 0 itself is refused as a value. 1024 is
    // only a bound for parsing, and ReadRecording compares with the file's real channels.
    pAnalyze->add_option("--channel", pLine->uChannel, "analyse this channel (from 1), not the mix")
        ->check(WholeNumber(1, 1024));
    pAnalyze->add_option("--max-modes", pLine->uMaxModes, "keep at most N modes, the most audible")
        ->check(WholeNumber(1, ZoHost::ZO_MAX_MODES));
    pAnalyze
        ->add_option("--range", rSet.dRangeDb,
                     "keep modes down to this far below the strongest, dB")
        ->check(FiniteNumber(1.0, 200.0))
        ->capture_default_str();
    pAnalyze->add_flag("--keep-masked", rSet.bKeepMasked,
                       "keep modes that make no peak of their own: under a stronger mode's "
                       "skirt, or carried by the exciter");
    pAnalyze->add_flag("--normalize", rSet.bNormalize,
                       "give the recording back at -1 dBFS peak (the model level and the "
                       "exciter set so), not at its own level");
    pAnalyze->add_option("--fmin", rSet.dFminHz, "lowest mode frequency, Hz")
        ->check(FiniteNumber(0.0, 1e6))
        ->capture_default_str();
    // No default is captured for the help, as it would show a bare 0; the text says what that 0
    // stands for.
    pAnalyze
        ->add_option("--fmax", rSet.dFmaxHz, "highest mode frequency, Hz (default: half the rate)")
        ->check(FiniteNumber(0.0, 1e6));
    pAnalyze->add_option("--start", pLine->dStart, "analyse from this time, seconds")
        ->check(FiniteNumber(0.0, 1e7));
    pAnalyze
        ->add_option("--end", pLine->dEnd, "analyse up to this time, seconds (default: the end)")
        ->check(FiniteNumber(0.0, 1e7));
    pAnalyze->add_option("--exciter-length", rSet.dExciterSeconds, "exciter length, seconds")
        ->check(FiniteNumber(0.001, 1.0))
        ->capture_default_str();
    pAnalyze
        ->add_option("--threads", rSet.uThreads,
                     "threads the sub-bands are fitted on (the model is the same for any "
                     "number); 0: one per core")
        ->check(WholeNumber(0, 1024))
        ->capture_default_str();
    AddPluginOption(*pAnalyze, pLine->Plugin);
    pAnalyze
        ->add_option("--report", pLine->Report,
                     "also draw the analysis on one page: .png, .svg or .pdf")
        ->check(NonEmpty());
    AddPictureSizeOption(*pAnalyze, "--report-size", "size of the report, pixels",
                         pLine->ReportSize);
    AddForceOption(*pAnalyze, pLine->bForce);
    AddQuietOption(*pAnalyze, pLine->bQuiet);
    RunWhenChosen(*pAnalyze, out_Chosen, [pLine] { return RunAnalyze(*pLine); });
}
} // namespace zotambrel
