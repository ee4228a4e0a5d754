// Exciter design by regularised least squares. The normal equations
//     (H'H + lambda I) e = H'x
// have, but for the recording's end, the Toeplitz matrix of h's
// autocorrelation: solved through its inverse from Durbin's recursion, in
// O(L^2) once and O(L log L) a solve (an L of 2400 at 48 kHz and 50 ms
// rules out a dense O(L^3) solve), then refined against the exact matrix,
// whose products take transforms of about 2L: only H'x, the
// autocorrelation and the exciter played through h need the recording's
// length. Everything runs in double precision: the matrix is ill
// conditioned near 0 Hz and half the rate, and the float FFT's rounding would
// come back amplified there.
#include <ZoSpectral/Exciter.h>
#include <ZoSpectral/Fft.h>

#include "fft/DoubleFft.h"
#include "linalg/Toeplitz.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zospectral
{
namespace
{
using detail::DoubleSpectrum;

// Products with the convolution matrix H (n x L, rows cut at the
// recording's end) through one transform size that leaves no wrap-around.
class ResponseMatrix
{
public:
    ResponseMatrix(const float* h, std::size_t hn, std::size_t n, std::size_t length)
        : n_(n), length_(length), fft_(good_fft_size(n + length)),
          h_(fft_.forward(std::vector<double>(h, h + std::min(hn, n))))
    {
    }

    // (h * e)[0, n)
    std::vector<double> times(const std::vector<double>& e) const
    {
        DoubleSpectrum spectrum = fft_.forward(e);
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] *= h_[k];
        return fft_.inverse(spectrum, n_);
    }

    // (H'y)[k] = sum_t h[t - k] y[t], k < L, for y of n samples.
    std::vector<double> transposed_times(const std::vector<double>& y) const
    {
        DoubleSpectrum spectrum = fft_.forward(std::vector<double>(
            y.begin(), y.begin() + static_cast<std::ptrdiff_t>(std::min(y.size(), n_))));
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] *= std::conj(h_[k]);
        return fft_.inverse(spectrum, length_);
    }

    // h's autocorrelation at lags [0, L): the Toeplitz part of H'H.
    std::vector<double> autocorrelation() const
    {
        DoubleSpectrum power(h_.size());
        for (std::size_t k = 0; k < h_.size(); ++k)
            power[k] = std::norm(h_[k]);
        return fft_.inverse(power, length_);
    }

private:
    std::size_t n_, length_;
    detail::DoubleFft fft_;
    DoubleSpectrum h_;
};

// Products with the normal matrix H'H + lambda I at the exciter's length.
// H'H is the Toeplitz matrix T of h's autocorrelation r but for the rows of
// H cut at the recording's end, which take G'G out of it: G is the L x L
// matrix of h's last L samples, (G v)[t] = sum over i > t of h[n + t - i] v[i].
// T is the corner of a circulant, G v a correlation with the tail and G'w a
// convolution: all three through one transform that leaves no wrap-around.
class NormalMatrix
{
public:
    // r: the autocorrelation at lags [0, L).
    NormalMatrix(const std::vector<double>& r, const float* h, std::size_t hn, std::size_t n,
                 double lambda)
        : length_(r.size()), lambda_(lambda), fft_(good_fft_size(2 * r.size()))
    {
        const std::size_t size = fft_.size();
        std::vector<double> circulant(size, 0.0);
        for (std::size_t k = 0; k < length_; ++k)
            circulant[k] = circulant[(size - k) % size] = r[k];
        toeplitz_ = fft_.forward(std::move(circulant));
        // u[k] = h[n - k], k = 1 .. L: G[t][i] = u[i - t].
        std::vector<double> tail(length_ + 1, 0.0);
        for (std::size_t k = 1; k <= length_ && k <= n; ++k)
            if (n - k < hn)
                tail[k] = h[n - k];
        tail_ = fft_.forward(std::move(tail));
    }

