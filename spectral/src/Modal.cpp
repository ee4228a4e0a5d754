// The modal estimator: damped sinusoids of a struck object's free decay.
//
// Method. Sub-band subspace estimation refined by nonlinear least squares.
// 1. Find the onset and start after the attack, on the free decay.
// 2. One FFT of the whole decay gives the noise floor and tells which
//    sub-bands hold anything above it; empty bands cost nothing.
// 3. Each band is heterodyned, low-passed by a finite zero-phase FIR and
//    decimated straight from that spectrum (BandSplit.h). Samples whose
//    filter span lies inside the decay are an exact sum of damped
//    exponentials with the signal's own poles, so the band is a small,
//    exactly modelled problem: a few poles at ~750 samples per second
//    instead of hundreds at the full rate.
// 4. ESPRIT on a covariance of a few dozen rows gives the band's poles; the
//    order is the count of eigenvalues above the noise eigenvalues.
//    Subspace estimation resolves pairs a fraction of a hertz apart that no
//    FFT peak can, and measures decays far longer than the file.
// 5. Levenberg-Marquardt refines every pole and amplitude of the band
//    against all of its samples (maximum likelihood in white noise), which
//    removes ESPRIT's bias at low SNR and for overlapping modes.
// 6. Only modes that matter are kept: a component must carry clearly more
//    energy than the residual noise lets a free component absorb, lie in the
//    band's core and within `range_db` of the strongest; duplicates at band
//    edges merge. This is what keeps a subspace method from filling real
//    recordings with noise poles.
// A plain long-FFT peak picker cannot split beating pairs nor measure a
// decay longer than its window; a full-band ESPRIT needs an SVD of a huge
// Hankel matrix and picks an order for the whole spectrum at once. Bands
// keep each problem small (fast) and each order local (robust).
#include "ZoSpectral/Modal.h"

