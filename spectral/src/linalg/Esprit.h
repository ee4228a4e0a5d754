// ESPRIT on a short complex signal: the poles of a sum of damped complex
// exponentials from the shift invariance of the signal subspace of a small
// covariance matrix.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

struct EspritResult
{
    std::vector<std::complex<double>> poles;
    std::vector<double> eigenvalues; // of the covariance, largest first
    double noise = 0;                // noise eigenvalue used for the order
};

// Covariance of `rows`-long windows of z[0..k). The order is the number of
// eigenvalues above `threshold` times the noise eigenvalue, at most
// max_order and at most rows / 2 so that the noise keeps a subspace. The
// noise eigenvalue is the lower of `white_noise` (what the caller expects
// from the signal's spectrum) and what the middle eigenvalue shows: with
// fewer than rows / 2 components that one is noise, however dense the
// spectrum's skirts.
// The middle eigenvalue (rank rows / 2, largest first) of the same
// covariance, without its eigenvectors: whether `rows` rows leave a noise
// subspace. Negative when there is no such covariance.
double middle_eigenvalue(const std::complex<double>* z, std::size_t k, std::size_t rows);

EspritResult esprit(const std::complex<double>* z, std::size_t k, std::size_t rows,
                    std::size_t max_order, double white_noise, double threshold);

} // namespace zospectral::detail
