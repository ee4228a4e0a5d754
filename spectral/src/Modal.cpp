// The modal estimator: damped sinusoids of a struck object's free decay.
//
// Method. Sub-band subspace estimation refined by nonlinear least squares
// (details and measurements in docs/analysis.md).
// 1. Find the onset and start after the attack, on the free decay.
// 2. One FFT of the whole decay gives the noise floor and tells which
//    sub-bands hold anything above it; empty bands cost nothing.
// 3. Each band is heterodyned, low-passed by a finite zero-phase FIR and
//    decimated straight from that spectrum (BandSplit.h). Samples whose
//    filter span lies inside the decay are an exact sum of damped
//    exponentials with the signal's own poles, so the band is a small,
//    exactly modelled problem: a few poles at ~1000 samples per second
//    instead of hundreds at the full rate.
// 4. ESPRIT on a covariance of at most 64 rows gives the band's poles; the
//    order is the count of eigenvalues above the band's white-noise level
//    (BandModes.cpp). Subspace estimation resolves pairs a fraction of a
//    hertz apart that no FFT peak can, and decays far longer than the file.
// 5. Levenberg-Marquardt refines every pole and amplitude of the band
//    (maximum likelihood in white noise), which removes ESPRIT's bias at low
//    SNR and for overlapping modes; its normal equations come in closed
//    form, so an iteration is one pass over the band (DampedFit.cpp).
// 6. Only modes that matter are kept: energy well above what noise gives a
//    free component, a likelihood-ratio test for overlapping poles, one mode
//    for a near-double pole, a ring longer than the attack, a peak that
//    stands out of the neighbours' skirts, the band's core, and the range
//    below the strongest. This is what keeps a subspace method from filling
//    real recordings with noise poles.
//    A mode that makes no peak of its own in the decay's spectrum goes
//    when the short exciter that plays the model would carry it instead:
//    a broad one that has died before the exciter ends, or one too near a
//    stronger partial to get a level of its own (BandModes.cpp); the band
//    is refitted without it, so the partial it shaped takes its decay back.
// 7. Across bands, a mode whose line stays well below the stronger modes'
//    spectrum over its whole skirt is dropped (ModeSelection.cpp): on real
//    recordings such modes fit a partial's envelope or a tremolo, and the
//    effect, which plays every mode at one gain, would ring each of them as
//    loud as the strongest partial.
// A plain long-FFT peak picker cannot split beating pairs nor measure a
// decay longer than its window; a full-band ESPRIT needs an SVD of a huge
// Hankel matrix and picks one order for the whole spectrum. Bands keep each
// problem small (fast) and each order local (robust).
#include "ZoSpectral/Modal.h"

