// Beating the round trip adds: a strong partial whose envelope, as the
// exciter through the model plays it, ripples more than the recording's.
// The exciter cannot give modes closer than 1 / its length levels of their
// own, so a bell's doublet whose halves differ in level, or a partial split
// into poles that follow its envelope, rings at one level and beats deeper
// than the recording; a listener hears the partial's short-time envelope
// (frames of 46 ms), where a neighbour 20 to 40 Hz away beats too.
#pragma once

#include "ZoSpectral/Modal.h"

#include <cstddef>
#include <vector>

namespace zospectral::detail
{
struct BeatSettings
{
    double sample_rate = 48000;
    double level_db = 0;             // the model level the round trip is played at
    double fmin_hz = 0, fmax_hz = 0; // partials looked at (fmax 0: up to half the rate)
    std::size_t fit_start = 0;       // where the modes' amplitudes and phases refer to
    std::vector<HeardPeak> heard;    // x's strong spectral peaks; empty: read here
    bool drops = true;               // whether modes may go without one in their place
    bool joins = false;              // whether modes may go for one in their place
};

// A partial's ripple, dB peak to peak about its envelope's line over the
// recording's decay there, in the recording and in the round trip.
struct PartialBeat
{
    double freq_hz = 0, recorded_db = 0, played_db = 0;
};

struct BeatCheck
{
    std::vector<PartialBeat> partials; // the strong partials read
    std::vector<std::size_t> drop;     // modes (indices) whose going calms a beating
    // Modes (indices, ascending) that one mode in their place calms, where
    // no drop does.
    struct Join
    {
        std::vector<std::size_t> modes;
        Mode mode;
    };
    std::vector<Join> joined;
    std::size_t uncalmed = 0; // beating partials that nothing the check may do calms
};

// The strong partials of x (n samples; the 10 strongest spectral peaks
// within 30 dB of the strongest, one per 1 / 46 ms) read in `recorded` and
// `played`, the exciter through the modes at level_db, which both start at
// x's sample `start`. Where the
// round trip ripples more than 3 dB over the recording, the modes within a
// frame's main lobe of the partial (45 Hz) are taken out one at a time, as
// they ring in the round trip (the effect's resonator driven by the
// exciter), the one that calms it most first, until it ripples no more than
// the recording; a partial that this does not calm keeps its modes, as does
// the mode nearest each of the recording's strong peaks.
BeatCheck check_beating(const float* x, std::size_t n, std::size_t start,
                        const std::vector<float>& recorded, const std::vector<float>& played,
                        const std::vector<float>& exciter, const std::vector<Mode>& modes,
                        const BeatSettings& settings);
} // namespace zospectral::detail
