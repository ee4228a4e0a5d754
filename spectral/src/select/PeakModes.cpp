#include "select/PeakModes.h"

#include "ZoSpectral/Decay.h"
#include "ZoSpectral/Stft.h"
#include "select/SpectralPeaks.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;

const double kCoverBins = 3.0;
const double kCoverShare = 0.004;
// The short-time frames that follow a peak's decay: about 46 ms, hop 1/4.
const double kFrameSeconds = 0.046;
// A bin whose last third stays within this of its top does not ring down.
const double kRingDownDb = 10.0;
// The decay is read from the bin's top down this far, or to this far over
// its floor (the median of its last tenth), over at least kMinFrames.
const double kDecayReadDb = 30.0;
const double kOverFloorDb = 6.0;
const std::size_t kMinFrames = 4;
// The exciter (length L) gives modes within about 1/L nearly one level: a
// peak that near a mode standing this much over it would ring too loud.
const double kNearExciter = 1.5;
const double kLevelGapDb = 6.0;
// Nor one narrower than a broad mode there whose height, at that mode's
// drive and its own bandwidth, would stand this far over its peak.
const double kNarrowGapDb = 12.0;

std::size_t frame_size(double sample_rate, std::size_t n)
{
    std::size_t size = 64;
    while (double(size) * std::sqrt(2.0) < kFrameSeconds * sample_rate)
    {
        size *= 2;
    }
    std::size_t most = 64;
    while (2 * most <= std::max<std::size_t>(64, n / 4))
    {
        most *= 2;
    }
    return std::min(size, most);
}

// The decay of the short-time bins around f: bandwidth from the slope of
// their dB track, 0 when it does not ring down (noise), -1 when too short
// to read (the caller falls back on the peak's width).
double track_bandwidth(const Spectrogram& s, std::size_t length, double freq_hz)
{
    const std::size_t k =
        std::min(s.bins - 1, std::size_t(std::max(0.0, std::round(freq_hz / s.bin_hz()))));
    // Only frames wholly inside the signal: a frame cut by its start or
    // end reads low and would fake a decay or a floor.
    const std::size_t half = s.fft_size / 2;
    const std::size_t first = (half + s.hop - 1) / s.hop;
    std::vector<double> track;
    for (std::size_t f = first; f < s.frames && f * s.hop + half <= length; ++f)
    {
        double top = -1e300;
        for (std::size_t j = k - std::min<std::size_t>(k, 1); j <= std::min(k + 1, s.bins - 1); ++j)
        {
            top = std::max(top, double(s.db(f, j)));
        }
        track.push_back(top);
    }
    if (track.size() < 3)
    {
        return -1;
    }
    const std::size_t m = std::size_t(std::max_element(track.begin(), track.end()) - track.begin());
    const std::size_t third = std::max<std::size_t>(1, track.size() / 3);
    if (track[m] - median({track.end() - std::ptrdiff_t(third), track.end()}) < kRingDownDb)
    {
        return 0;
    }
    const std::size_t tenth = std::max<std::size_t>(2, track.size() / 10);
    const double floor = median({track.end() - std::ptrdiff_t(tenth), track.end()}) + kOverFloorDb;
    const double stop = std::max(track[m] - kDecayReadDb, floor);
    std::size_t end = m;
    while (end + 1 < track.size() && track[end + 1] > stop)
    {
        ++end;
    }
    if (end - m + 1 < kMinFrames)
    {
        return -1;
    }
    // Least-squares line of dB over time.
    const double count = double(end - m + 1);
    double st = 0, sy = 0;
    for (std::size_t f = m; f <= end; ++f)
    {
        st += s.frame_time(f);
        sy += track[f];
    }
    double num = 0, den = 0;
    for (std::size_t f = m; f <= end; ++f)
    {
        const double dt = s.frame_time(f) - st / count;
        num += dt * (track[f] - sy / count);
        den += dt * dt;
    }
    const double slope = den > 0 ? num / den : 0.0;
    return slope < 0 ? -slope / zounits::kDbPerSecondPerHz : -1;
}

bool covered(const std::vector<Mode>& modes, double freq_hz, double tolerance_hz)
{
    return std::any_of(modes.begin(), modes.end(),
                       [&](const Mode& m)
                       { return std::abs(m.freq_hz - freq_hz) <= tolerance_hz; });
}

// The exciter's spectrum cannot change much within about 1/L, and the
// effect plays every mode at one gain: a mode that near another gets about
// its drive, and peaks over it by the ratio of their bandwidths. A peak
// that such a mode would overshoot (one under a mode standing well over it,
// a narrow one on a broad mode's hump) would ring far louder than it does.
bool played_too_loud(const std::vector<Mode>& modes, const LongSpectrum& spectrum,
                     const SpectralPeak& p, double bw, double tolerance_hz, double exciter_s)
{
    if (!(exciter_s > 0))
    {
        return false;
    }
    const double near_hz = kNearExciter / exciter_s;
    return std::any_of(
        modes.begin(), modes.end(),
        [&](const Mode& m)
        {
            if (!(std::abs(m.freq_hz - p.freq_hz) < near_hz))
            {
                return false;
            }
            const double over =
                spectrum.level_near(m.freq_hz, std::max(tolerance_hz, 0.5 * m.bw_hz)) - p.db;
            return over > kLevelGapDb ||
                   (bw < m.bw_hz && over + 20.0 * std::log10(m.bw_hz / bw) > kNarrowGapDb);
        });
}

