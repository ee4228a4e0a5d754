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
//    (BandModes.cpp). A band that is an exact sum of more modes than that
//    holds is fitted from 200 rows, and its modes are kept by the rules
//    below that remove a recording's satellites. Subspace estimation resolves pairs a fraction of a
//    hertz apart that no FFT peak can, and decays far longer than the file.
// 5. Levenberg-Marquardt refines every pole and amplitude of the band
//    (maximum likelihood in white noise), which removes ESPRIT's bias at low
//    SNR and for overlapping modes; its normal equations come in closed
//    form, so an iteration is one pass over the band (DampedFit.cpp).
//    Where the decay is exactly the modes found, each band is refitted
//    with its first samples too, whose filter reaches before the decay
//    (HeadFit.cpp): a broad mode has most of its energy there.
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

#include "ZoSpectral/Onset.h"
#include "bands/BandModes.h"
#include "bands/BandSplit.h"
#include "bands/HeadFit.h"
#include "select/ModeSelection.h"
#include "select/PeakModes.h"
#include "select/SpectralPeaks.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

// Sub-bands whose core holds a bin clearly above the noise floor and not
// hopelessly below the loudest bin: their centre bins.
std::vector<long> pick_bands(const detail::SubbandSplitter& split, double noise, double fmin,
                             double fmax, double range_db)
{
    const detail::BandPlan& plan = split.plan();
    const double hz = split.bin_hz();
    double loudest = 0;
    for (std::size_t k = std::size_t(fmin / hz);
         k <= std::min(split.half_bins() - 1, std::size_t(fmax / hz)); ++k)
    {
        loudest = std::max(loudest, double(std::norm(split.bin(long(k)))));
    }
    const double bin_threshold = std::max(16.0 * noise * double(split.length()),
                                          loudest * std::pow(10.0, -(range_db + 60.0) / 10.0));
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
    return centres;
}

// Each band fitted on its own, through the settings' parallel_for; the
// outcomes stay in band order whichever thread fitted which band.
std::vector<detail::BandOutcome> fit_bands(const detail::SubbandSplitter& split,
                                           const std::vector<long>& centres,
                                           const detail::BandLimits& limits,
                                           const ModalSettings& settings,
                                           const std::function<void(double)>& progress)
{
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
    return bands;
}

// The bands' own floor, median over the bands that were analysed; the
// whole decay's spectrum gives it where none was.
double noise_floor_db(const std::vector<detail::BandOutcome>& bands, double noise)
{
    std::vector<double> band_noise;
    for (const detail::BandOutcome& band : bands)
    {
        if (band.white_noise > 0)
        {
            band_noise.push_back(band.white_noise);
        }
    }
    if (band_noise.empty())
    {
        return noise > 0 ? 10.0 * std::log10(noise) : -400;
    }
    std::nth_element(band_noise.begin(), band_noise.begin() + std::ptrdiff_t(band_noise.size() / 2),
                     band_noise.end());
    return 10.0 * std::log10(band_noise[band_noise.size() / 2]);
}

void check_input(const float* x, std::size_t n, double fs)
{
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
    check_input(x, n, fs);
    const auto progress = [&](double done)
    {
        if (settings.progress)
        {
            settings.progress(done);
        }
    };
    ModalResult result;
    result.onset = settings.segment ? std::min(settings.segment->onset, n) : find_onset(x, n, fs);
    result.fit_start = settings.segment ? std::min(settings.segment->fit_start, n)
                                        : find_decay_start(x, n, fs, result.onset);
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

    const std::vector<long> centres = pick_bands(split, noise, fmin, fmax, settings.range_db);
    // T60 = ln(1000) / (pi bw): a shorter ring is the attack's, which the
    // exciter carries, not a mode's.
    const double max_bw =
        settings.min_ring_s > 0 ? zounits::bandwidth_from_t60(settings.min_ring_s) : 1e300;
    const detail::PowerProfile profile(split);
    const detail::BandLimits limits{noise, max_bw, fmin, fmax, &profile, settings.exciter_s};
    std::vector<detail::BandOutcome> bands = fit_bands(split, centres, limits, settings, progress);
    if (detail::refit_heads(split, bands, settings.parallel_for))
    {
        result.first_fitted = result.fit_start;
    }
    result.noise_floor_db = noise_floor_db(bands, noise);

    // The recording's strong peaks, as a listener reads them: a mode that
    // stands for one is kept, and one is added where none does.
    const detail::LongSpectrum heard = detail::spectral_peaks(x, n, fs, fmin, fmax);
    for (const detail::SpectralPeak& p : heard.peaks)
        result.heard.push_back({p.freq_hz, p.db});
    const detail::SelectionLimits selection{settings, noise, max_bw, &profile, &heard, n};
    result.modes = detail::select_modes(bands, split, selection, result.dropped);
    detail::PeakModeLimits peaks;
    peaks.sample_rate = fs;
    peaks.fmin_hz = fmin;
    peaks.fmax_hz = fmax;
    peaks.fit_start = result.fit_start;
    peaks.max_modes = settings.max_modes;
    peaks.range_db = settings.range_db;
    peaks.exciter_s = settings.exciter_s;
    peaks.spectrum = &heard;
    std::size_t added = 0;
    result.modes = detail::add_peak_modes(x, n, std::move(result.modes), peaks, added);
    result.dropped.push_back({"at spectral peaks without a mode", 0, added});
    progress(1.0);
    return result;
}

} // namespace zospectral