    std::vector<double> times(const std::vector<double>& v) const
    {
        const DoubleSpectrum spectrum = fft_.forward(v);
        DoubleSpectrum cut(spectrum.size());
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            cut[k] = spectrum[k] * std::conj(tail_[k]);
        const DoubleSpectrum back = fft_.forward(fft_.inverse(cut, length_));
        DoubleSpectrum both(spectrum.size());
        for (std::size_t k = 0; k < spectrum.size(); ++k)
            both[k] = spectrum[k] * toeplitz_[k] - back[k] * tail_[k];
        std::vector<double> out = fft_.inverse(both, length_);
        for (std::size_t k = 0; k < length_; ++k)
            out[k] += lambda_ * v[k];
        return out;
    }

private:
    std::size_t length_;
    double lambda_;
    detail::DoubleFft fft_;
    DoubleSpectrum toeplitz_, tail_;
};

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += a[k] * b[k];
    return sum;
}

float peak_of(const std::vector<float>& x)
{
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// The design; without `play`, the exciter alone when no refinement needs
// the residual, which takes two transforms of the recording's length.
Exciter design(const float* x, std::size_t n, const float* h, std::size_t hn,
               const ExciterSettings& settings, bool play)
{
    Exciter out;
    const std::size_t length = std::min(settings.length, n);
    if (length == 0 || hn == 0)
        return out;
    const ResponseMatrix matrix(h, hn, n, length);
    const std::vector<double> recording(x, x + n);
    const std::vector<double> rhs = matrix.transposed_times(recording);
    const std::vector<double> autocorrelation = matrix.autocorrelation();
    const double lambda = settings.regularization * autocorrelation[0];
    std::vector<double> toeplitz = autocorrelation;
    toeplitz[0] += lambda;
    const detail::ToeplitzInverse inverse(toeplitz);
    std::vector<double> e = inverse.solve(rhs);
    if (!play && settings.refinements == 0)
    {
        out.samples.assign(e.begin(), e.end());
        return out;
    }
    const NormalMatrix normal(autocorrelation, h, hn, n, lambda);

    const auto residual = [&](const std::vector<double>& guess)
    {
        std::vector<double> y = matrix.times(guess);
        for (std::size_t t = 0; t < n; ++t)
            y[t] = recording[t] - y[t];
        return y;
    };
    // Conjugate gradients on the exact normal equations, preconditioned by
    // the Toeplitz system, from the Toeplitz solution.
    std::vector<double> rest = residual(e);
    // The objective ||h * e - x||^2 + lambda ||e||^2, which each step
    // lowers by alpha times the product: steps stop once they no longer
    // lower it by a share worth the cost, at once on a real recording, which
    // no model gives back exactly, late on a synthetic one.
    double objective = dot(rest, rest) + lambda * dot(e, e);
    std::vector<double> gradient, step, direction;
    double product = 0;
    if (settings.refinements > 0)
    {
        // H'(x - H e) - lambda e
        gradient = normal.times(e);
        for (std::size_t k = 0; k < length; ++k)
            gradient[k] = rhs[k] - gradient[k];
        step = inverse.solve(gradient);
        direction = step;
        product = dot(gradient, step);
    }
    bool moved = false;
    for (std::size_t i = 0; i < settings.refinements; ++i)
    {
        const std::vector<double> bent = normal.times(direction);
        const double curvature = dot(direction, bent);
        if (!(curvature > 0))
            break;
        const double alpha = product / curvature;
        if (!(alpha * product > settings.tolerance * objective))
            break;
        objective -= alpha * product;
        moved = true;
        for (std::size_t k = 0; k < length; ++k)
        {
            e[k] += alpha * direction[k];
            gradient[k] -= alpha * bent[k];
        }
        step = inverse.solve(gradient);
        const double next = dot(gradient, step);
        for (std::size_t k = 0; k < length; ++k)
            direction[k] = step[k] + next / product * direction[k];
        product = next;
    }
    if (moved)
        rest = residual(e);
    const double total = dot(recording, recording);
    out.residual_db = total > 0 ? 10.0 * std::log10(dot(rest, rest) / total) : 0.0;
    out.samples.assign(e.begin(), e.end());
    out.played.resize(n);
    for (std::size_t t = 0; t < n; ++t)
        out.played[t] = static_cast<float>(recording[t] - rest[t]);
    return out;
}

} // namespace

