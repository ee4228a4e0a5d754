// Solves with a symmetric positive definite Toeplitz matrix, many times
// over: the exciter's design solves with the same matrix once per
// refinement step.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace zospectral::detail
{
// Durbin's recursion, O(n^2) once, gives the matrix's prediction-error
// filter a (T a = sigma e_1, a_0 = 1); then the Gohberg-Semencul formula
//     T^-1 = (L(a) L(a)' - L(b) L(b)') / sigma,  b = (0, a_n-1, ..., a_1),
// with L(v) the lower triangular Toeplitz matrix of first column v, solves
// in four products with triangular Toeplitz matrices: convolutions, through
// the FFT, in O(n log n) each.
class ToeplitzInverse
{
public:
    // t: the first column. A t[0] that is not positive gives solutions of
    // zeros.
    explicit ToeplitzInverse(const std::vector<double>& t);
    ~ToeplitzInverse();
    ToeplitzInverse(const ToeplitzInverse&) = delete;
    ToeplitzInverse& operator=(const ToeplitzInverse&) = delete;

    // x with T x = b, b of the matrix's size.
    std::vector<double> solve(const std::vector<double>& b) const;

private:
    struct Transforms;
    std::size_t n_ = 0;
    double scale_ = 0; // 1 / (sigma t[0])
    std::unique_ptr<Transforms> transforms_;
};
} // namespace zospectral::detail
