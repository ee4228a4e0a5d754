#include "bands/OwnPeak.h"

#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

// The peak must stand 1 dB over the lowest average on both sides: enough
// to tell a shoulder from a slope, little enough for the weaker of two
// close partials, whose dip between them is shallow.
const double kRiseOverDip = 1.26;
const double kReach = 2.0; // bandwidths searched on each side
const int kSteps = 8;      // grid points per bandwidth
} // namespace

double line_magnitude(const Mode& m, double f)
{
    return m.amplitude / std::abs(std::complex<double>(kPi * m.bw_hz, 2.0 * kPi * (f - m.freq_hz)));
}

double peak_magnitude(const Mode& m) { return m.amplitude / (kPi * m.bw_hz); }

PowerProfile::PowerProfile(const SubbandSplitter& split) : bin_hz_(split.bin_hz())
{
    cumulative_.resize(split.half_bins() + 1, 0.0);
    for (std::size_t k = 0; k < split.half_bins(); ++k)
    {
        cumulative_[k + 1] = cumulative_[k] + double(std::norm(split.bin(long(k))));
    }
}

double PowerProfile::mean(double lo_hz, double hi_hz) const
{
    const double last = double(cumulative_.size() - 1);
    const double lo = std::clamp(std::floor(lo_hz / bin_hz_), 0.0, last);
    const double hi = std::clamp(std::ceil(hi_hz / bin_hz_), lo + 1.0, last);
    if (hi <= lo)
    {
        return 0;
    }
    return (cumulative_[std::size_t(hi)] - cumulative_[std::size_t(lo)]) / (hi - lo);
}

bool stands_out(double freq_hz, double bw_hz, double step_hz,
                const std::function<double(double)>& level)
{
    const double step = std::max(step_hz, bw_hz / kSteps);
    // A line narrower than the grid is still judged over a few points.
    const int n = std::max(3, int(std::ceil(kReach * bw_hz / step)));
    const int own = std::max(1, int(std::ceil(0.5 * bw_hz / step)));
    std::vector<double> s(std::size_t(2 * n + 1));
    for (int i = -n; i <= n; ++i)
    {
        s[std::size_t(i + n)] = level(freq_hz + double(i) * step);
    }
    // The highest level within the -3 dB band, a local maximum of the grid.
    int best = n;
    for (int i = n - own; i <= n + own; ++i)
    {
        if (s[std::size_t(i)] > s[std::size_t(best)])
        {
            best = i;
        }
    }
    if (best == 0 || best == 2 * n || !(s[std::size_t(best - 1)] < s[std::size_t(best)]) ||
        !(s[std::size_t(best + 1)] < s[std::size_t(best)]))
    {
        return false;
    }
    const double top = s[std::size_t(best)];
    const double left = *std::min_element(s.begin(), s.begin() + best);
    const double right = *std::min_element(s.begin() + best + 1, s.end());
    return left * kRiseOverDip < top && right * kRiseOverDip < top;
}

bool PowerProfile::has_peak(double freq_hz, double bw_hz) const
{
    const double width = std::max(bin_hz_, 0.5 * bw_hz);
    return stands_out(freq_hz, bw_hz, bin_hz_,
                      [&](double f) { return mean(f - 0.5 * width, f + 0.5 * width); });
}

bool lines_peak(const std::vector<Mode>& modes, std::size_t i, double bin_hz)
{
    return stands_out(modes[i].freq_hz, modes[i].bw_hz, bin_hz,
                      [&](double f)
                      {
                          double sum = 0;
                          for (const Mode& m : modes)
                          {
                              const double l = line_magnitude(m, f);
                              sum += l * l;
                          }
                          return sum;
                      });
}

} // namespace zospectral::detail
