// The analysis of a recording as a round trip: the modes of its free decay,
// the exciter that plays them back as the recording, and what the sound is
// where a sum of fixed modes cannot hold it. The caller renders the model
// (the effect through its interfaces, or any stand-in), so the library
// stays free of it and tests and benchmarks call this without a command
// line.
#pragma once

#include <ZoSpectral/BandLevels.h>
#include <ZoSpectral/DecayMatch.h>
#include <ZoSpectral/Glide.h>
#include <ZoSpectral/Modal.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace zospectral
{
// The modes of x's free decay, and the course of its strongest partial
// from the fit start. A sound whose strongest partial glides is fitted
// again without matching envelopes (a glide has no one envelope to match).
struct RecordingFit
{
    ModalResult modal;
    PartialCourse course;
    bool glides = false; // the strongest partial moves by more than 3 % over its first second
};

RecordingFit fit_recording(const float* x, std::size_t n, const ModalSettings& settings);

// The share of what rings on after the exciter that stands in partials:
// bins 10 times over their third-octave band's median, over the tail of
// `recorded` after exciter_s (faded in over 10 ms). Bells, bars and strings
// hold 0.7 to 1, snares 0 to 0.28. 1 when nothing is left.
struct TonalShare
{
    double share = 1;
    double tail_s = 0;  // the tail's length
    bool noise = false; // partials hold too little of it: the sound is mostly noise
};

struct RoundTripSettings
{
    double sample_rate = 48000;
    double exciter_s = 0.05;
    double exciter_peak = 0.8912509381337456; // -1 dBFS
    bool normalize = false;                   // give the recording back at exciter_peak
    // Only this range of the recording is given back (fmax 0: all of it).
    double fmin_hz = 0, fmax_hz = 0;
    // With the modes given: whether the round trip's band decays are matched
    // to the recording's (not for a sound whose pitch glides: its partials
    // cross bands as they ring). A sound that is mostly noise is not matched
    // either: its bands ring as its noise does.
    bool match_rings = true;
    RingSettings rings;
    // With the modes given: the exciter designed for the recording with the
    // band levels the first design's round trip lacked moved back (not for
    // a sound that is mostly noise: partials would stand in for its noise).
    bool match_levels = true;
    LevelSettings levels;
    // With the modes given: where the round trip makes a strong partial
    // beat more than the recording does, the modes near it whose going
    // calms it are taken out and the exciter designed again.
    bool calm_beats = true;
    std::size_t fit_start = 0;    // in x: where the modes' amplitudes and phases refer to
    std::vector<HeardPeak> heard; // x's strong spectral peaks (the fit's); empty: read anew
};

struct RoundTrip
{
    std::size_t start = 0;          // 2 ms before the onset: where the design's recording starts
    std::vector<float> exciter;     // start zeros, then the designed exciter
    std::vector<float> recorded;    // x from start, filtered to the range, times gain
    std::vector<float> resynthesis; // the exciter through the response, as long as recorded
    double level_db = 0;            // the model level the exciter is designed for
    double gain = 1;                // the round trip's level re the recording
    double residual_db = 0;         // what it does not give back, re recorded, in the range
    // What the model cannot give back at best: the least-squares design's
    // residual, which moving band levels raises (residual_db).
    double fit_residual_db = 0;
    std::vector<RingCorrection> rings; // the bands whose modes' decays were matched
    std::vector<BandLevel> levels;     // the bands whose levels the design moved
    std::vector<Mode> calmed;          // the modes taken out for beating, as they were played
    std::vector<Mode> joined;          // one mode each in place of calmed modes that rang as one
    TonalShare tonal;                  // of recorded
};

// Where the exciter's recording starts: 2 ms before the onset (clamped to
// x's n samples). A response is rendered for the n - start samples after it.
std::size_t round_trip_start(std::size_t onset, std::size_t n, double sample_rate);

// response(level_db): a unit impulse through the model at that level, for
// the n - round_trip_start(...) samples the exciter gives back; an empty
// one stops the design (the caller says why).
RoundTrip design_round_trip(const float* x, std::size_t n, std::size_t onset,
                            const RoundTripSettings& settings,
                            const std::function<std::vector<float>(double)>& response);

// The same with the modes at hand: where a band of the round trip rings
// longer or shorter than the recording's, its modes' bandwidths are matched
// to it (match_band_rings), and where its level is off the exciter is
// designed for the recording with that band's level moved (level_target);
// either takes one design more. Where the round trip beats more than the
// recording (calm_beats), the modes that beat go (`calmed`) and the
// exciter is designed again for what is left. response(modes, level_db) renders the modes as they
// stand (those given, in order, less any taken out); modes ends as the model to write.
RoundTrip design_round_trip(
    const float* x, std::size_t n, std::size_t onset, const RoundTripSettings& settings,
    std::vector<Mode>& modes,
    const std::function<std::vector<float>(const std::vector<Mode>&, double)>& response);

TonalShare tonal_share(const std::vector<float>& recorded, double sample_rate, double exciter_s);
} // namespace zospectral