Exciter design_exciter(const float* x, std::size_t n, const float* h, std::size_t hn,
                       const ExciterSettings& settings)
{
    return design(x, n, h, hn, settings, true);
}

std::vector<float> convolve(const float* a, std::size_t na, const float* b, std::size_t nb,
                            std::size_t n)
{
    if (na == 0 || nb == 0)
        return std::vector<float>(n, 0.0f);
    const ResponseMatrix matrix(a, na, n, std::min(nb, n));
    std::vector<double> out = matrix.times(std::vector<double>(b, b + std::min(nb, n)));
    return std::vector<float>(out.begin(), out.end());
}

namespace
{
// The exciter for the level that puts its peak at peak, from a design at
// start_level_db that peaks at first_peak. The design is linear in the
// response's gain, its regularisation too: raising the modes' gain by k
// lowers the exciter by k, so the first design is scaled rather than made
// again, and played through the response at the level as the caller
// renders it.
LevelledExciter relevel(const float* x, std::size_t n,
                        const std::function<std::vector<float>(double)>& response,
                        const Exciter& first, float first_peak, double start_level_db, double peak)
{
    LevelledExciter out;
    out.level_db = start_level_db - 20.0 * std::log10(first_peak / peak);
    const std::vector<float> h = response(out.level_db);
    const double scale = peak / static_cast<double>(first_peak);
    out.exciter.samples.resize(first.samples.size());
    for (std::size_t k = 0; k < first.samples.size(); ++k)
        out.exciter.samples[k] = static_cast<float>(first.samples[k] * scale);
    if (h.empty())
        return out;
    out.exciter.played =
        convolve(h.data(), h.size(), out.exciter.samples.data(), out.exciter.samples.size(), n);
    double left = 0, total = 0;
    for (std::size_t t = 0; t < n; ++t)
    {
        const double rest = static_cast<double>(x[t]) - out.exciter.played[t];
        left += rest * rest;
        total += static_cast<double>(x[t]) * x[t];
    }
    out.exciter.residual_db = total > 0 ? 10.0 * std::log10(left / total) : 0.0;
    return out;
}
} // namespace

LevelledExciter design_levelled_exciter(const float* x, std::size_t n,
                                        const std::function<std::vector<float>(double)>& response,
                                        double start_level_db, double peak,
                                        const ExciterSettings& settings)
{
    LevelledExciter out;
    out.level_db = start_level_db;
    std::vector<float> h = response(start_level_db);
    // The level is set from the design as it will be played: the
    // refinement against the recording's end moves the peak, by decibels
    // where the model does not hold the sound (a square wave's +15 dB).
    out.exciter = design(x, n, h.data(), h.size(), settings, false);
    const float first_peak = peak_of(out.exciter.samples);
    if (!(first_peak > 0) || !(peak > 0))
    {
        out.exciter = design(x, n, h.data(), h.size(), settings, true);
        return out;
    }
    return relevel(x, n, response, out.exciter, first_peak, start_level_db, peak);
}

LevelledExciter design_levelled_exciter(const float* x, std::size_t n,
                                        const std::function<std::vector<float>(double)>& response,
                                        const Exciter& first, double start_level_db, double peak)
{
    const float first_peak = peak_of(first.samples);
    if (!(first_peak > 0) || !(peak > 0))
        return {first, start_level_db};
    return relevel(x, n, response, first, first_peak, start_level_db, peak);
}
} // namespace zospectral
