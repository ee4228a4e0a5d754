// The round trip's view of a partial: its envelope in a narrow band around
// it, over its own audible life. A fit of the first seconds may split one
// partial of a real recording into several close poles that follow its
// envelope there; the exciter cannot give such poles levels of their own,
// and the effect plays them as a beating the recording lacks, or rings the
// partial shorter than it rings.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandSplit.h"

#include <vector>

namespace zospectral::detail
{
struct EnvelopeLimits
{
    double noise_per_sample = 0; // white-noise power of the segment
    double exciter_s = 0.05;     // modes closer than 1 / exciter_s form one group
    double max_bw = 1e300;       // a mode broader than this (after a new decay) goes
};

// A dB envelope's least-squares line over the part read.
struct EnvelopeLine
{
    double slope = 0, intercept = 0, ripple = 0; // dB/s, dB at t = 0, dB peak to peak
    bool valid = false;                          // too little above the noise to read
};

// The least-squares line through points (t, db) of [from, to), at least 8
// of them, and the ripple about it.
EnvelopeLine fit_line(const std::vector<double>& t, const std::vector<double>& db, std::size_t from,
                      std::size_t to);

struct BandReading
{
    EnvelopeLine recording, model;
    double peak_hz = 0; // the recording's largest bin in the band
    // Largest distance, dB, of the modes' envelope from the recording's
    // (at the level that fits best), and of the recording's from its line.
    double model_misfit = 0, line_misfit = 0;
};

// The recording's envelope in the band [lo_hz, hi_hz] (the segment split
// holds, Hann-tapered bins) and that of the modes as the round trip plays
// them there (one gain, one phase), both read from 5 dB under the
// recording's top down 35 dB or to 10 dB over the band's noise.
BandReading read_band(const SubbandSplitter& split, const Mode* modes, std::size_t count,
                      double lo_hz, double hi_hz, double noise_per_sample);

// Modes (in frequency order) closer than gap_hz are one group: an exciter
// of 1 / gap_hz seconds cannot give them levels of their own. Each group's
// band reaches past it by a few bandwidths, never past half-way to the next
// group.
struct ModeGroup
{
    std::size_t first = 0, last = 0; // modes [first, last] in frequency order
    double lo_hz = 0, hi_hz = 0;     // the band read
    bool overlapping = true;         // each mode's -3 dB band overlaps the next's
};
std::vector<ModeGroup> group_modes(const std::vector<Mode>& modes, double gap_hz);

// modes[0, count) as the one partial whose envelope they fit: at the
// recording's peak in the band read, with its envelope's level and decay
// and the strongest mode's phase.
Mode one_mode(const Mode* modes, std::size_t count, const BandReading& reading);

// Modes whose frequencies lie within 1 / exciter_s of each other form a
// group, whose envelope in a band around it is set against the
// recording's (the segment split holds). A group whose envelope strays
// 3 dB further from the recording's than one exponential does (a beating
// or a bend the recording lacks), or that falls at a rate a quarter or more
// off the recording's, becomes one mode, at the recording's peak
// there and with its envelope's decay; a lone mode whose recording decays
// smoothly at a rate a quarter or more off its own takes that rate. Groups
// whose band holds too little above the noise stay as they are.
std::vector<Mode> match_envelopes(const SubbandSplitter& split, std::vector<Mode> modes,
                                  const EnvelopeLimits& limits);
} // namespace zospectral::detail
