#include "linalg/HermitianSolve.h"

#include <cmath>
#include <limits>

namespace zospectral::detail
{

// LDLT<MatrixXcd>::compute and solve, but for the L1 norm.
Eigen::VectorXcd solve_hermitian(Eigen::MatrixXcd& a, const Eigen::VectorXcd& b)
{
    Eigen::Transpositions<Eigen::Dynamic, Eigen::Dynamic> transpositions(a.rows());
    Eigen::VectorXcd temporary(a.rows());
    Eigen::internal::SignMatrix sign = Eigen::internal::ZeroSign;
    // A factorisation with a zero pivot still solves, as LDLT's does.
    Eigen::internal::ldlt_inplace<Eigen::Lower>::unblocked(a, transpositions, temporary, sign);
    const Eigen::MatrixXcd& m = a;
    Eigen::VectorXcd x = transpositions * b;
    m.triangularView<Eigen::UnitLower>().solveInPlace(x);
    // The pseudo-inverse of D, as LDLT's.
    const Eigen::Diagonal<const Eigen::MatrixXcd>::RealReturnType d(m.diagonal());
    const double tolerance = (std::numeric_limits<double>::min)();
    for (Eigen::Index i = 0; i < d.size(); ++i)
    {
        if (std::abs(d(i)) > tolerance)
            x.row(i) /= d(i);
        else
            x.row(i).setZero();
    }
    m.adjoint().triangularView<Eigen::UnitUpper>().solveInPlace(x);
    x = transpositions.transpose() * x;
    return x;
}

} // namespace zospectral::detail
