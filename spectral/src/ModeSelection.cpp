#include "ModeSelection.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

// The skirt tested: from the peak out to where the line has fallen 20 dB,
// in steps of a quarter bandwidth; beyond that a line carries too little
// to be heard beside anything near it.
const int kSteps = 20;
const double kStep = 0.25;

} // namespace

double line_magnitude(const Mode& m, double f)
{
    return m.amplitude / std::abs(std::complex<double>(kPi * m.bw_hz, 2.0 * kPi * (f - m.freq_hz)));
}

double peak_magnitude(const Mode& m) { return m.amplitude / (kPi * m.bw_hz); }

std::vector<Mode> drop_masked(const std::vector<Mode>& modes, double margin_db)
{
    std::vector<std::size_t> order(modes.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     { return peak_magnitude(modes[a]) > peak_magnitude(modes[b]); });
    const double margin = zounits::power_from_db(-margin_db);
    std::vector<const Mode*> kept;
    std::vector<bool> keep(modes.size(), false);
    for (std::size_t i : order)
    {
        const Mode& m = modes[i];
        bool audible = false;
        for (int k = -kSteps; k <= kSteps && !audible; ++k)
        {
            const double f = m.freq_hz + kStep * double(k) * m.bw_hz;
            double masker = 0;
            for (const Mode* s : kept)
            {
                const double l = line_magnitude(*s, f);
                masker += l * l;
            }
            const double own = line_magnitude(m, f);
            audible = own * own >= margin * masker;
        }
        if (audible)
        {
            keep[i] = true;
            kept.push_back(&m);
        }
    }
    std::vector<Mode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        if (keep[i])
        {
            out.push_back(modes[i]);
        }
    }
    return out;
}

} // namespace zospectral::detail
