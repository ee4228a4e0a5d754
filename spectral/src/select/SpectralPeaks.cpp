#include "select/SpectralPeaks.h"

#include "ZoSpectral/Fft.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

// Zero-padded four times, the power smoothed by a Hann kernel over one bin
// of the unpadded transform on each side: tames the ripple of noise without
// merging partials.
const std::size_t kPadding = 4;
// Less padding for a long recording, whose bins are fine enough anyway: a
// minute at 96 kHz would otherwise take a transform of 23 million points.
const std::size_t kMostPoints = std::size_t(1) << 23;
const double kProminence = 3.981071705534973; // 6 dB
const double kRange = 1e-6;                   // 60 dB
const double kOverFloor = 100.0;              // 20 dB
const double kFloorPercentile = 0.1;

// The third-octave bands from 100 Hz up that lie below 0.45 fs: centre, edges.
struct ThirdOctave
{
    double centre, lo, hi;
};

std::vector<ThirdOctave> third_octaves(double sample_rate)
{
    std::vector<ThirdOctave> bands;
    for (int k = -10; k <= 12; ++k)
    {
        const double fc = 1000.0 * std::pow(10.0, double(k) / 10.0);
        const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
        if (hi < 0.45 * sample_rate)
        {
            bands.push_back({fc, lo, hi});
        }
    }
    return bands;
}

// |z|^2 without the hypot that std::norm takes for floats.
float power_of(std::complex<float> z) { return z.real() * z.real() + z.imag() * z.imag(); }

std::vector<float> smoothed(const std::vector<std::complex<float>>& spectrum, std::size_t half)
{
    std::vector<double> kernel(2 * half + 1);
    double sum = 0;
    for (std::size_t k = 0; k < kernel.size(); ++k)
    {
        kernel[k] = 0.5 + 0.5 * std::cos(kPi * (double(k) - double(half)) / double(half + 1));
        sum += kernel[k];
    }
    for (double& w : kernel)
    {
        w /= sum;
    }
    const std::size_t size = spectrum.size();
    std::vector<float> raw(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        raw[i] = power_of(spectrum[i]);
    }
    std::vector<float> out(size, 0.0f);
    for (std::size_t i = 0; i < size; ++i)
    {
        const std::size_t from = i - std::min(i, half), to = std::min(size - 1, i + half);
        double s = 0;
        for (std::size_t j = from; j <= to; ++j)
        {
            s += kernel[j + half - i] * double(raw[j]);
        }
        out[i] = float(s);
    }
    return out;
}

// The 10th percentile of p over bins [a, b), read from at most a few
// thousand of them: neighbouring padded bins are alike.
double percentile(const std::vector<float>& p, std::size_t a, std::size_t b)
{
    b = std::min(b, p.size());
    if (b <= a)
    {
        return 0;
    }
    const std::size_t stride = std::max<std::size_t>(1, (b - a) / 4096);
    std::vector<float> v;
    for (std::size_t k = a; k < b; k += stride)
    {
        v.push_back(p[k]);
    }
    const std::size_t at = std::size_t(kFloorPercentile * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
    return v[at];
}

// Whether the local maximum at k stands kProminence over the higher of the
// lowest points between it and the nearest higher bin on each side (or that
// end): each walk stops at that bin or once it has gone far enough down.
bool prominent(const std::vector<float>& p, std::size_t k)
{
    const double top = double(p[k]), enough = top / kProminence;
    const auto side = [&](long step)
    {
        double lowest = top;
        for (long j = long(k) + step; j >= 0 && j < long(p.size()); j += step)
        {
            const double v = double(p[std::size_t(j)]);
            if (v > top)
            {
                break;
            }
            lowest = std::min(lowest, v);
            if (lowest <= enough)
            {
                return true;
            }
        }
        return lowest <= enough;
    };
    return side(-1) && side(1);
}

double db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// Where the level crosses top - 3 dB between bins a (above) and b (below),
// in bins, interpolated on dB.
double crossing(const std::vector<float>& p, std::size_t a, std::size_t b, double top_db)
{
    const double da = db(p[a]), dbb = db(p[b]);
    const double t = da != dbb ? (da - top_db) / (da - dbb) : 0.0;
    return double(a) + t * (double(b) - double(a));
}

double minus3db_width(const std::vector<float>& p, std::size_t i, double bin_hz)
{
    const float half = 0.5f * p[i];
    std::size_t lo = i, hi = i;
    while (lo > 0 && p[lo] > half)
    {
        --lo;
    }
    while (hi + 1 < p.size() && p[hi] > half)
    {
        ++hi;
    }
    const double top = db(p[i]) - 3.0;
    const double fl = lo < i ? crossing(p, lo + 1, lo, top) : double(lo);
    const double fh = hi > i ? crossing(p, hi - 1, hi, top) : double(hi);
    return (fh - fl) * bin_hz;
}
} // namespace