#include "BandModes.h"
#include "BandSplit.h"
#include "ModeSelection.h"
#include "OwnPeak.h"
#include "PartialEnvelope.h"
#include "ZoSpectral/Onset.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace zospectral
{
namespace
{
// The noise floor is the median bin up to here: above, a recording made at
// a higher rate holds little but its converter's noise or a resampler's
// silence, which would set the floor of every band far too low.
const double kNoiseTopHz = 24000.0;

double noise_power_per_sample(const detail::SubbandSplitter& split, double fmin, double fmax,
                              std::size_t length)
{
    const double hz = split.bin_hz();
    const std::size_t lo = std::size_t(std::max(1.0, fmin / hz));
    const std::size_t hi =
        std::min(split.half_bins() - 1, std::size_t(std::min(fmax, kNoiseTopHz) / hz));
    if (hi <= lo)
    {
        return 0;
    }
    std::vector<float> p;
    p.reserve(hi - lo);
    for (std::size_t k = lo; k < hi; ++k)
    {
        p.push_back(std::norm(split.bin(long(k))));
    }
    std::nth_element(p.begin(), p.begin() + std::ptrdiff_t(p.size() / 2), p.end());
    // The median of an exponentially distributed power is its mean times ln 2.
    return double(p[p.size() / 2]) / (std::log(2.0) * double(length));
}

// Two neighbouring bands may both report a mode right at their shared
// edge; the band that has it nearer its centre keeps it.
std::vector<detail::BandMode> merge_duplicates(std::vector<detail::BandMode> modes)
{
    std::sort(modes.begin(), modes.end(),
              [](const detail::BandMode& a, const detail::BandMode& b)
              { return a.mode.freq_hz < b.mode.freq_hz; });
    std::vector<detail::BandMode> out;
    for (const detail::BandMode& m : modes)
    {
        if (!out.empty())
        {
            detail::BandMode& prev = out.back();
            const double gap = m.mode.freq_hz - prev.mode.freq_hz;
            if (m.band != prev.band &&
                gap < 0.1 * std::min(prev.mode.bw_hz, m.mode.bw_hz) + 1e-6 * m.mode.freq_hz)
            {
                if (m.core_distance < prev.core_distance)
                {
                    prev = m;
                }
                continue;
            }
        }
        out.push_back(m);
    }
    return out;
}

// A mode must stand out of its neighbours' skirts at its own frequency:
// its spectral peak a / (pi bw) at least kOverSkirts times the sum of the
// others' magnitudes there. This rejects what a precise fit finds under a
// strong mode that is not a mode: the rounding noise of a renderer, or of a
// recording's chain, rings with the mode and looks like wide weak poles.
const double kOverSkirts = 0.05;

std::vector<detail::BandMode> keep_prominent(const std::vector<detail::BandMode>& modes)
{
    std::vector<detail::BandMode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        const Mode& a = modes[i].mode;
        double skirt = 0;
        for (std::size_t j = 0; j < modes.size(); ++j)
        {
            const Mode& b = modes[j].mode;
            if (j != i && modes[j].band == modes[i].band)
                skirt += detail::line_magnitude(b, a.freq_hz);
        }
        if (detail::peak_magnitude(a) >= kOverSkirts * skirt)
        {
            out.push_back(modes[i]);
        }
    }
    return out;
}
} // namespace

std::size_t shortest_decay(double sample_rate)
{
    // ESPRIT's covariance needs three times its rows; 16 rows still resolve
    // the few partials of a woodblock's tenth of a second.
    const detail::BandPlan plan = detail::make_band_plan(sample_rate, 0);
    return 2 * plan.half_taps + 48 * plan.decimation;
}

