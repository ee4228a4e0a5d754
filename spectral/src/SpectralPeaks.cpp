/*
 * Picks the lines out of a recording's spectrum: the whole recording goes through one padded
 * transform, is smoothed in power and turned into decibels, and a local maximum counts as a peak
 * when it stands out from its surroundings and over a floor set per third octave. Prominence comes
 * from one stack pass run twice, over the spectrum and over its reverse. The result holds levels
 * relative to the loudest smoothed bin, and level_near reads them on that scale.
 */
#include "SpectralPeaks.h"

#include "ZoSpectral/Fft.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

const std::size_t kPadding = 4;
// Hann kernel over 11 padded bins (about 2.5 bins of the unpadded
// transform): tames the ripple of noise without merging partials.
const int kSmoothHalf = 5;
const double kProminenceDb = 6.0;
const double kRangeDb = 60.0;
const double kOverFloorDb = 20.0;
const double kFloorPercentile = 0.1;

// The third-octave bands from 100 Hz up that lie below 0.45 fs: centre, edges.
struct ThirdOctave
{
    double centre, lo, hi;
};

// Neighbouring edges overlap by a hair, since 2^(1/3) is slightly more than 10^(1/10), so no gap
// opens between bands. At a 16 kHz rate the limit is 7200 Hz: the band at 6310 Hz ends at 7082 Hz
// and stays, the next one goes.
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

// Smooths power, not decibels. Neighbours past either end count as zero while the divisor stays
// the full kernel sum, so in a flat spectrum the first and last bins read about 2 dB low.
std::vector<double> smoothed_db(const std::vector<double>& power)
{
    double kernel[2 * kSmoothHalf + 1];
    double sum = 0;
    for (int k = 0; k <= 2 * kSmoothHalf; ++k)
    {
        kernel[k] = 0.5 - 0.5 * std::cos(kPi * double(k) / double(kSmoothHalf));
        sum += kernel[k];
    }
    const long size = long(power.size());
    std::vector<double> db(power.size());
    for (long i = 0; i < size; ++i)
    {
        double s = 0;
        for (long k = -kSmoothHalf; k <= kSmoothHalf; ++k)
        {
            const long j = i + k;
            if (j >= 0 && j < size)
            {
                s += kernel[k + kSmoothHalf] * power[std::size_t(j)];
            }
        }
        // The limit turns silence into -300 dB instead of minus infinity, which keeps later
        // differences finite.
        db[std::size_t(i)] = 10.0 * std::log10(std::max(s / sum, 1e-30));
    }
    return db;
}

// The 10th percentile of db over bins [a, b), read from at most a few
// thousand of them: neighbouring padded bins are alike.
double percentile(const std::vector<double>& db, std::size_t a, std::size_t b)
{
    b = std::min(b, db.size());
    if (b <= a)
    {
        // Minus infinity lets the caller's other limit, the one under the loudest bin, decide.
        return -std::numeric_limits<double>::infinity();
    }
    const std::size_t stride = std::max<std::size_t>(1, (b - a) / 4096);
    std::vector<double> v;
    for (std::size_t k = a; k < b; k += stride)
    {
        v.push_back(db[k]);
    }
    const std::size_t at = std::size_t(kFloorPercentile * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
    return v[at];
}

// The lowest point between each sample and the nearest higher one before it
// (or the start), from one pass with a stack of ever higher samples, each
// holding the lowest point between it and the next one up the stack.
std::vector<double> left_bases(const std::vector<double>& db)
{
    struct Entry
    {
        double value, between;
    };
    const double none = std::numeric_limits<double>::infinity();
    std::vector<double> base(db.size(), none);
    std::vector<Entry> stack;
    double lowest = none;
    for (std::size_t i = 0; i < db.size(); ++i)
    {
        double run = none;
        // Equal samples are popped too, so the search runs on to a strictly higher one. Each
        // sample is popped at most once, which keeps the pass linear.
        while (!stack.empty() && stack.back().value <= db[i])
        {
            run = std::min({run, stack.back().value, stack.back().between});
            stack.pop_back();
        }
        if (stack.empty())
        {
            base[i] = lowest;
        }
        else
        {
            // The popped samples' lowest point passes to the entry that remains, or later samples
            // would miss it. In {5, 1, 3, 0, 4} the 3 leaves a low of 1 with the 5; the 4 then
            // pops 0 and 3 and lowers it to 0.
            stack.back().between = std::min(stack.back().between, run);
            base[i] = stack.back().between;
        }
        stack.push_back({db[i], none});
        lowest = std::min(lowest, db[i]);
    }
    return base;
}

// Needs an inner bin i: each walk then takes at least one step, so lo + 1 and hi - 1 exist.
double minus3db_width(const std::vector<double>& db, std::size_t i, double bin_hz)
{
    const double top = db[i] - 3.0;
    std::size_t lo = i, hi = i;
    while (lo > 0 && db[lo] > top)
    {
        --lo;
    }
    while (hi + 1 < db.size() && db[hi] > top)
    {
        ++hi;
    }
    const double fl =
        db[lo + 1] != db[lo] ? double(lo) + (top - db[lo]) / (db[lo + 1] - db[lo]) : double(lo);
    // With 0, -2 and -6 dB at bins k, k + 1 and k + 2, the crossing lies at k + 2 - 3/4 = k +
    // 1.25.
    const double fh =
        db[hi - 1] != db[hi] ? double(hi) - (top - db[hi]) / (db[hi - 1] - db[hi]) : double(hi);
    return (fh - fl) * bin_hz;
}
} // namespace

