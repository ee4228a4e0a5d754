// Whether a mode makes a peak of its own, judged at the mode's own scale: a
// level profile must have a local maximum within the mode's -3 dB band that
// stands 1 dB above the lowest level on each side, out to two bandwidths.
// Two profiles: the decay's spectrum, averaged over half the mode's
// bandwidth (so that a broad mode is not judged by the fine ripple of a
// noisy attack, nor a narrow one blurred into its neighbour), and the power
// sum of the fitted modes' own lines, which no phase can merge: two close
// partials whose summed spectrum shows one top at some relative phase still
// make two peaks there.
#pragma once

#include "ZoSpectral/Modal.h"
#include "bands/BandSplit.h"

#include <functional>
#include <vector>

namespace zospectral::detail
{

// A mode's line: its spectrum's magnitude at f, a / |pi bw + 2 pi i (f -
// freq)|, and its peak a / (pi bw), which both selections weigh modes by.
double line_magnitude(const Mode& m, double f);
double peak_magnitude(const Mode& m);

// The test on any profile; step: the finest grid worth sampling, Hz.
bool stands_out(double freq_hz, double bw_hz, double step_hz,
                const std::function<double(double)>& level);

class PowerProfile
{
public:
    explicit PowerProfile(const SubbandSplitter& split);

    bool has_peak(double freq_hz, double bw_hz) const;

private:
    // Mean power over [lo, hi) hertz.
    double mean(double lo_hz, double hi_hz) const;

    double bin_hz_;
    std::vector<double> cumulative_; // sum of power below each bin
};

// Whether mode `i` makes a peak in the power sum of the lines of `modes`.
bool lines_peak(const std::vector<Mode>& modes, std::size_t i, double bin_hz);

} // namespace zospectral::detail
