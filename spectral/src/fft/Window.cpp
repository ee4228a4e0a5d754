/*
 * Makes a periodic Hann window and sums a window's samples, in double precision.
 */
#include "ZoSpectral/Window.h"

#include <ZoUnits/Units.h>

#include <cmath>

namespace zospectral
{

std::vector<float> hann_window(std::size_t n)
{
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Divided by n, not n - 1: n = 4 gives 0, 0.5, 1, 0.5.
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * zounits::kPi * static_cast<double>(i) /
                                                       static_cast<double>(n)));
    }
    return w;
}

double window_sum(const std::vector<float>& window)
{
    double s = 0.0;
    for (float v : window)
    {
        s += v;
    }
    return s;
}

} // namespace zospectral