// Its decay: from its bin's track, else from its width less what the
// transform's length gives it; 0 for a bin that does not ring down.
double peak_bandwidth(const Spectrogram& frames, std::size_t length, double sample_rate,
                      const SpectralPeak& p)
{
    const double bw = track_bandwidth(frames, length, p.freq_hz);
    if (bw >= 0)
    {
        return bw;
    }
    const double window = 1.5 * sample_rate / double(length);
    return std::sqrt(std::max(p.width_hz * p.width_hz - window * window, 0.01 * window * window));
}
} // namespace

double peak_cover_hz(double freq_hz, double sample_rate, std::size_t length)
{
    return std::max(kCoverBins * sample_rate / double(std::max<std::size_t>(1, length)),
                    kCoverShare * freq_hz);
}

std::size_t mode_for_peak(const std::vector<Mode>& modes, const std::vector<bool>& kept,
                          double freq_hz, double sample_rate, std::size_t length)
{
    std::size_t nearest = modes.size();
    for (std::size_t i = 0; i < modes.size(); ++i)
        if ((kept.empty() || kept[i]) &&
            (nearest == modes.size() ||
             std::abs(modes[i].freq_hz - freq_hz) < std::abs(modes[nearest].freq_hz - freq_hz)))
            nearest = i;
    if (nearest < modes.size() &&
        std::abs(modes[nearest].freq_hz - freq_hz) > peak_cover_hz(freq_hz, sample_rate, length))
        return modes.size();
    return nearest;
}

std::vector<Mode> add_peak_modes(const float* x, std::size_t n, std::vector<Mode> modes,
                                 const PeakModeLimits& limits, std::size_t& out_added)
{
    out_added = 0;
    // Levels refer to the fitted modes; with none, nothing rings to add to.
    if (modes.empty())
    {
        return modes;
    }
    const double fs = limits.sample_rate;
    const std::size_t length = n;
    LongSpectrum own;
    if (!limits.spectrum)
        own = spectral_peaks(x, length, fs, limits.fmin_hz, limits.fmax_hz);
    const LongSpectrum& spectrum = limits.spectrum ? *limits.spectrum : own;
    double strongest = 0;
    for (const Mode& m : modes)
    {
        strongest = std::max(strongest, m.amplitude);
    }
    const double lowest = strongest * std::pow(10.0, -limits.range_db / 20.0);
    const double since = double(std::min(limits.fit_start, n)) / fs;
    Spectrogram frames;
    std::vector<Mode> added;
    for (std::size_t i = 0; i < std::min(kHeardPeaks, spectrum.peaks.size()); ++i)
    {
        const SpectralPeak& p = spectrum.peaks[i];
        const double tolerance = peak_cover_hz(p.freq_hz, fs, length);
        if (covered(modes, p.freq_hz, tolerance) || covered(added, p.freq_hz, tolerance) ||
            p.db < -limits.range_db || p.freq_hz < limits.fmin_hz || p.freq_hz > limits.fmax_hz)
        {
            continue;
        }
        if (limits.max_modes > 0 && modes.size() + added.size() >= limits.max_modes)
        {
            break;
        }
        if (frames.frames == 0)
        {
            const std::size_t size = frame_size(fs, length);
            frames = stft(x, length, fs, {size, size / 4});
        }
        const double bw = peak_bandwidth(frames, length, fs, p);
        // A bin that does not ring down is noise. One that dies faster than
        // a fitted mode may still get its mode: it is a peak the recording
        // is heard by, and the exciter alone would leave it a dip.
        if (!std::isfinite(bw) || !(bw > 0) ||
            std::any_of(added.begin(), added.end(),
                        [&](const Mode& m)
                        { return std::abs(m.freq_hz - p.freq_hz) <= std::max(bw, m.bw_hz); }))
        {
            continue;
        }
        if (played_too_loud(modes, spectrum, p, bw, tolerance, limits.exciter_s) ||
            played_too_loud(added, spectrum, p, bw, tolerance, limits.exciter_s))
        {
            continue;
        }
        // A damped cosine a e^(-pi bw t) cos(2 pi f t + phase) from the start
        // peaks at a fs / (2 pi bw) in the spectrum, with the phase's angle;
        // both are then carried on to the fit start, which modes refer to.
        // The peak's height is only an estimate of a (a partial that rises
        // after the start, or a broad one that has died by the fit start):
        // it is held within the range of the fitted modes, which the peak
        // itself lies within.
        Mode m;
        m.freq_hz = p.freq_hz;
        m.bw_hz = bw;
        m.amplitude =
            std::clamp(2.0 * kPi * bw * std::abs(p.value) / fs * std::exp(-kPi * bw * since),
                       lowest, strongest);
        m.phase = std::remainder(std::arg(p.value) + 2.0 * kPi * p.freq_hz * since, 2.0 * kPi);
        m.level_db = 20.0 * std::log10(m.amplitude / strongest);
        m.importance = m.amplitude * m.amplitude / m.bw_hz;
        added.push_back(m);
    }
    out_added = added.size();
    modes.insert(modes.end(), added.begin(), added.end());
    std::stable_sort(modes.begin(), modes.end(),
                     [](const Mode& a, const Mode& b) { return a.importance > b.importance; });
    return modes;
}

} // namespace zospectral::detail
