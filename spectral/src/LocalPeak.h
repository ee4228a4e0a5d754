// Whether a fitted mode makes a peak of its own in the decay's spectrum,
// judged at the mode's own scale: the power spectrum averaged over half the
// mode's bandwidth (so that a broad mode is not judged by the fine ripple
// of a noisy attack, nor a narrow one blurred into its neighbour) must have
// a local maximum within the mode's -3 dB band that stands above the
// lowest average on each side, out to two bandwidths.
#pragma once

#include "BandSplit.h"

#include <vector>

namespace zospectral::detail
{

class PowerProfile
{
public:
    explicit PowerProfile(const BandSplitter& split);

    bool has_peak(double freq_hz, double bw_hz) const;

private:
    // Mean power over [lo, hi) hertz.
    double mean(double lo_hz, double hi_hz) const;

    double bin_hz_;
    std::vector<double> cumulative_; // sum of power below each bin
};

} // namespace zospectral::detail
