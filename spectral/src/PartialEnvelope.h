// The round trip's view of a partial: its envelope in a narrow band around
// it, over its own audible life. A fit of the first seconds may split one
// partial of a real recording into several close poles that follow its
// envelope there; the exciter cannot give such poles levels of their own,
// and the effect plays them as a beating the recording lacks, or rings the
// partial shorter than it rings.
#pragma once

#include "BandSplit.h"
#include "ZoSpectral/Modal.h"

#include <vector>

namespace zospectral::detail
{
struct EnvelopeLimits
{
    double noise_per_sample = 0; // white-noise power of the segment
    double exciter_s = 0.05;     // modes closer than 1 / exciter_s form one group
    double max_bw = 1e300;       // a mode broader than this (after a new decay) goes
};

// Modes whose frequencies lie within 1 / exciter_s of each other form a
// group, whose envelope in a band around it is set against the
// recording's (the segment split holds). A group whose envelope ripples
// 3 dB more than the recording's becomes one mode, at the recording's peak
// there and with its envelope's decay; a lone mode whose recording decays
// smoothly at a rate a quarter or more off its own takes that rate. Groups
// whose band holds too little above the noise stay as they are.
std::vector<Mode> match_envelopes(const BandSplitter& split, std::vector<Mode> modes,
                                  const EnvelopeLimits& limits);
} // namespace zospectral::detail
