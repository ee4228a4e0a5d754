// From a recording to a model: the modes of its free decay, a model level,
// the exciter that gives the recording back through the model, and the
// per-band decays of the recording and of that resynthesis. Everything a
// summary or a report picture needs sits in one AnalysisResult.
#pragma once

#include "effect/PluginHost.h"
#include <ZoHost/ZoModelFile.h>
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Modal.h>
#include <ZoSpectral/RoundTrip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zotambrel
{
// The part of the file that is analysed, as one channel.
struct Recording
{
    std::string Name; // as the user named the file
    uint32_t uSampleRate = 0;
    unsigned uChannels = 0; // of the file
    unsigned uChannel = 0;  // 0: the channels mixed; else the channel taken, from 1
    double dStart = 0;      // seconds into the file where Samples start
    std::vector<float> Samples;
    float fChannelPeak = 0; // largest magnitude in any channel, before the mix
    double dDcOffset = 0;   // the mean PrepareRecording took off
    uint64_t uClipped = 0;  // samples held at full scale, any channel
    size_t uClipEnd = 0;    // frames of Samples up to and with the last clipped one
    bool bReadCut = false;  // the file goes on past the Samples read
    // The free decay in Samples, as PrepareRecording found it (end 0: not yet).
    zospectral::DecaySegment Segment;
};

// The estimator's own settings give the defaults.
struct AnalyzeSettings
{
    double dRangeDb = zospectral::ModalSettings().range_db;
    size_t uMaxModes = zospectral::ModalSettings().max_modes; // 0: no limit
    double dFminHz = zospectral::ModalSettings().fmin_hz;
    double dFmaxHz = zospectral::ModalSettings().fmax_hz;           // 0: just below half the rate
    double dExciterSeconds = zospectral::ModalSettings().exciter_s; // exciter length
    bool bKeepMasked = false; // keep the modes that make no peak of their own
    size_t uThreads = 0;      // threads the sub-bands are fitted on; 0: one per core
    std::string Plugin;       // libZoTambrel.so to render with; empty: the default
    bool bBandDecays = true;  // measure the rings (a report needs them, a model does not)
    bool bNormalize = false;  // give the recording back at the exciter's peak level
};

struct AnalysisResult
{
    Recording Source;
    zospectral::ModalResult Modal; // onset and fit start count from Source.Samples[0]
    ZoHost::ModelFile Model;
    size_t uExciterStart = 0; // where the exciter's recording starts in Source.Samples
    // As written: uExciterStart zeros, then the designed exciter, so that
    // the exciter through the model lines up with Source.Samples.
    std::vector<float> Exciter;
    double dGain = 1;              // the round trip's level re the recording (--normalize)
    double dExciterResidualDb = 0; // what the round trip does not give back, re the recording
    double dModelResidualDb = 0;   // what the model cannot give back at best (least squares)
    // The recording from uExciterStart on, filtered to --fmin/--fmax when
    // they narrow the range and times dGain: what the exciter is designed
    // to give back.
    std::vector<float> Recorded;
    std::vector<float> Response;    // the model's impulse response, as the effect plays it
    std::vector<float> Resynthesis; // the exciter through the model, as long as Recorded
    zospectral::TonalShare Tonal;   // how much of Recorded's tail stands in partials
    // The bands whose modes' decays the round trip matched to the
    // recording's, and those whose levels the exciter's design moved.
    std::vector<zospectral::RingCorrection> Rings;
    std::vector<zospectral::BandLevel> Levels;
    // The modes the round trip took out where they beat more than the recording.
    std::vector<zospectral::Mode> Calmed;
    // The modes put in place of some of them, one for each partial that the
    // recording rings as one.
    std::vector<zospectral::Mode> Joined;
    // How long each third-octave band of Recorded and of Resynthesis rings,
    // read as the round trip's decays are matched (the line from -5 dB down
    // 15 to 35 dB as the band allows), when the settings asked for them.
    std::vector<zospectral::BandRing> RecordedRings, ResynthesisRings;
    // What the user should know of the sound and of the round trip, one a line.
    std::vector<std::string> Warnings;
};

// The longest stretch after the attack that is analysed. The fits look at
// a few seconds of each band, and a decay that rings longer has long sunk
// into the noise by then; the exciter's design, which sees all of it,
// costs memory in proportion (about 7 MB a second).
const double MAX_DECAY_SECONDS = 60;
// What analyze reads of a file from --start: an attack within the first
// minute and the longest decay after it. Reading stops there, so a long
// file costs no more memory or time than this stretch.
const double MAX_READ_SECONDS = 2 * MAX_DECAY_SECONDS;

// The exciter peaks here (-1 dBFS), and the model level follows from it.
const double EXCITER_PEAK = 0.8912509381337456;
// Direct level of every analysed model: the dry input stays out of the mix,
// so the exciter alone, through the modes, makes the sound.
const float ANALYSED_DIRECT_LEVEL = -96.3f;

// Readies a recording for the analysis and says what it changed, one
// warning a line (none: nothing). A DC offset goes: no mode rings at 0 Hz,
// and an offset hides the attack from the onset detector and gives the
// exciter a level it cannot use. The recording ends where the object is
// struck again, since only a free decay is a sum of modes, and at most a
// minute after the attack.
std::vector<std::string> PrepareRecording(Recording& io_Source);

// False with a message for input that cannot give a model: too short,
// silent, nothing that rings. in_Progress gets 0..1 and may be empty.
bool Analyze(const Recording& in_Source, const AnalyzeSettings& in_Settings,
             const std::function<void(double)>& in_Progress, AnalysisResult& out_Result,
             std::string& out_Error);

// A warning (empty: none) for modes that ring far longer than the decay
// that was analysed: more than ten times as long, and over 30 s. A short
// decay cannot tell how long such a mode rings, or the sound was held (a
// sustained tone, a hum) rather than left to ring; the effect rings it
// that long after every input, so the user should know.
std::string LongRingWarning(const AnalysisResult& in_Result);

// One number in printf's format, for messages.
std::string Number(const char* in_pFormat, double in_dValue);
} // namespace zotambrel
