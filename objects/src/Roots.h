// Roots of the characteristic equations behind the shapes' modes.
#pragma once

#include <vector>

namespace zoobjects::detail
{

// The n-th positive root (n from 1) of cos x cosh x = 1 (a beam with both
// ends free: 4.7300, 7.8532, ...) or, with clamped, of cos x cosh x = -1
// (one end clamped, the other free: 1.8751, 4.6941, ...).
double beam_root(int n, bool clamped);

// The positive zeros of the Bessel function J_m up to x_max, ascending.
std::vector<double> bessel_zeros(int m, double x_max);

} // namespace zoobjects::detail
