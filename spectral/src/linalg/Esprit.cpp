#include "linalg/Esprit.h"

#include <Eigen/Dense>

#include <algorithm>

namespace zospectral::detail
{

namespace
{
Eigen::MatrixXcd covariance(const std::complex<double>* z, std::size_t k, std::size_t rows)
{
    const Eigen::Index windows = Eigen::Index(k - rows + 1);
    const Eigen::Index r = Eigen::Index(rows);
    // The Hankel matrix of the windows, hankel(m, i) = z[m + i], read in
    // place: its columns are z from i on, one sample apart. The product
    // packs the same values as from a copy.
    const Eigen::Map<const Eigen::MatrixXcd, 0, Eigen::OuterStride<>> hankel(
        z, windows, r, Eigen::OuterStride<>(1));
    Eigen::MatrixXcd cov = Eigen::MatrixXcd::Zero(r, r);
    cov.selfadjointView<Eigen::Lower>().rankUpdate(hankel.adjoint());
    cov /= double(windows);
    return cov;
}
} // namespace

double middle_eigenvalue(const std::complex<double>* z, std::size_t k, std::size_t rows)
{
    if (rows < 4 || k < 2 * rows)
    {
        return -1;
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eig(covariance(z, k, rows),
                                                              Eigen::EigenvaluesOnly);
    if (eig.info() != Eigen::Success)
    {
        return -1;
    }
    return std::max(0.0, eig.eigenvalues()(Eigen::Index(rows - 1 - rows / 2)));
}

EspritResult esprit(const std::complex<double>* z, std::size_t k, std::size_t rows,
                    std::size_t max_order, double white_noise, double threshold)
{
    EspritResult out;
    if (rows < 4 || k < 2 * rows)
    {
        return out;
    }
    const Eigen::Index r = Eigen::Index(rows);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eig(covariance(z, k, rows));
    if (eig.info() != Eigen::Success)
    {
        return out;
    }
    const Eigen::VectorXd& values = eig.eigenvalues(); // ascending
    out.eigenvalues.resize(rows);
    for (Eigen::Index i = 0; i < r; ++i)
    {
        out.eigenvalues[std::size_t(i)] = std::max(0.0, values(r - 1 - i));
    }
    std::size_t order = 0;
    const std::size_t cap = std::min(max_order, rows / 2);
    // 100 dB under the largest is rounding: of a single-precision input, and
    // of a renderer's own recursion, whose error rings with its modes.
    // The band filter leaves its passband's noise at about 0.8 of the white
    // level at the middle rank.
    out.noise = std::min(white_noise, out.eigenvalues[rows / 2] / 0.8);
    const double level = std::max(threshold * out.noise, 1e-10 * out.eigenvalues[0]);
    while (order < cap && out.eigenvalues[order] > level)
    {
        ++order;
    }
    if (order == 0)
    {
        return out;
    }
    const Eigen::MatrixXcd us = eig.eigenvectors().rightCols(Eigen::Index(order));
    const Eigen::MatrixXcd phi =
        us.topRows(r - 1).colPivHouseholderQr().solve(us.bottomRows(r - 1));
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> poles(phi, false);
    if (poles.info() != Eigen::Success)
    {
        return out;
    }
    // The windows are the rows of the Hankel matrix, so the eigenvectors of
    // its H^H H span the conjugated signal vectors: conjugate back.
    for (Eigen::Index i = 0; i < poles.eigenvalues().size(); ++i)
    {
        out.poles.push_back(std::conj(poles.eigenvalues()(i)));
    }
    return out;
}

} // namespace zospectral::detail
