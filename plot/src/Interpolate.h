// Values between the bins of a spectrum, for pixels narrower than a bin.
#pragma once

#include <algorithm>
#include <cstddef>

namespace zoplot
{
// Catmull-Rom cubic through the bins around a fractional bin position
// (0 <= pos <= count - 1), so that a peak lying between two bins of equal
// level shows between them instead of at one of them, as a straight line
// would put it.
template <class ValueAt>
double cubic_at(const ValueAt& value, std::size_t count, double pos)
{
    const std::size_t k = std::min(static_cast<std::size_t>(pos), count - 2);
    const double t = pos - static_cast<double>(k);
    const double p0 = value(k > 0 ? k - 1 : 0), p1 = value(k), p2 = value(k + 1);
    const double p3 = value(std::min(k + 2, count - 1));
    return p1 + 0.5 * t *
                    (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}
} // namespace zoplot
