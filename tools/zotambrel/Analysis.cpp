// The analysis pipeline. The estimator fits the modes; the exciter design
// then sets the model level, and its residual tells a sound that rings from
// one that does not: a bank of modes driven by 50 ms cannot give back noise
// or speech, whatever modes an estimator finds in them.
#include "Analysis.h"
#include "ModelResponse.h"
#include "ParallelFor.h"
#include <ZoSpectral/Exciter.h>
#include <ZoSpectral/Onset.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zotambrel
{
namespace
{
const double MIN_SECONDS = 0.1;
const float SILENT_PEAK = 1e-6f;        // -120 dBFS
const double PRE_ONSET_SECONDS = 0.002; // the exciter starts this much before the attack
// A model that gives back less than 30 % of the recording's energy (in the
// analysed range) has not found what rings in it: speech and noise come
// back but for -0.6 to 0 dB, a struck object but for -15 dB or better.
const double NOT_RINGING_DB = -1.5;
// An offset under the least bit of a 16-bit file (-96 dBFS) stays. One
// more than 30 dB under the recording's RMS goes without a word: a sound's
// own mean (speech, a decay that starts loud) is that small.
const double DC_OFFSET_REMOVED = 1.6e-5;
const double DC_OFFSET_NOTED = 1e-3; // power re the recording's
// The longest stretch after the attack that is analysed. The fits look at
// a few seconds of each band, and a decay that rings longer has long sunk
// into the noise by then; the exciter's design, which sees all of it,
// costs memory in proportion (about 7 MB a second).
const double MAX_DECAY_SECONDS = 60;
// A T60 this many times the decay analysed, and this long, is told.
const double LONG_RING_FACTOR = 10;
const double LONG_RING_SECONDS = 30;

std::string Description(const Recording& in_Source, const AnalyzeSettings& in_Settings,
                        double in_dFmax)
{
    const double dSeconds = static_cast<double>(in_Source.Samples.size()) / in_Source.uSampleRate;
    std::string Text = "analysed by zotambrel analyze from " + in_Source.Name + " (";
    Text += in_Source.uChannel ? "channel " + std::to_string(in_Source.uChannel)
                               : std::string(in_Source.uChannels > 1 ? "channels mixed" : "mono");
    Text += ", " + Number("%g", in_Source.dStart) + " s to " +
            Number("%g", in_Source.dStart + dSeconds) + " s; range " +
            Number("%g", in_Settings.dRangeDb) + " dB, " + Number("%g", in_Settings.dFminHz) +
            " Hz to " + Number("%g", in_dFmax) + " Hz, ";
    Text += in_Settings.uMaxModes ? "at most " + std::to_string(in_Settings.uMaxModes) + " modes"
                                  : std::string("no mode limit");
    if (in_Settings.bKeepMasked)
        Text += ", masked modes kept";
    Text += ", exciter " + Number("%g", in_Settings.dExciterSeconds * 1000) + " ms)";
    return Text;
}

bool UsableMode(const zospectral::Mode& in_Mode, double in_dSampleRate)
{
    return std::isfinite(in_Mode.freq_hz) && std::isfinite(in_Mode.bw_hz) && in_Mode.freq_hz > 0 &&
           in_Mode.freq_hz < in_dSampleRate / 2 && in_Mode.bw_hz > 0;
}

// What the model does not give back of the recording between the two
// frequencies, in dB re the recording there: outside them it was not asked to.
double UnexplainedDb(const float* in_pRecorded, const std::vector<float>& in_Resynthesis,
                     double in_dRate, const zospectral::Band& in_Range)
{
    const size_t uFrames = in_Resynthesis.size();
    std::vector<float> Rest(uFrames);
    for (size_t n = 0; n < uFrames; ++n)
        Rest[n] = in_pRecorded[n] - in_Resynthesis[n];
    const double dRecorded =
        zospectral::BandSplitter(in_pRecorded, uFrames, in_dRate).energy(in_Range);
    const double dRest = zospectral::BandSplitter(Rest.data(), uFrames, in_dRate).energy(in_Range);
    return dRecorded > 0 ? 10.0 * std::log10(dRest / dRecorded) : 0.0;
}

// Levels are kept to a hundredth of a dB, so the file reads cleanly; the
// exciter is designed for the level as written.
float WrittenLevel(double in_dLevel)
{
    return static_cast<float>(std::round(in_dLevel * 100.0) / 100.0);
}
} // namespace

std::string LongRingWarning(const AnalysisResult& in_Result)
{
    const Recording& rSource = in_Result.Source;
    const double dDecay =
        static_cast<double>(rSource.Samples.size() -
                            std::min(in_Result.Modal.fit_start, rSource.Samples.size())) /
        rSource.uSampleRate;
    const double dLimit = std::max(LONG_RING_SECONDS, LONG_RING_FACTOR * dDecay);
    size_t uLong = 0;
    const ZoHost::ZoModeTriple* pLongest = nullptr;
    for (const ZoHost::ZoModeTriple& rMode : in_Result.Model.Model.Modes)
    {
        if (!(zounits::t60_from_bandwidth(rMode.fBW) > dLimit))
            continue;
        ++uLong;
        if (!pLongest || rMode.fBW < pLongest->fBW)
            pLongest = &rMode;
    }
    if (!pLongest)
        return "";
    return std::to_string(uLong) + (uLong == 1 ? " mode rings" : " modes ring") + " more than " +
           Number("%.0f", LONG_RING_FACTOR) + " times as long as the " + Number("%.1f", dDecay) +
           " s of decay analysed (the longest: " + Number("%.1f", pLongest->fFreq) + " Hz, T60 " +
           Number("%.0f", zounits::t60_from_bandwidth(pLongest->fBW)) +
           " s): a decay that short cannot tell how long, or the sound was held rather than "
           "left to ring; the effect rings " +
           (uLong == 1 ? "it" : "them") + " that long after every input";
}

std::string Number(const char* in_pFormat, double in_dValue)
{
    char aText[64];
    snprintf(aText, sizeof(aText), in_pFormat, in_dValue);
    return aText;
}

std::vector<std::string> PrepareRecording(Recording& io_Source)
{
    std::vector<std::string> Warnings;
    std::vector<float>& rSamples = io_Source.Samples;
    const double dRate = io_Source.uSampleRate;
    if (rSamples.empty())
        return Warnings;
    double dSum = 0;
    for (float x : rSamples)
        dSum += x;
    const double dOffset = dSum / static_cast<double>(rSamples.size());
    if (std::fabs(dOffset) >= DC_OFFSET_REMOVED)
    {
        double dPower = 0;
        for (float& x : rSamples)
        {
            x = static_cast<float>(x - dOffset);
            dPower += static_cast<double>(x) * x;
        }
        if (dOffset * dOffset >= DC_OFFSET_NOTED * dPower / static_cast<double>(rSamples.size()))
            Warnings.push_back(io_Source.Name + " has a DC offset of " +
                               Number("%.1f", 20.0 * std::log10(std::fabs(dOffset))) +
                               " dBFS; it is taken off before the analysis");
    }
    const auto EndAt = [&](size_t in_uEnd)
    {
        rSamples.resize(in_uEnd);
        io_Source.uClipEnd = std::min(io_Source.uClipEnd, in_uEnd);
    };
    const size_t uOnset = zospectral::find_onset(rSamples.data(), rSamples.size(), dRate);
    const size_t uLongest = uOnset + static_cast<size_t>(MAX_DECAY_SECONDS * dRate);
    if (rSamples.size() > uLongest)
    {
        Warnings.push_back(io_Source.Name + " lasts " +
                           Number("%.1f", static_cast<double>(rSamples.size() - uOnset) / dRate) +
                           " s after the attack; only the first " +
                           Number("%g", MAX_DECAY_SECONDS) +
                           " s are analysed (--start and --end pick another stretch)");
        EndAt(uLongest);
    }
    const size_t uDecay =
        zospectral::find_decay_start(rSamples.data(), rSamples.size(), dRate, uOnset);
    const size_t uNext =
        zospectral::find_next_attack(rSamples.data(), rSamples.size(), dRate, uDecay);
    if (uNext < rSamples.size())
    {
        Warnings.push_back(
            io_Source.Name + " is struck again at " +
            Number("%.3f", io_Source.dStart + static_cast<double>(uNext) / dRate) +
            " s; only the free decay before it is analysed (--start picks a later one)");
        EndAt(uNext);
    }
    return Warnings;
}

bool Analyze(const Recording& in_Source, const AnalyzeSettings& in_Settings,
             const std::function<void(double)>& in_Progress, AnalysisResult& out_Result,
             std::string& out_Error)
{
    const double dRate = in_Source.uSampleRate;
    const std::vector<float>& rSamples = in_Source.Samples;
    const auto Progress = [&in_Progress](double in_dShare)
    {
        if (in_Progress)
            in_Progress(in_dShare);
    };
    if (static_cast<double>(rSamples.size()) < MIN_SECONDS * dRate)
    {
        out_Error = in_Source.Name + ": too short to analyse (" +
                    Number("%.3f", static_cast<double>(rSamples.size()) / dRate) + " s; at least " +
                    Number("%g", MIN_SECONDS) + " s)";
        return false;
    }
    float fPeak = 0.0f;
    for (float x : rSamples)
        fPeak = std::max(fPeak, std::fabs(x));
    if (fPeak < SILENT_PEAK && in_Source.fChannelPeak >= SILENT_PEAK)
    {
        out_Error = in_Source.Name +
                    ": its channels cancel in the mix; analyse one of them with --channel N";
        return false;
    }
    if (fPeak < SILENT_PEAK)
    {
        out_Error = in_Source.Name + ": silent (peak below -120 dBFS); nothing to analyse";
        return false;
    }
    const std::string NoModes = "no resonant modes found in " + in_Source.Name + ": ";
    const std::string NotRinging =
        "it does not ring like a struck or plucked object (noise or speech?)";

    out_Result = AnalysisResult();
    out_Result.Source = in_Source;
    zospectral::ModalSettings Modal;
    Modal.sample_rate = dRate;
    Modal.range_db = in_Settings.dRangeDb;
    Modal.max_modes = in_Settings.uMaxModes;
    Modal.fmin_hz = in_Settings.dFminHz;
    Modal.fmax_hz = in_Settings.dFmaxHz;
    Modal.drop_masked = !in_Settings.bKeepMasked;
    Modal.exciter_s = in_Settings.bKeepMasked ? 0.0 : in_Settings.dExciterSeconds;
    // The bar's shares: the fit, then the exciter's two designs, each after
    // a render of the model's response (on a long file these take the most).
    Modal.progress = [&Progress](double in_dShare) { Progress(0.5 * in_dShare); };
    CParallelFor Workers(in_Settings.uThreads ? in_Settings.uThreads : CoreCount());
    Modal.parallel_for = [&Workers](size_t in_uCount, const std::function<void(size_t)>& in_Job)
    { Workers.Run(in_uCount, in_Job); };
    // A clipped attack is no free decay: the modes are fitted after the
    // last clipped sample, the exciter still starts at the attack.
    const size_t uFitFrom = std::min(in_Source.uClipEnd, rSamples.size());
    out_Result.Modal =
        zospectral::estimate_modes(rSamples.data() + uFitFrom, rSamples.size() - uFitFrom, Modal);
    out_Result.Modal.fit_start += uFitFrom;
    out_Result.Modal.first_fitted += uFitFrom;
    out_Result.Modal.onset = uFitFrom > 0
                                 ? zospectral::find_onset(rSamples.data(), rSamples.size(), dRate)
                                 : out_Result.Modal.onset + uFitFrom;

    ZoHost::ModelFile& rModel = out_Result.Model;
    rModel.Values.fDirectLevel = ANALYSED_DIRECT_LEVEL;
    for (const zospectral::Mode& rMode : out_Result.Modal.modes)
        if (UsableMode(rMode, dRate))
        {
            ZoHost::ZoModeTriple& rTriple = rModel.Model.Modes.emplace_back(ZoHost::ZoModeTriple{
                static_cast<float>(rMode.freq_hz), 0.0f, static_cast<float>(rMode.bw_hz)});
            rTriple.SetLevelDb(static_cast<float>(rMode.level_db));
        }
    if (in_Settings.uMaxModes > 0 && rModel.Model.Modes.size() > in_Settings.uMaxModes)
        rModel.Model.Modes.resize(in_Settings.uMaxModes);
    if (rModel.Model.Modes.empty())
    {
        out_Error = NoModes + NotRinging;
        return false;
    }
    const double dFmax = in_Settings.dFmaxHz > 0 ? in_Settings.dFmaxHz : dRate / 2;
    rModel.Description = Description(in_Source, in_Settings, dFmax);

    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, out_Error))
        return false;
    const size_t uOnset = std::min(out_Result.Modal.onset, rSamples.size() - 1);
    out_Result.uExciterStart =
        uOnset - std::min(uOnset, static_cast<size_t>(PRE_ONSET_SECONDS * dRate));
    const size_t uFrames = rSamples.size() - out_Result.uExciterStart;
    // A model of part of the spectrum can give back only that part: the
    // exciter is designed for the recording filtered to the range.
    std::vector<float>& Recorded = out_Result.Recorded;
    Recorded.assign(rSamples.begin() + static_cast<std::ptrdiff_t>(out_Result.uExciterStart),
                    rSamples.end());
    const zospectral::Band Range{std::sqrt(std::max(in_Settings.dFminHz, 1.0) * dFmax),
                                 in_Settings.dFminHz, dFmax};
    const bool bNarrowed =
        in_Settings.dFminHz > AnalyzeSettings().dFminHz || in_Settings.dFmaxHz > 0;
    if (bNarrowed)
        Recorded = zospectral::BandSplitter(Recorded.data(), uFrames, dRate).filtered(Range);
    const float* pRecorded = Recorded.data();

    bool bRendered = true;
    int iRenders = 0;
    const auto Response = [&](double in_dLevel)
    {
        rModel.Model.fLevel = WrittenLevel(in_dLevel);
        bRendered = bRendered && RenderImpulseResponse(*pRecord, rModel, in_Source.uSampleRate,
                                                       uFrames, out_Result.Response, out_Error);
        Progress(0.4 + 0.2 * ++iRenders); // 0.6 and 0.8: a design follows each render
        return out_Result.Response;
    };
    zospectral::ExciterSettings Exciter;
    Exciter.length =
        std::max<size_t>(1, static_cast<size_t>(std::lround(in_Settings.dExciterSeconds * dRate)));
    const zospectral::LevelledExciter Design = zospectral::design_levelled_exciter(
        pRecorded, uFrames, Response, 0.0, EXCITER_PEAK, Exciter);
    if (!bRendered)
        return false;
    rModel.Model.fLevel = WrittenLevel(Design.level_db);
    out_Result.Exciter = Design.exciter.samples;
    out_Result.Resynthesis = Design.exciter.played;
    out_Result.dExciterResidualDb =
        bNarrowed ? UnexplainedDb(pRecorded, out_Result.Resynthesis, dRate, Range)
                  : Design.exciter.residual_db;
    if (!(out_Result.dExciterResidualDb <= NOT_RINGING_DB))
    {
        // Poles were fitted, so say how little of the sound they hold: a
        // cymbal's wash, too dense to resolve, comes near the limit.
        const auto Share = [](double in_dResidualDb)
        { return 100.0 * (1.0 - std::pow(10.0, in_dResidualDb / 10.0)); };
        const double dShare = Share(std::min(0.0, out_Result.dExciterResidualDb));
        const double dLimit = Share(NOT_RINGING_DB);
        // Just under the limit, whole percents would read as the limit itself.
        const char* pFormat = Number("%.0f", dShare) == Number("%.0f", dLimit) ? "%.1f" : "%.0f";
        const size_t uPoles = rModel.Model.Modes.size();
        out_Error = NoModes + "a model of " + std::to_string(uPoles) +
                    (uPoles == 1 ? " fitted pole" : " fitted poles") + " gives back " +
                    Number(pFormat, dShare) + " % of its energy (a ringing object at least " +
                    Number(pFormat, dLimit) + " %); " + NotRinging +
                    ", or rings too densely to resolve (a cymbal's wash)";
        return false;
    }
    Progress(0.9);
    if (!in_Settings.bBandDecays)
    {
        Progress(1.0);
        return true;
    }
    zospectral::DecaySettings Decay;
    Decay.fmin_hz = in_Settings.dFminHz;
    Decay.fmax_hz = in_Settings.dFmaxHz;
    out_Result.Bands = zospectral::compare_band_decays(
        pRecorded, uFrames, out_Result.Resynthesis.data(), uFrames, dRate, Decay);
    Progress(1.0);
    return true;
}
} // namespace zotambrel
