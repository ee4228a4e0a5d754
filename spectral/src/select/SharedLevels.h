// Modes that share one level. A short exciter cannot give modes closer than
// 1 / its length levels of their own, and the effect gives every mode the
// same gain, so such a group rings at the level of its strongest mode:
// - a satellite the fit put 10 dB or more under the group's strongest,
//   making no peak of its own, rings that much too loud, beats with the
//   partial and bends its decay; it goes;
// - poles that all lie within the widest one's bandwidth are one partial
//   the fit split to follow its envelope (the effect cannot make them
//   cancel as the fit does): they become one mode with that envelope's
//   decay.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandSplit.h"
#include "bands/OwnPeak.h"
#include "select/SpectralPeaks.h"

#include <cstddef>
#include <vector>

namespace zospectral::detail
{
struct SharedLevelLimits
{
    double noise_per_sample = 0;         // white-noise power of the segment
    double exciter_s = 0.05;             // 0: every mode gets a level of its own
    double max_bw = 1e300;               // Hz: a broader mode is the attack's
    const PowerProfile* decay = nullptr; // the decay's spectrum
    const LongSpectrum* heard = nullptr; // the recording's strong peaks
    double sample_rate = 48000;          // of the recording the peaks are from
    std::size_t recording_length = 0;    // its samples
};

struct SharedLevelCounts
{
    std::size_t satellites = 0, merged = 0; // modes removed by each rule
};

// The groups of `modes` (closer than 1 / exciter_s) with their satellites
// dropped and their split partials merged. A mode that stands for one of
// the recording's strong spectral peaks (the nearest mode to it, within
// three bins or 0.4 %) is no satellite. Without an exciter length, or
// without the spectra, nothing changes. Frequency order.
std::vector<Mode> share_levels(const SubbandSplitter& split, std::vector<Mode> modes,
                               const SharedLevelLimits& limits, SharedLevelCounts& counts);
} // namespace zospectral::detail
