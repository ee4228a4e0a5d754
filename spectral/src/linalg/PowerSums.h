// The damped fit's matrices in closed form: sums over m in [0, k) of
// powers of conj(q_i) q_j for poles q = exp(l).
#pragma once

#include <Eigen/Dense>

#include <complex>
#include <cstddef>
#include <vector>

namespace zospectral::detail
{

// Whether |1 - w| n < 0.5, where the sums are summed rather than taken in
// closed form: decided from the squared norm where that is plain, from the
// library's hypot, as the test is defined, near the edge (and for numbers
// that are not finite).
bool near_one(std::complex<double> w, double n);

// Both matrices are Hermitian. mirrored fills the upper triangle from the
// lower wherever that gives the entry's own bits (every operation on the
// way treats a number and its conjugate alike but for the sign of a part
// that comes out zero, and numbers that are not finite, which take the
// library's careful paths); otherwise, and without mirrored, each entry
// is summed on its own.

// V^H V, V[m][i] = q_i^m: p x p.
Eigen::MatrixXcd gram_matrix(std::size_t k, const std::vector<std::complex<double>>& log_poles,
                             bool mirrored = true);

// J^H J, J = [V, diag(m) V diag(c)] (derivatives by the amplitudes c_i and
// the log-poles l_i): 2p x 2p.
Eigen::MatrixXcd fit_normal_matrix(std::size_t k,
                                   const std::vector<std::complex<double>>& log_poles,
                                   const std::vector<std::complex<double>>& amplitudes,
                                   bool mirrored = true);

} // namespace zospectral::detail