ModalResult estimate_modes(const float* x, std::size_t n, const ModalSettings& settings)
{
    const double fs = settings.sample_rate;
    if (!(fs > 0) || !std::isfinite(fs))
    {
        throw std::invalid_argument("estimate_modes: the sample rate must be positive");
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        if (!std::isfinite(x[i]))
        {
            throw std::invalid_argument("estimate_modes: the signal holds a non-finite sample");
        }
    }
    auto progress = [&](double done)
    {
        if (settings.progress)
        {
            settings.progress(done);
        }
    };
    ModalResult result;
    result.onset = find_onset(x, n, fs);
    result.fit_start = find_decay_start(x, n, fs, result.onset);
    result.noise_floor_db = -400;
    const std::size_t length = n - std::min(n, result.fit_start);
    const detail::BandPlan plan = detail::make_band_plan(fs, length);
    result.first_fitted = result.fit_start + detail::first_valid(plan) * plan.decimation;
    // Too short for one band sample of exact data beyond the filter span.
    if (result.onset >= n || length < shortest_decay(fs))
    {
        progress(1.0);
        return result;
    }
    const double fmin = std::max(0.0, settings.fmin_hz);
    const double fmax = settings.fmax_hz > 0 ? std::min(settings.fmax_hz, 0.499 * fs) : 0.499 * fs;
    const detail::SubbandSplitter split(plan, x + result.fit_start, length);
    const double noise = noise_power_per_sample(split, fmin, fmax, length);
    result.noise_floor_db = noise > 0 ? 10.0 * std::log10(noise) : -400;

    // Bands whose core holds a bin clearly above the noise floor and not
    // hopelessly below the loudest bin.
    const double hz = split.bin_hz();
    double loudest = 0;
    for (std::size_t k = std::size_t(fmin / hz);
         k <= std::min(split.half_bins() - 1, std::size_t(fmax / hz)); ++k)
    {
        loudest = std::max(loudest, double(std::norm(split.bin(long(k)))));
    }
    const double bin_threshold =
        std::max(16.0 * noise * double(length),
                 loudest * std::pow(10.0, -(settings.range_db + 60.0) / 10.0));
    std::vector<long> centres;
    for (double lo = fmin; lo < fmax; lo += plan.core_hz)
    {
        const long k0 = long(std::floor(lo / hz));
        const long k1 = long(std::ceil((lo + plan.core_hz) / hz));
        double best = 0;
        for (long k = k0; k <= k1; ++k)
        {
            best = std::max(best, double(std::norm(split.bin(k))));
        }
        if (best > bin_threshold)
        {
            centres.push_back(long(std::lround((lo + plan.core_hz / 2.0) / hz)));
        }
    }

    // T60 = ln(1000) / (pi bw): a shorter ring is the attack's, which the
    // exciter carries, not a mode's.
    const double max_bw =
        settings.min_ring_s > 0 ? zounits::bandwidth_from_t60(settings.min_ring_s) : 1e300;
    const detail::PowerProfile profile(split);
    const detail::BandLimits limits{noise, max_bw, fmin, fmax, &profile, settings.exciter_s};
    std::vector<detail::BandOutcome> bands(centres.size());
    std::mutex progress_mutex;
    std::size_t bands_done = 0;
    const auto fit_band = [&](std::size_t b)
    {
        bands[b] = detail::analyse_band(split, b, centres[b], limits);
        const std::lock_guard<std::mutex> lock(progress_mutex);
        progress(double(++bands_done) / double(centres.size() + 1));
    };
    if (settings.parallel_for)
    {
        settings.parallel_for(centres.size(), fit_band);
    }
    else
    {
        for (std::size_t b = 0; b < centres.size(); ++b)
        {
            fit_band(b);
        }
    }
    // In band order, whichever thread fitted which band.
    std::vector<detail::BandMode> found;
    std::vector<double> band_noise;
    for (const detail::BandOutcome& band : bands)
    {
        found.insert(found.end(), band.modes.begin(), band.modes.end());
        if (band.white_noise > 0)
        {
            band_noise.push_back(band.white_noise);
        }
    }
    // The floor is the bands' own, median over the bands that were analysed;
    // the whole decay's spectrum gives it where none was.
    if (!band_noise.empty())
    {
        std::nth_element(band_noise.begin(),
                         band_noise.begin() + std::ptrdiff_t(band_noise.size() / 2),
                         band_noise.end());
        result.noise_floor_db = 10.0 * std::log10(band_noise[band_noise.size() / 2]);
    }
    std::vector<Mode> modes;
    for (const detail::BandMode& m : merge_duplicates(keep_prominent(found)))
    {
        modes.push_back(m.mode);
    }
    if (settings.drop_masked)
    {
        modes = detail::drop_masked(modes, settings.mask_margin_db);
        modes =
            detail::match_envelopes(split, std::move(modes), {noise, settings.exciter_s, max_bw});
    }

    double strongest = 0;
    for (const Mode& m : modes)
    {
        strongest = std::max(strongest, m.amplitude);
    }
    const double floor = strongest * std::pow(10.0, -settings.range_db / 20.0);
    for (const Mode& m : modes)
    {
        if (m.amplitude >= floor && m.amplitude > 0)
        {
            Mode kept = m;
            kept.level_db = 20.0 * std::log10(m.amplitude / strongest);
            kept.importance = m.amplitude * m.amplitude / m.bw_hz;
            result.modes.push_back(kept);
        }
    }
    std::sort(result.modes.begin(), result.modes.end(),
              [](const Mode& a, const Mode& b) { return a.importance > b.importance; });
    // What rings with range_db less energy than the most important mode is
    // not heard beside it either.
    if (!result.modes.empty())
    {
        const double cut =
            result.modes.front().importance * std::pow(10.0, -settings.range_db / 10.0);
        while (result.modes.back().importance < cut)
        {
            result.modes.pop_back();
        }
    }
    if (settings.max_modes > 0 && result.modes.size() > settings.max_modes)
    {
        result.modes.resize(settings.max_modes);
    }
    progress(1.0);
    return result;
}

} // namespace zospectral
