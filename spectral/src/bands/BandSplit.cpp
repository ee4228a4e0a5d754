#include "bands/BandSplit.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;
// Target band rate: bands of 1000 Hz with a 333 Hz core at 48 kHz.
const double kBandRateHz = 1000.0;
// Stop-band attenuation of the band filter, dB.
const double kStopDb = 100.0;

double bessel_i0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k)
    {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
    }
    return sum;
}

bool five_smooth(std::size_t m)
{
    for (std::size_t p : {2u, 3u, 5u})
    {
        while (m % p == 0)
        {
            m /= p;
        }
    }
    return m == 1;
}

// Even, 5-smooth decimation nearest the target band rate, so that M * D is
// an FFT size kissfft handles fast.
std::size_t choose_decimation(double sample_rate)
{
    const double ideal = std::max(2.0, sample_rate / kBandRateHz);
    std::size_t best = 2;
    for (std::size_t d = 2; d <= std::size_t(ideal * 1.5) + 2; d += 2)
    {
        if (five_smooth(d) && std::abs(double(d) - ideal) < std::abs(double(best) - ideal))
        {
            best = d;
        }
    }
    return best;
}
} // namespace

BandPlan make_band_plan(double sample_rate, std::size_t length)
{
    BandPlan p;
    p.sample_rate = sample_rate;
    p.decimation = choose_decimation(sample_rate);
    p.band_rate = sample_rate / double(p.decimation);
    p.core_hz = p.band_rate / 3.0;
    // Pass the core flat and stop at the band's edge, so that the bins a
    // band leaves out (and would fold back) hold nothing.
    const double pass = p.core_hz / 2.0;
    const double stop = p.band_rate / 2.0;
    const double cutoff = (pass + stop) / 2.0;
    const double transition = 2.0 * kPi * (stop - pass) / sample_rate;
    const double beta = 0.1102 * (kStopDb - 8.7);
    p.half_taps = std::size_t(std::ceil((kStopDb - 8.0) / (2.285 * transition) / 2.0));
    const double h_len = double(p.half_taps);
    p.taps.resize(p.half_taps + 1);
    double sum = 0;
    for (std::size_t k = 0; k <= p.half_taps; ++k)
    {
        const double t = 2.0 * cutoff / sample_rate * double(k);
        const double sinc = k == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
        const double u = double(k) / (h_len + 1.0);
        const double w = bessel_i0(beta * std::sqrt(1.0 - u * u)) / bessel_i0(beta);
        p.taps[k] = sinc * w;
        sum += (k == 0 ? 1.0 : 2.0) * p.taps[k];
    }
    for (double& h : p.taps)
    {
        h /= sum;
    }
    p.band_size = good_fft_size((length + 2 * p.half_taps + p.decimation - 1) / p.decimation);
    p.fft_size = p.band_size * p.decimation;

    // The FIR's DFT at bins 0..M/2 by a rotation per bin rather than a
    // cosine per tap.
    p.response.resize(p.band_size / 2 + 1);
    for (std::size_t j = 0; j < p.response.size(); ++j)
    {
        const double w = 2.0 * kPi * double(j) / double(p.fft_size);
        const double c1 = std::cos(w), s1 = std::sin(w);
        double c = 1, s = 0, acc = p.taps[0];
        for (std::size_t k = 1; k <= p.half_taps; ++k)
        {
            const double cn = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = cn;
            acc += 2.0 * p.taps[k] * c;
        }
        p.response[j] = acc;
    }
    return p;
}

SubbandSplitter::SubbandSplitter(const BandPlan& plan, const float* segment, std::size_t length)
    : plan_(plan), length_(length), inverse_(plan.band_size)
{
    if (length + 2 * plan.half_taps > plan.fft_size)
    {
        throw std::logic_error("SubbandSplitter: the plan is for a shorter segment");
    }
    // The segment sits at the start; the FIR's left half wraps into the
    // zeros at the end, its right half runs into the zeros after the segment.
    std::vector<float> padded(plan.fft_size, 0.0f);
    std::copy(segment, segment + length, padded.begin());
    spectrum_.resize(plan.fft_size / 2 + 1);
    RealFft(plan.fft_size).forward(padded.data(), spectrum_.data());
}

std::complex<float> SubbandSplitter::bin(long k) const
{
    const long n = long(plan_.fft_size);
    k %= n;
    if (k < 0)
    {
        k += n;
    }
    if (k <= n / 2)
    {
        return spectrum_[std::size_t(k)];
    }
    return std::conj(spectrum_[std::size_t(n - k)]);
}

std::vector<std::complex<double>> SubbandSplitter::band(long centre) const
{
    const long m = long(plan_.band_size);
    std::vector<std::complex<float>> b(plan_.band_size), out(plan_.band_size);
    for (long j = -m / 2; j < m - m / 2; ++j)
    {
        const double h = plan_.response[std::size_t(std::min(std::abs(j), m / 2))];
        b[std::size_t((j + m) % m)] = bin(centre + j) * float(h);
    }
    inverse_.inverse(b.data(), out.data());
    std::vector<std::complex<double>> z(plan_.band_size);
    const double scale = 1.0 / double(plan_.decimation);
    for (std::size_t i = 0; i < z.size(); ++i)
    {
        z[i] = std::complex<double>(out[i]) * scale;
    }
    return z;
}

std::size_t first_valid(const BandPlan& plan)
{
    return (plan.half_taps + plan.decimation - 1) / plan.decimation;
}

std::size_t SubbandSplitter::first_valid() const { return detail::first_valid(plan_); }

std::size_t SubbandSplitter::end_valid() const
{
    // The last sample whose filter span [mD - H, mD + H] ends inside.
    if (length_ < plan_.half_taps + 1)
    {
        return 0;
    }
    return (length_ - 1 - plan_.half_taps) / plan_.decimation + 1;
}

std::complex<double> SubbandSplitter::gain(std::complex<double> p) const
{
    // h[0] + sum over k >= 1 of h[k] (p^k + p^-k).
    std::complex<double> acc = plan_.taps[0], up = 1.0, down = 1.0;
    const std::complex<double> inv = 1.0 / p;
    for (std::size_t k = 1; k <= plan_.half_taps; ++k)
    {
        up *= p;
        down *= inv;
        acc += plan_.taps[k] * (up + down);
    }
    return acc;
}

} // namespace zospectral::detail
