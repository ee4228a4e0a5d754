// A resolved band's fit from several starts: Levenberg-Marquardt from one
// ESPRIT start can settle in a local optimum among a hundred overlapping
// poles, and ESPRIT from a larger covariance starts it elsewhere.
#pragma once

#include "linalg/DampedFit.h"

#include <complex>
#include <cstddef>

namespace zospectral::detail
{

struct StartLimits
{
    std::size_t esprit_samples = 0; // most band samples a covariance looks at
    std::size_t first_rows = 0;     // the first start's covariance
    double noise_eigen = 0;         // white noise's covariance eigenvalue
    double order_threshold = 0;     // eigenvalues this far over it count
    int iterations = 0;             // of each start's refinement
    double pole_cost = 0;           // noise powers a pole must earn
};

// The fit, among `fit` (the first start's, refined) and those from larger
// covariances, with the lowest residual once each pole is charged
// pole_cost noise powers; the noise power is the lowest per degree of
// freedom that any start left.
DampedFit lowest_of_starts(const std::complex<double>* data, std::size_t k, DampedFit fit,
                           const StartLimits& limits);

} // namespace zospectral::detail