#include "BandSplit.h"
#include "DampedFit.h"
#include "Esprit.h"
#include "ZoSpectral/Onset.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zospectral
{
namespace
{
const double kPi = 3.14159265358979323846;
// Eigenvalues this far above white noise's count as signal.
const double kOrderThreshold = 2.5;
// A component must hold this many times the residual's per-sample noise
// power; a free component (four parameters) absorbs about four by chance.
const double kEnergyThreshold = 40.0;
// Most decimated samples ESPRIT's covariance looks at; the refinement uses all.
const std::size_t kEspritSamples = 3000;
// Most the refinement looks at: a few seconds pin down the slowest decay
// well enough, and the cost grows with the length.
const std::size_t kFitSamples = 4000;
const int kIterations = 30;
const int kTrialIterations = 10;
// Likelihood-ratio bar for a pole that overlaps another: its four
// parameters must lower the residual by this many times the noise power.
const double kSplitThreshold = 30.0;
const double kDegenerateGap = 0.25;
// Refits a band may spend on such pairs.
const int kSplitTrials = 8;

struct BandMode
{
    Mode mode;
    double core_distance = 0; // from the band centre, Hz
    std::size_t band = 0;
};

double noise_power_per_sample(const detail::BandSplitter& split, double fmin, double fmax,
                              std::size_t length)
{
    const double hz = split.bin_hz();
    const std::size_t lo = std::size_t(std::max(1.0, fmin / hz));
    const std::size_t hi = std::min(split.half_bins() - 1, std::size_t(fmax / hz));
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

// Power per sample of the white noise that would explain the band core's
// quietest bins: its 20th percentile, which for noise alone is 0.223 times
// the mean (an exponential distribution).
double band_white_noise(const detail::BandSplitter& split, long centre_bin)
{
    const long half = long(split.plan().core_hz / 2.0 / split.bin_hz());
    std::vector<float> p;
    for (long k = centre_bin - half; k <= centre_bin + half; ++k)
    {
        p.push_back(std::norm(split.bin(k)));
    }
    std::nth_element(p.begin(), p.begin() + std::ptrdiff_t(p.size() / 5), p.end());
    return double(p[p.size() / 5]) / (0.2231 * double(split.length()));
}

// Samples of the band worth fitting: up to where the signal has sunk into
// the noise for good (blocks of 16 samples, two to spare).
std::size_t active_length(const std::vector<std::complex<double>>& z, std::size_t first,
                          std::size_t end, double noise)
{
    const std::size_t block = 16;
    std::size_t last = first;
    for (std::size_t b = first; b + block <= end; b += block)
    {
        double s = 0;
        for (std::size_t i = b; i < b + block; ++i)
        {
            s += std::norm(z[i]);
        }
        if (s / double(block) > 10.0 * noise)
        {
            last = b + block;
        }
    }
    return std::min(end, last + 2 * block) - first;
}

// In noise one mode may come out as two overlapping poles. For each pair
// that overlaps (closer than the larger bandwidth), the weaker pole must
// earn its four parameters: dropping it and refitting has to raise the
// residual by kSplitThreshold times the noise power, or it goes.
detail::DampedFit merge_split_poles(const std::complex<double>* data, std::size_t k,
                                    detail::DampedFit fit)
{
    int trials = 0;
    for (int round = 0; round < 8 && trials < kSplitTrials; ++round)
    {
        const std::size_t p = fit.log_poles.size();
        const double sigma2 = fit.residual / std::max(1.0, double(k) - 2.0 * double(p));
        bool merged = false;
        for (std::size_t i = 0; i < p && !merged && trials < kSplitTrials; ++i)
        {
            for (std::size_t j = i + 1; j < p && !merged && trials < kSplitTrials; ++j)
            {
                const std::complex<double> li = fit.log_poles[i], lj = fit.log_poles[j];
                const double gap = std::abs(li.imag() - lj.imag());
                if (gap > std::max(-li.real(), -lj.real()))
                {
                    continue;
                }
                const double ei = detail::component_energy(fit.amplitudes[i], li, k);
                const double ej = detail::component_energy(fit.amplitudes[j], lj, k);
                ++trials;
                std::vector<std::complex<double>> fewer = fit.log_poles;
                fewer.erase(fewer.begin() + std::ptrdiff_t(ei < ej ? i : j));
                detail::DampedFit trial = detail::refine_damped(data, k, fewer, kTrialIterations);
                // Poles far closer than their bandwidths are one envelope
                // that is not quite exponential (a recording's), not two
                // modes: the effect would ring both alike and could not
                // make them cancel as the fit does.
                const bool degenerate = gap < kDegenerateGap * std::min(-li.real(), -lj.real());
                if (degenerate || trial.residual - fit.residual < kSplitThreshold * sigma2)
                {
                    fit = std::move(trial);
                    merged = true;
                }
            }
        }
        if (!merged)
        {
            break;
        }
    }
    return fit;
}

std::vector<BandMode> analyse_band(const detail::BandSplitter& split, std::size_t band,
                                   long centre_bin, double noise_per_sample, double max_bw,
                                   double fmin, double fmax, std::size_t fit_start_shift)
{
    const detail::BandPlan& plan = split.plan();
    const double centre_hz = double(centre_bin) * split.bin_hz();
    const std::vector<std::complex<double>> z = split.band(centre_bin);
    const std::size_t first = split.first_valid();
    const std::size_t end = split.end_valid();
    if (end <= first + 32)
    {
        return {};
    }
    // The fit runs until the band has sunk into the noise for good; white
    // noise of power s per sample comes out of the filter with power
    // s * sum h^2 per band sample.
    double taps_energy = plan.taps[0] * plan.taps[0];
    for (std::size_t k = 1; k < plan.taps.size(); ++k)
    {
        taps_energy += 2.0 * plan.taps[k] * plan.taps[k];
    }
    const double band_noise = noise_per_sample * taps_energy;
    const std::size_t k =
        std::min(kFitSamples, std::max<std::size_t>(32, active_length(z, first, end, band_noise)));
    const std::complex<double>* data = z.data() + first;
    const double d = double(plan.decimation);

    const std::size_t ek = std::min(k, kEspritSamples);
    const std::size_t rows = std::min<std::size_t>(ek / 3, 64);
    // White noise of power s per sample gives covariance eigenvalues of about
    // s / D (the passband's share of the band); the spread over a finite
    // window stays within 1.5 times that.
    const double noise_eigen = band_white_noise(split, centre_bin) / d;
    const detail::EspritResult es =
        detail::esprit(data, ek, rows, rows / 2, noise_eigen, kOrderThreshold);
    std::vector<std::complex<double>> log_poles;
    for (const auto& q : es.poles)
    {
        if (std::abs(q) > 1e-6)
        {
            log_poles.push_back(std::log(q));
        }
    }
    detail::DampedFit fit = detail::refine_damped(data, k, log_poles, kIterations);

    // Drop what the noise could have made and refit, until all stand.
    for (int round = 0; round < 4 && !fit.log_poles.empty(); ++round)
    {
        const double dof = double(k) - 2.0 * double(fit.log_poles.size());
        const double sigma2 = fit.residual / std::max(1.0, dof);
        std::vector<std::complex<double>> kept;
        for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
        {
            const double e = detail::component_energy(fit.amplitudes[i], fit.log_poles[i], k);
            if (e >= kEnergyThreshold * sigma2)
            {
                kept.push_back(fit.log_poles[i]);
            }
        }
        if (kept.size() == fit.log_poles.size())
        {
            break;
        }
        fit = detail::refine_damped(data, k, kept, kIterations);
    }

    fit = merge_split_poles(data, k, std::move(fit));

    std::vector<BandMode> out;
    for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
    {
        const std::complex<double> l = fit.log_poles[i];
        const double offset = l.imag() * plan.band_rate / (2.0 * kPi);
        const double freq = centre_hz + offset;
        const double bw = -l.real() * plan.band_rate / kPi;
        if (std::abs(offset) > plan.core_hz / 2.0 || freq < fmin || freq > fmax || !(bw > 0) ||
            bw > std::min(max_bw, plan.band_rate / 4.0))
        {
            continue;
        }
        // Back from band sample `first` to the fit start, and out of the
        // filter: (A/2) e^(i phase) = c exp(-l (first + shift / D)) / gain.
        const std::complex<double> per_sample = std::exp(l / d);
        const std::complex<double> half =
            fit.amplitudes[i] * std::exp(-l * (double(first) + double(fit_start_shift) / d)) /
            split.gain(per_sample);
        BandMode m;
        m.mode.freq_hz = freq;
        m.mode.bw_hz = bw;
        m.mode.amplitude = 2.0 * std::abs(half);
        m.mode.phase = std::arg(half);
        m.core_distance = std::abs(offset);
        m.band = band;
        out.push_back(m);
    }
    return out;
}

// Two neighbouring bands may both report a mode right at their shared
// edge; the band that has it nearer its centre keeps it.
std::vector<BandMode> merge_duplicates(std::vector<BandMode> modes)
{
    std::sort(modes.begin(), modes.end(),
              [](const BandMode& a, const BandMode& b) { return a.mode.freq_hz < b.mode.freq_hz; });
    std::vector<BandMode> out;
    for (const BandMode& m : modes)
    {
        if (!out.empty())
        {
            BandMode& prev = out.back();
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
// its spectral peak a / (pi bw) at least kProminence times the sum of the
// others' magnitudes there. This rejects what a precise fit finds under a
// strong mode that is not a mode: the rounding noise of a renderer, or of a
// recording's chain, rings with the mode and looks like wide weak poles.
const double kProminence = 0.05;

std::vector<BandMode> keep_prominent(const std::vector<BandMode>& modes)
{
    std::vector<BandMode> out;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        const Mode& a = modes[i].mode;
        double skirt = 0;
        for (std::size_t j = 0; j < modes.size(); ++j)
        {
            const Mode& b = modes[j].mode;
            if (j != i && modes[j].band == modes[i].band)
            {
                const std::complex<double> s(kPi * b.bw_hz, 2.0 * kPi * (a.freq_hz - b.freq_hz));
                skirt += b.amplitude / std::abs(s);
            }
        }
        if (a.amplitude / (kPi * a.bw_hz) >= kProminence * skirt)
        {
            out.push_back(modes[i]);
        }
    }
    return out;
}
} // namespace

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
    // Too short for one band sample of exact data beyond the filter span.
    if (result.onset >= n || length < 4 * plan.half_taps + 64 * plan.decimation)
    {
        progress(1.0);
        return result;
    }
    const double fmin = std::max(0.0, settings.fmin_hz);
    const double fmax = settings.fmax_hz > 0 ? std::min(settings.fmax_hz, 0.499 * fs) : 0.499 * fs;
    const detail::BandSplitter split(plan, x + result.fit_start, length);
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
        settings.min_ring_s > 0 ? std::log(1000.0) / (kPi * settings.min_ring_s) : 1e300;
    std::vector<BandMode> found;
    for (std::size_t b = 0; b < centres.size(); ++b)
    {
        const std::vector<BandMode> modes =
            analyse_band(split, b, centres[b], noise, max_bw, fmin, fmax, 0);
        found.insert(found.end(), modes.begin(), modes.end());
        progress(double(b + 1) / double(centres.size() + 1));
    }
    std::vector<Mode> modes;
    for (const BandMode& m : merge_duplicates(keep_prominent(found)))
    {
        modes.push_back(m.mode);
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