// The highest level within hz (not negative) of freq_hz. Frequencies outside the spectrum are
// clamped to its end bins; with no spectrum the result is far below any real level.
double LongSpectrum::level_near(double freq_hz, double hz) const
{
    if (db.empty() || !(bin_hz > 0))
    {
        return -1e300;
    }
    const double last = double(db.size() - 1);
    const std::size_t lo = std::size_t(std::clamp(std::floor((freq_hz - hz) / bin_hz), 0.0, last));
    const std::size_t hi = std::size_t(std::clamp(std::ceil((freq_hz + hz) / bin_hz), 0.0, last));
    return *std::max_element(db.begin() + std::ptrdiff_t(lo), db.begin() + std::ptrdiff_t(hi) + 1);
}

std::vector<double> prominences(const std::vector<double>& db)
{
    std::vector<double> out(db.size(), 0.0);
    if (db.size() < 3)
    {
        return out;
    }
    const std::vector<double> left = left_bases(db);
    std::vector<double> reversed(db.rbegin(), db.rend());
    const std::vector<double> right_reversed = left_bases(reversed);
    for (std::size_t i = 1; i + 1 < db.size(); ++i)
    {
        if (db[i] > db[i - 1] && db[i] > db[i + 1])
        {
            // The higher of the two bases counts: in {5, 1, 3, 0, 4} the 3 has bases 1 and 0 and
            // so a prominence of 2. A flat top is no strict maximum and keeps 0.
            out[i] = db[i] - std::max(left[i], right_reversed[db.size() - 1 - i]);
        }
    }
    return out;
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
    const std::size_t size = good_fft_size(kPadding * n);
    std::vector<float> frame(size, 0.0f);
    const std::size_t tail = std::max<std::size_t>(1, n / 10);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t into = i + tail >= n ? i + tail - n : 0;
        // The weight falls from 1 to 0 over the tail; a tail of one sample would divide by zero
        // and is left whole.
        const double w = i + tail >= n && tail > 1
                             ? 0.5 * (1.0 + std::cos(kPi * double(into) / double(tail - 1)))
                             : 1.0;
        frame[i] = float(double(x[i]) * w);
    }
    const RealFft fft(size);
    std::vector<std::complex<float>> spectrum(fft.bins());
    fft.forward(frame.data(), spectrum.data());
    std::vector<double> power(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
    {
        power[k] = double(std::norm(spectrum[k]));
    }
    const std::vector<double> db = smoothed_db(power);
    out.bin_hz = sample_rate / double(size);
    out.length = n;
    const double hz = out.bin_hz;

    const double loudest = *std::max_element(db.begin(), db.end());
    // Bins outside the bands keep an infinite floor, so nothing below about 89 Hz becomes a peak,
    // whatever fmin_hz allows.
    std::vector<double> floor(db.size(), std::numeric_limits<double>::infinity());
    for (const ThirdOctave& b : bands)
    {
        // The noise level is read over an octave either side of the centre, far wider than the
        // band it serves, so that a few strong lines hardly move it.
        const double level = percentile(db, std::size_t(std::ceil(b.centre / 2 / hz)),
                                        std::size_t(std::ceil(b.centre * 2 / hz))) +
                             kOverFloorDb;
        for (std::size_t k = std::size_t(std::ceil(b.lo / hz));
             k < std::min(db.size(), std::size_t(std::ceil(b.hi / hz))); ++k)
        {
            // With the loudest bin at 0 dB, a percentile of -70 gives a floor of -50, and one of
            // -90 gives -60.
            floor[k] = std::max(level, loudest - kRangeDb);
        }
    }
    const std::vector<double> prominence = prominences(db);
    for (std::size_t k = 1; k + 1 < db.size(); ++k)
    {
        const double f = double(k) * hz;
        if (prominence[k] < kProminenceDb || db[k] < floor[k] || f < fmin_hz || f > fmax_hz)
        {
            continue;
        }
        SpectralPeak p;
        const double a = db[k - 1], b = db[k], c = db[k + 1];
        const double d = a - 2.0 * b + c;
        // The top of the parabola through three bins: levels -4, 0 and -2 give d = -6 and a shift
        // of 1/6 bin towards the louder neighbour.
        p.freq_hz = (double(k) + (d < 0 ? 0.5 * (a - c) / d : 0.0)) * hz;
        p.db = db[k] - loudest;
        // Smoothing can move the maximum off the strongest raw bin, so the complex value comes
        // from the strongest one within two bins.
        std::size_t top = k;
        for (std::size_t j = k - std::min<std::size_t>(k, 2); j <= std::min(k + 2, db.size() - 1);
             ++j)
        {
            top = power[j] > power[top] ? j : top;
        }
        p.value = std::complex<double>(spectrum[top]);
        p.width_hz = minus3db_width(db, k, hz);
        out.peaks.push_back(p);
    }
    out.db = db;
    for (double& v : out.db)
    {
        v -= loudest;
    }
    std::sort(out.peaks.begin(), out.peaks.end(),
              [](const SpectralPeak& a, const SpectralPeak& b) { return a.db > b.db; });
    return out;
}

} // namespace zospectral::detail
