// Solves A x = b for a Hermitian A as Eigen's LDLT does, the same steps and
// the same bits, without the decomposition's L1 norm: a hypot for every
// entry of A, for a condition estimate the fit never asks for.
#pragma once

#include <Eigen/Dense>

namespace zospectral::detail
{

// a: the matrix, its lower triangle read and overwritten with the
// factors.
Eigen::VectorXcd solve_hermitian(Eigen::MatrixXcd& a, const Eigen::VectorXcd& b);

} // namespace zospectral::detail
