#include "Roots.h"
#include <ZoUnits/Units.h>

#include <cmath>

namespace zoobjects::detail
{
namespace
{
using zounits::kPi;

// f(lo) and f(hi) of opposite signs; halves the bracket down to the
// spacing of doubles.
template <class F>
double bisect(F f, double lo, double hi)
{
    double flo = f(lo);
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
        {
            break;
        }
        const double fmid = f(mid);
        if ((fmid < 0) == (flo < 0))
        {
            lo = mid;
            flo = fmid;
        }
        else
        {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

} // namespace

double beam_root(int n, bool clamped)
{
    // Written as cos x -+ 1/cosh x so that nothing overflows: the free
    // beam's n-th root lies in [n pi, (n + 1) pi], the clamped one's in
    // [(n - 1) pi, n pi], where cos x changes sign and 1/cosh x is small.
    const double s = clamped ? -1.0 : 1.0;
    auto f = [s](double x) { return std::cos(x) - s / std::cosh(x); };
    const double lo = clamped ? double(n - 1) * kPi : double(n) * kPi;
    return bisect(f, lo, lo + kPi);
}

std::vector<double> bessel_zeros(int m, double x_max)
{
    // Zeros of J_m lie above m and about pi apart, so steps of 1 cross each
    // once.
    auto f = [m](double x) { return std::cyl_bessel_j(double(m), x); };
    std::vector<double> zeros;
    double x = double(m) + 0.5;
    double fx = f(x);
    while (x < x_max)
    {
        const double next = x + 1.0;
        const double fnext = f(next);
        if ((fx < 0) != (fnext < 0))
        {
            const double z = bisect(f, x, next);
            if (z > x_max)
            {
                break;
            }
            zeros.push_back(z);
        }
        x = next;
        fx = fnext;
    }
    return zeros;
}

} // namespace zoobjects::detail
