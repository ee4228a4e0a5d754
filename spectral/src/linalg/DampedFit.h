// Least-squares fit of a sum of damped complex exponentials,
// z[m] ~ sum_i c_i exp(l_i m), by Levenberg-Marquardt over the complex
// amplitudes c_i and log-poles l_i. The model is holomorphic in both, so the
// complex Gauss-Newton step solves J^H J d = J^H r directly.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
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

// Samples before the fit's first, m in [-count, 0), where the model is
// c_i exp(l_i m) rho_m(l_i): a band filter that reaches before the decay
// sees only part of it. response(i, l_i, rho, drho) gives pole i's rho_m
// and its derivative by l_i for the count samples in order; weight is each
// sample's inverse noise power relative to the samples from m = 0 on.
struct HeadSamples
{
    std::vector<std::complex<double>> z;
    std::vector<double> weight;
    std::function<void(std::size_t, std::complex<double>, std::complex<double>*,
                       std::complex<double>*)>
        response;
};

// Residual of z[0, k) under a fit's poles and amplitudes.
double residual_of(const std::complex<double>* z, std::size_t k, const DampedFit& fit);

// Weighted residual of the head samples under a fit.
double head_cost(const HeadSamples& head, const DampedFit& fit);

// Refines a fit of z[0, k) with the head samples in the same least squares;
// residual is the sum over both (head samples weighted). The fit's poles
// stay as they are in number and order.
DampedFit refine_with_head(const std::complex<double>* z, std::size_t k, const DampedFit& start,
                           const HeadSamples& head, int max_iterations);

// Energy of c exp(l m) over m in [0, k).
double component_energy(std::complex<double> c, std::complex<double> l, std::size_t k);

} // namespace zospectral::detail
