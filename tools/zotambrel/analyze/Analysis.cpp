// The analysis pipeline. The estimator fits the modes; the exciter design
// then sets the model level, and its residual tells a sound that rings from
// one that does not: a bank of modes driven by 50 ms cannot give back noise
// or speech, whatever modes an estimator finds in them.
#include "analyze/Analysis.h"
#include "analyze/ModelResponse.h"
#include "effect/ParallelFor.h"
#include <ZoSpectral/Exciter.h>
#include <ZoSpectral/Onset.h>
#include <ZoSpectral/RoundTrip.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zotambrel
{
namespace
{
const double MIN_SECONDS = 0.05;
// Below this the band filters cannot be built (a rate typed wrong, 1 Hz).
const double MIN_SAMPLE_RATE = 1000;
const float SILENT_PEAK = 1e-6f; // -120 dBFS
// A model that gives back less than 30 % of the recording's energy (in the
// analysed range) has not found what rings in it: speech and noise come
// back but for -0.6 to 0 dB, a struck object but for -15 dB or better.
const double NOT_RINGING_DB = -1.5;
// An offset under the least bit of a 16-bit file (-96 dBFS) stays. One
// more than 30 dB under the recording's RMS goes without a word: a sound's
// own mean (speech, a decay that starts loud) is that small.
const double DC_OFFSET_REMOVED = 1.6e-5;
const double DC_OFFSET_NOTED = 1e-3; // power re the recording's
// A recording that peaks under this is told: the effect ends its tail once
// the output's mean power falls under -72 dB of full scale, so a quiet
// recording's round trip stops long before the recording does.
const double QUIET_PEAK_DB = -12;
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
    if (rSamples.empty() || dRate < MIN_SAMPLE_RATE) // Analyze refuses it
        return Warnings;
    double dSum = 0;
    for (float x : rSamples)
        dSum += x;
    const double dOffset = dSum / static_cast<double>(rSamples.size());
    if (std::fabs(dOffset) >= DC_OFFSET_REMOVED)
    {
        io_Source.dDcOffset = dOffset;
        double dPower = 0;
        for (float& x : rSamples)
        {
            x = static_cast<float>(x - dOffset);
            dPower += static_cast<double>(x) * x;
        }
        // Nothing but the offset: Analyze says so, and no warning need.
        const bool bRest = dPower >= static_cast<double>(SILENT_PEAK) * SILENT_PEAK;
        if (bRest &&
            dOffset * dOffset >= DC_OFFSET_NOTED * dPower / static_cast<double>(rSamples.size()))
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
        // What was read is not all the file holds.
        Warnings.push_back(io_Source.Name + " lasts " + (io_Source.bReadCut ? "more than " : "") +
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
    io_Source.Segment = {uOnset, uDecay, rSamples.size()};
    return Warnings;
}

namespace
{
float PeakOf(const float* in_pSamples, size_t in_uCount)
{
    float fPeak = 0.0f;
    for (size_t n = 0; n < in_uCount; ++n)
        fPeak = std::max(fPeak, std::fabs(in_pSamples[n]));
    return fPeak;
}

// Input no model can come from, told by what it is; empty: none of that.
std::string InputError(const Recording& in_Source, const AnalyzeSettings& in_Settings)
{
    const double dRate = in_Source.uSampleRate;
    const std::vector<float>& rSamples = in_Source.Samples;
    if (dRate < MIN_SAMPLE_RATE)
        return in_Source.Name + ": a sample rate of " + Number("%g", dRate) +
               " Hz is too low to analyse (at least " + Number("%g", MIN_SAMPLE_RATE) + " Hz)";
    if (in_Settings.dFminHz >= dRate / 2)
        return "--fmin " + Number("%g", in_Settings.dFminHz) + " Hz lies at or above half of " +
               in_Source.Name + "'s sample rate (" + Number("%g", dRate / 2) +
               " Hz), where no mode can ring";
    if (static_cast<double>(rSamples.size()) < MIN_SECONDS * dRate)
        return in_Source.Name + ": too short to analyse (" +
               Number("%.3f", static_cast<double>(rSamples.size()) / dRate) + " s; at least " +
               Number("%g", MIN_SECONDS) + " s)";
    if (PeakOf(rSamples.data(), rSamples.size()) >= SILENT_PEAK)
        return "";
    if (std::fabs(in_Source.dDcOffset) >= SILENT_PEAK)
        return in_Source.Name + ": holds nothing but a constant level (a DC offset of " +
               Number("%.1f", 20.0 * std::log10(std::fabs(in_Source.dDcOffset))) +
               " dBFS); nothing rings in it";
    if (in_Source.fChannelPeak >= SILENT_PEAK)
        return in_Source.Name + ": its channels cancel in the mix; analyse one of them with "
                                "--channel N";
    return in_Source.Name + ": silent (peak below -120 dBFS); nothing to analyse";
}

const char* const NOT_RINGING = "it does not ring like a struck or plucked object (noise or "
                                "speech?)";

std::string NoModes(const Recording& in_Source)
{
    return "no resonant modes found in " + in_Source.Name + ": ";
}

// The modes of the free decay, after the last clipped sample.
zospectral::RecordingFit FitModes(const Recording& in_Source, const AnalyzeSettings& in_Settings,
                                  const std::function<void(double)>& in_Progress,
                                  AnalysisResult& io_Result)
{
    const double dRate = in_Source.uSampleRate;
    const std::vector<float>& rSamples = in_Source.Samples;
    zospectral::ModalSettings Modal;
    Modal.sample_rate = dRate;
    Modal.range_db = in_Settings.dRangeDb;
    Modal.max_modes = in_Settings.uMaxModes;
    Modal.fmin_hz = in_Settings.dFminHz;
    Modal.fmax_hz = in_Settings.dFmaxHz;
    Modal.drop_masked = !in_Settings.bKeepMasked;
    Modal.exciter_s = in_Settings.bKeepMasked ? 0.0 : in_Settings.dExciterSeconds;
    Modal.progress = in_Progress;
    CParallelFor Workers(in_Settings.uThreads ? in_Settings.uThreads : CoreCount());
    Modal.parallel_for = [&Workers](size_t in_uCount, const std::function<void(size_t)>& in_Job)
    { Workers.Run(in_uCount, in_Job); };
    // A clipped attack is no free decay: the modes are fitted after the
    // last clipped sample, the exciter still starts at the attack.
    zospectral::DecaySegment Segment = in_Source.Segment;
    if (Segment.end != rSamples.size())
    {
        Segment.onset = zospectral::find_onset(rSamples.data(), rSamples.size(), dRate);
        Segment.fit_start =
            zospectral::find_decay_start(rSamples.data(), rSamples.size(), dRate, Segment.onset);
        Segment.end = rSamples.size();
    }
    Segment.fit_start = std::max(Segment.fit_start, std::min(in_Source.uClipEnd, Segment.end));
    Modal.segment = &Segment;
    zospectral::RecordingFit Fit =
        zospectral::fit_recording(rSamples.data(), rSamples.size(), Modal);
    io_Result.Modal = Fit.modal;

    ZoHost::ModelFile& rModel = io_Result.Model;
    rModel.Values.fDirectLevel = ANALYSED_DIRECT_LEVEL;
    for (const zospectral::Mode& rMode : io_Result.Modal.modes)
        if (UsableMode(rMode, dRate))
        {
            ZoHost::ZoModeTriple& rTriple = rModel.Model.Modes.emplace_back(ZoHost::ZoModeTriple{
                static_cast<float>(rMode.freq_hz), 0.0f, static_cast<float>(rMode.bw_hz)});
            rTriple.SetLevelDb(static_cast<float>(rMode.level_db));
        }
    if (in_Settings.uMaxModes > 0 && rModel.Model.Modes.size() > in_Settings.uMaxModes)
        rModel.Model.Modes.resize(in_Settings.uMaxModes);
    const double dFmax = in_Settings.dFmaxHz > 0 ? in_Settings.dFmaxHz : dRate / 2;
    rModel.Description = Description(in_Source, in_Settings, dFmax);
    return Fit;
}

// Why no mode was found: a decay too short for the fits, or no ringing.
std::string NoModesError(const Recording& in_Source, const AnalysisResult& in_Result)
{
    const double dRate = in_Source.uSampleRate;
    const size_t uDecay =
        in_Source.Samples.size() - std::min(in_Source.Samples.size(), in_Result.Modal.fit_start);
    const size_t uShortest = zospectral::shortest_decay(dRate);
    if (uDecay < uShortest)
        return in_Source.Name + ": too short to analyse (its decay after the attack lasts " +
               Number("%.3f", static_cast<double>(uDecay) / dRate) + " s; at least " +
               Number("%.3f", static_cast<double>(uShortest) / dRate) + " s)";
    return NoModes(in_Source) + NOT_RINGING;
}

// Poles were fitted, so say how little of the sound they hold: a cymbal's
// wash, too dense to resolve, comes near the limit.
std::string NotRingingError(const Recording& in_Source, const AnalysisResult& in_Result)
{
    const auto Share = [](double in_dResidualDb)
    { return 100.0 * (1.0 - std::pow(10.0, in_dResidualDb / 10.0)); };
    const double dShare = Share(std::min(0.0, in_Result.dModelResidualDb));
    const double dLimit = Share(NOT_RINGING_DB);
    // Just under the limit, whole percents would read as the limit itself.
    const char* pFormat = Number("%.0f", dShare) == Number("%.0f", dLimit) ? "%.1f" : "%.0f";
    const size_t uPoles = in_Result.Model.Model.Modes.size();
    return NoModes(in_Source) + "a model of " + std::to_string(uPoles) +
           (uPoles == 1 ? " fitted pole" : " fitted poles") + " gives back " +
           Number(pFormat, dShare) + " % of its energy (a ringing object at least " +
           Number(pFormat, dLimit) + " %); " + NOT_RINGING +
           ", or rings too densely to resolve (a cymbal's wash)";
}

// Where a signal's mean power over blocks of the effect's tail test last
// stands at or above the end of the effect's tail, in samples.
size_t TailEnd(const std::vector<float>& in_Samples, double in_dGain)
{
    const size_t uBlock = 1024;
    size_t uEnd = 0;
    for (size_t uFrom = 0; uFrom < in_Samples.size(); uFrom += uBlock)
    {
        const size_t uTo = std::min(in_Samples.size(), uFrom + uBlock);
        double dSum = 0;
        for (size_t n = uFrom; n < uTo; ++n)
            dSum += static_cast<double>(in_Samples[n]) * in_Samples[n];
        if (in_dGain * in_dGain * dSum / static_cast<double>(uBlock) >=
            static_cast<double>(ZOTAMBREL_TAIL_THRESHOLD))
            uEnd = uTo;
    }
    return uEnd;
}

std::string QuietWarning(const Recording& in_Source, const std::vector<float>& in_Recorded)
{
    const double dPeakDb = 20.0 * std::log10(PeakOf(in_Recorded.data(), in_Recorded.size()));
    if (!(dPeakDb < QUIET_PEAK_DB))
        return "";
    const double dRate = in_Source.uSampleRate;
    std::string Text = in_Source.Name + " peaks at " + Number("%.1f", dPeakDb) +
                       " dBFS; the effect ends its tail once the output falls under -72 dBFS";
    const size_t uEnd = TailEnd(in_Recorded, 1.0);
    if (uEnd + static_cast<size_t>(0.1 * dRate) < in_Recorded.size())
        Text += ", so the round trip stops at about " +
                Number("%.1f", static_cast<double>(uEnd) / dRate) + " s of its " +
                Number("%.1f", static_cast<double>(in_Recorded.size()) / dRate) + " s";
    return Text + " (--normalize gives the recording back at -1 dBFS peak)";
}

// The fitted triples that the modes, the same less some the round trip took
// out (in order, frequencies untouched), still hold, each with its mode's
// bandwidth (the round trip may match it to the recording's bands); a mode
// the round trip put in place of some gets a triple of its own.
std::vector<ZoHost::ZoModeTriple> KeptTriples(const std::vector<ZoHost::ZoModeTriple>& in_Fitted,
                                              const std::vector<zospectral::Mode>& in_Modes)
{
    std::vector<ZoHost::ZoModeTriple> Kept;
    size_t j = 0;
    for (const zospectral::Mode& rMode : in_Modes)
    {
        size_t k = j;
        while (k < in_Fitted.size() && static_cast<double>(in_Fitted[k].fFreq) != rMode.freq_hz)
            ++k;
        if (k < in_Fitted.size())
        {
            Kept.push_back(in_Fitted[k]);
            Kept.back().fBW = static_cast<float>(rMode.bw_hz);
            j = k + 1;
        }
        else
            Kept.push_back({static_cast<float>(rMode.freq_hz), static_cast<float>(rMode.level_db),
                            static_cast<float>(rMode.bw_hz)});
    }
    return Kept;
}

// The exciter from 2 ms before the attack, for the recording as the range
// and --normalize leave it, and the model level that puts its peak at
// EXCITER_PEAK.
bool DesignExciter(const Recording& in_Source, const AnalyzeSettings& in_Settings,
                   const zospectral::RecordingFit& in_Fit, const ZoRegistrationRecord& in_Record,
                   const std::function<void(double)>& in_Progress, AnalysisResult& io_Result,
                   std::string& out_Error)
{
    const double dRate = in_Source.uSampleRate;
    const std::vector<float>& rSamples = in_Source.Samples;
    zospectral::RoundTripSettings Trip;
    Trip.sample_rate = dRate;
    Trip.exciter_s = in_Settings.dExciterSeconds;
    Trip.exciter_peak = EXCITER_PEAK;
    Trip.normalize = in_Settings.bNormalize;
    Trip.calm_beats = !in_Settings.bKeepMasked;
    if (in_Fit.glides)
        Trip.match_rings = false;
    if (in_Settings.dFminHz > AnalyzeSettings().dFminHz || in_Settings.dFmaxHz > 0)
    {
        Trip.fmin_hz = in_Settings.dFminHz;
        Trip.fmax_hz = in_Settings.dFmaxHz;
    }
    ZoHost::ModelFile& rModel = io_Result.Model;
    bool bRendered = true;
    int iRenders = 0;
    const size_t uFrames = rSamples.size() - zospectral::round_trip_start(io_Result.Modal.onset,
                                                                          rSamples.size(), dRate);
    // The modes as the effect plays them: the round trip may match their
    // decays to the recording's bands; their fitted amplitudes and phases
    // tell a beating the fit holds from one it adds.
    std::vector<zospectral::Mode> Modes;
    for (const zospectral::Mode& rFitted : io_Result.Modal.modes)
        if (UsableMode(rFitted, dRate) && Modes.size() < rModel.Model.Modes.size())
        {
            const ZoHost::ZoModeTriple& rMode = rModel.Model.Modes[Modes.size()];
            Modes.push_back(
                {rMode.fFreq, rMode.fBW, rFitted.amplitude, rFitted.phase, rMode.LevelDb()});
        }
    Trip.fit_start = io_Result.Modal.fit_start;
    Trip.heard = io_Result.Modal.heard;
    const std::vector<ZoHost::ZoModeTriple> Fitted = rModel.Model.Modes;
    const auto Response = [&](const std::vector<zospectral::Mode>& in_Modes, double in_dLevel)
    {
        rModel.Model.Modes = KeptTriples(Fitted, in_Modes);
        rModel.Model.fLevel = WrittenLevel(in_dLevel);
        bRendered = bRendered && RenderImpulseResponse(in_Record, rModel, in_Source.uSampleRate,
                                                       uFrames, io_Result.Response, out_Error);
        in_Progress(std::min(0.9, 0.4 + 0.2 * ++iRenders)); // a design follows each render
        return bRendered ? io_Result.Response : std::vector<float>();
    };
    zospectral::RoundTrip Round = zospectral::design_round_trip(
        rSamples.data(), rSamples.size(), io_Result.Modal.onset, Trip, Modes, Response);
    if (!bRendered)
        return false;
    // The model as the round trip left it: its last render may be of modes
    // it then put back.
    rModel.Model.Modes = KeptTriples(Fitted, Modes);
    rModel.Model.fLevel = WrittenLevel(Round.level_db);
    io_Result.uExciterStart = Round.start;
    io_Result.dGain = Round.gain;
    io_Result.Exciter = std::move(Round.exciter);
    io_Result.Recorded = std::move(Round.recorded);
    io_Result.Resynthesis = std::move(Round.resynthesis);
    io_Result.dExciterResidualDb = Round.residual_db;
    io_Result.dModelResidualDb = Round.fit_residual_db;
    io_Result.Tonal = Round.tonal;
    io_Result.Rings = std::move(Round.rings);
    io_Result.Levels = std::move(Round.levels);
    io_Result.Calmed = std::move(Round.calmed);
    io_Result.Joined = std::move(Round.joined);
    if (!in_Settings.bNormalize)
    {
        const std::string Quiet = QuietWarning(in_Source, io_Result.Recorded);
        if (!Quiet.empty())
            io_Result.Warnings.push_back(Quiet);
    }
    return true;
}
// What the sound is, where the model cannot hold it: a pitch that glides,
// or a decay that is mostly noise.
std::vector<std::string> CharacterWarnings(const Recording& in_Source,
                                           const AnalysisResult& in_Result,
                                           const zospectral::RecordingFit& in_Fit)
{
    std::vector<std::string> Warnings;
    const zospectral::PartialCourse& rCourse = in_Fit.course;
    if (in_Fit.glides)
    {
        Warnings.push_back(in_Source.Name + ": its pitch glides (the strongest partial goes from " +
                           Number("%.1f", rCourse.from_hz) + " Hz to " +
                           Number("%.1f", rCourse.to_hz) + " Hz in " +
                           Number("%.2f", rCourse.seconds) +
                           " s); the model rings fixed pitches, in between, and does not glide");
        return Warnings;
    }
    const zospectral::TonalShare& Tonal = in_Result.Tonal;
    if (Tonal.noise)
        Warnings.push_back(
            in_Source.Name + ": it is mostly noise after the attack (partials hold " +
            Number("%.0f", 100.0 * Tonal.share) +
            " % of what rings on after the exciter); the model rings only those partials, and "
            "the noise goes");
    return Warnings;
}
} // namespace

bool Analyze(const Recording& in_Source, const AnalyzeSettings& in_Settings,
             const std::function<void(double)>& in_Progress, AnalysisResult& out_Result,
             std::string& out_Error)
{
    const auto Progress = [&in_Progress](double in_dShare)
    {
        if (in_Progress)
            in_Progress(in_dShare);
    };
    out_Error = InputError(in_Source, in_Settings);
    if (!out_Error.empty())
        return false;
    out_Result = AnalysisResult();
    out_Result.Source = in_Source;
    // The bar's shares: the fit, then the exciter's designs, each after a
    // render of the model's response (on a long file these take the most).
    const auto FitProgress = [&Progress](double in_dShare) { Progress(0.5 * in_dShare); };
    const zospectral::RecordingFit Fit = FitModes(in_Source, in_Settings, FitProgress, out_Result);
    if (out_Result.Model.Model.Modes.empty())
    {
        out_Error = NoModesError(in_Source, out_Result);
        return false;
    }
    ZoHost::CZoPluginLibrary Library;
    const ZoRegistrationRecord* pRecord = nullptr;
    if (!LoadEffectLibrary(in_Settings.Plugin, Library, pRecord, out_Error) ||
        !DesignExciter(in_Source, in_Settings, Fit, *pRecord, Progress, out_Result, out_Error))
        return false;
    if (!(out_Result.dModelResidualDb <= NOT_RINGING_DB))
    {
        out_Error = NotRingingError(in_Source, out_Result);
        return false;
    }
    for (std::string& rWarning : CharacterWarnings(in_Source, out_Result, Fit))
        out_Result.Warnings.push_back(std::move(rWarning));
    Progress(0.9);
    if (in_Settings.bBandDecays)
    {
        // The chart shows the bands as the decays were matched and as a
        // listener's T30 reads them: a reading down to -65 dB would measure
        // a quiet recording's noise and room instead of its partials.
        zospectral::RingSettings Rings;
        Rings.fmin_hz = in_Settings.dFminHz;
        Rings.fmax_hz = in_Settings.dFmaxHz > 0 ? in_Settings.dFmaxHz : in_Source.uSampleRate / 2.0;
        const std::vector<float>& rRecorded = out_Result.Recorded;
        out_Result.RecordedRings = zospectral::band_rings(rRecorded.data(), rRecorded.size(),
                                                          in_Source.uSampleRate, Rings);
        out_Result.ResynthesisRings =
            zospectral::band_rings(out_Result.Resynthesis.data(),
                                   std::min(out_Result.Resynthesis.size(), rRecorded.size()),
                                   in_Source.uSampleRate, Rings, &out_Result.RecordedRings);
    }
    Progress(1.0);
    return true;
}
} // namespace zotambrel