double LongSpectrum::level_near(double freq_hz, double hz) const
{
    if (power.empty() || !(bin_hz > 0))
    {
        return -1e300;
    }
    const double last = double(power.size() - 1);
    const std::size_t lo = std::size_t(std::clamp(std::floor((freq_hz - hz) / bin_hz), 0.0, last));
    const std::size_t hi = std::size_t(std::clamp(std::ceil((freq_hz + hz) / bin_hz), 0.0, last));
    return db(*std::max_element(power.begin() + std::ptrdiff_t(lo),
                                power.begin() + std::ptrdiff_t(hi) + 1) /
              loudest);
}

LongSpectrum spectral_peaks(const float* x, std::size_t n, double sample_rate, double fmin_hz,
                            double fmax_hz)
{
    LongSpectrum out;
    const std::vector<ThirdOctave> bands = third_octaves(sample_rate);
    if (n < 16 || bands.empty())
    {
        return out;
    }
    // The end tapered over its last tenth, so the cut does not ring; the
    // start is the strike's and stays.
    const std::size_t padding = std::clamp<std::size_t>(kMostPoints / n, 1, kPadding);
    const std::size_t size = good_fft_size(padding * n);
    std::vector<float> frame(size, 0.0f);
    const std::size_t tail = std::max<std::size_t>(1, n / 10);
    std::copy(x, x + n - tail, frame.begin());
    for (std::size_t j = 0; j < tail; ++j)
    {
        const double w =
            tail > 1 ? 0.5 * (1.0 + std::cos(kPi * double(j) / double(tail - 1))) : 1.0;
        frame[n - tail + j] = float(double(x[n - tail + j]) * w);
    }
    const RealFft fft(size);
    std::vector<std::complex<float>> spectrum(fft.bins());
    fft.forward(frame.data(), spectrum.data());
    frame = std::vector<float>();
    out.bin_hz = sample_rate / double(size);
    out.length = n;
    out.power = smoothed(spectrum, padding);
    const std::vector<float>& p = out.power;
    out.loudest = *std::max_element(p.begin(), p.end());
    if (!(out.loudest > 0))
    {
        return out;
    }
    const double hz = out.bin_hz;
    // A peak must stand over its third-octave band's floor and within the
    // range of the loudest bin.
    std::vector<std::size_t> band_end;
    std::vector<double> band_floor;
    for (const ThirdOctave& b : bands)
    {
        band_end.push_back(std::size_t(std::ceil(b.hi / hz)));
        band_floor.push_back(
            std::max(kOverFloor * percentile(p, std::size_t(std::ceil(b.centre / 2 / hz)),
                                             std::size_t(std::ceil(b.centre * 2 / hz))),
                     kRange * out.loudest));
    }
    const std::size_t first =
        std::max<std::size_t>(1, std::size_t(std::ceil(bands.front().lo / hz)));
    const std::size_t end = std::min(p.size() - 1, band_end.back());
    std::size_t band = 0;
    for (std::size_t k = first; k < end; ++k)
    {
        while (band_end[band] <= k)
        {
            ++band;
        }
        const double f = double(k) * hz;
        if (!(p[k] > p[k - 1] && p[k] > p[k + 1]) || p[k] < band_floor[band] || f < fmin_hz ||
            f > fmax_hz || !prominent(p, k))
        {
            continue;
        }
        SpectralPeak peak;
        const double a = db(p[k - 1]), b = db(p[k]), c = db(p[k + 1]);
        const double d = a - 2.0 * b + c;
        peak.freq_hz = (double(k) + (d < 0 ? 0.5 * (a - c) / d : 0.0)) * hz;
        peak.db = db(p[k] / out.loudest);
        std::size_t top = k;
        for (std::size_t j = k - std::min<std::size_t>(k, 2); j <= std::min(k + 2, p.size() - 1);
             ++j)
        {
            top = power_of(spectrum[j]) > power_of(spectrum[top]) ? j : top;
        }
        peak.value = std::complex<double>(spectrum[top]);
        peak.width_hz = minus3db_width(p, k, hz);
        out.peaks.push_back(peak);
    }
    std::sort(out.peaks.begin(), out.peaks.end(),
              [](const SpectralPeak& a, const SpectralPeak& b) { return a.db > b.db; });
    return out;
}

} // namespace zospectral::detail
