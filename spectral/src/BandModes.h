// The modes of one sub-band: ESPRIT for the poles, Levenberg-Marquardt for
// poles and amplitudes, then the tests that keep only what the data carry.
#pragma once

#include "BandSplit.h"
#include "OwnPeak.h"
#include "ZoSpectral/Modal.h"

#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct BandMode
{
    Mode mode;
    double core_distance = 0; // from the band centre, Hz
    std::size_t band = 0;
};

struct BandLimits
{
    double noise_per_sample = 0; // white-noise power of the whole decay
    double max_bw = 0;           // Hz
    double fmin = 0, fmax = 0;   // Hz
    // The decay's spectrum, and the length of the exciter that will play
    // the model (seconds; 0: no such test).
    const PowerProfile* spectrum = nullptr;
    double exciter_s = 0;
};

struct BandOutcome
{
    std::vector<BandMode> modes; // in the band's core only
    double white_noise = 0;      // the band's own white-noise power per sample
};

BandOutcome analyse_band(const SubbandSplitter& split, std::size_t band, long centre_bin,
                         const BandLimits& limits);

} // namespace zospectral::detail
