// Least-squares fit of a sum of damped complex exponentials,
// z[m] ~ sum_i c_i exp(l_i m), by Levenberg-Marquardt over the complex
// amplitudes c_i and log-poles l_i. The model is holomorphic in both, so the
// complex Gauss-Newton step solves J^H J d = J^H r directly.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct DampedFit
{
    std::vector<std::complex<double>> log_poles;  // l_i: -damping + i * angle, per sample
    std::vector<std::complex<double>> amplitudes; // c_i at m = 0
    double residual = 0;                          // sum of |z - model|^2
};

// Amplitudes for fixed poles by linear least squares.
std::vector<std::complex<double>>
fit_amplitudes(const std::complex<double>* z, std::size_t k,
               const std::vector<std::complex<double>>& log_poles);

// Refines from the given log-poles. Poles that turn growing or leave the
// band (|angle| > pi) during the iteration are dropped.
DampedFit refine_damped(const std::complex<double>* z, std::size_t k,
                        std::vector<std::complex<double>> log_poles, int max_iterations);

// Energy of c exp(l m) over m in [0, k).
double component_energy(std::complex<double> c, std::complex<double> l, std::size_t k);

} // namespace zospectral::detail
