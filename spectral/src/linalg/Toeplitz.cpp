#include "linalg/Toeplitz.h"

#include "fft/DoubleFft.h"

#include <ZoSpectral/Fft.h>

#include <algorithm>
#include <complex>
#include <vector>

namespace zospectral::detail
{
namespace
{
// The prediction-error filter of order n - 1 of T / t[0] (Golub and Van
// Loan 4.7.1, Durbin): a_0 = 1 and T a = sigma t[0] e_1; returns sigma.
double prediction_error_filter(const std::vector<double>& t, std::vector<double>& a)
{
    const std::size_t n = t.size();
    a.assign(n, 0.0);
    a[0] = 1;
    if (n == 1)
        return 1;
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i)
        r[i] = t[i] / t[0];
    // y: the Yule-Walker solution of order k, T_k y = -r[1..k].
    std::vector<double> y(n - 1, 0.0), next(n - 1, 0.0);
    y[0] = -r[1];
    double beta = 1, alpha = -r[1];
    for (std::size_t k = 1; k + 1 < n; ++k)
    {
        beta *= 1 - alpha * alpha;
        double dot = 0;
        for (std::size_t i = 0; i < k; ++i)
            dot += r[i + 1] * y[k - 1 - i];
        alpha = (-r[k + 1] - dot) / beta;
        for (std::size_t i = 0; i < k; ++i)
            next[i] = y[i] + alpha * y[k - 1 - i];
        // Nothing past order k is read before it is written.
        std::swap(y, next);
        y[k] = alpha;
    }
    double sigma = 1;
    for (std::size_t j = 0; j + 1 < n; ++j)
    {
        a[j + 1] = y[j];
        sigma += r[j + 1] * y[j];
    }
    return sigma;
}
} // namespace

struct ToeplitzInverse::Transforms
{
    // No wrap-around for products of two n-vectors.
    explicit Transforms(std::size_t n) : fft(good_fft_size(2 * n)) {}
    DoubleFft fft;
    DoubleSpectrum a, b;
};

ToeplitzInverse::ToeplitzInverse(const std::vector<double>& t) : n_(t.size())
{
    if (n_ == 0 || !(t[0] > 0))
        return;
    std::vector<double> a;
    const double sigma = prediction_error_filter(t, a);
    scale_ = 1.0 / (sigma * t[0]);
    std::vector<double> b(n_, 0.0);
    std::reverse_copy(a.begin() + 1, a.end(), b.begin() + 1);
    transforms_ = std::make_unique<Transforms>(n_);
    transforms_->a = transforms_->fft.forward(a);
    transforms_->b = transforms_->fft.forward(b);
}

ToeplitzInverse::~ToeplitzInverse() = default;

std::vector<double> ToeplitzInverse::solve(const std::vector<double>& rhs) const
{
    if (scale_ == 0 || rhs.size() != n_)
        return std::vector<double>(rhs.size(), 0.0);
    const DoubleFft& fft = transforms_->fft;
    const DoubleSpectrum& a = transforms_->a;
    const DoubleSpectrum& b = transforms_->b;
    // L' = J L J (J reverses), so L L' v = L J (L (J v)).
    std::vector<double> reversed(rhs.rbegin(), rhs.rend());
    const DoubleSpectrum spectrum = fft.forward(std::move(reversed));
    DoubleSpectrum with_a(spectrum.size()), with_b(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
    {
        with_a[k] = spectrum[k] * a[k];
        with_b[k] = spectrum[k] * b[k];
    }
    std::vector<double> half_a = fft.inverse(with_a, n_), half_b = fft.inverse(with_b, n_);
    std::reverse(half_a.begin(), half_a.end());
    std::reverse(half_b.begin(), half_b.end());
    const DoubleSpectrum back_a = fft.forward(std::move(half_a)),
                         back_b = fft.forward(std::move(half_b));
    DoubleSpectrum both(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        both[k] = back_a[k] * a[k] - back_b[k] * b[k];
    std::vector<double> x = fft.inverse(both, n_);
    for (double& v : x)
        v *= scale_;
    return x;
}
} // namespace zospectral::detail
