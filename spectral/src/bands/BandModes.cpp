#include "bands/BandModes.h"

#include "bands/CarriedModes.h"
#include "bands/ResolvedStarts.h"
#include "linalg/DampedFit.h"
#include "linalg/Esprit.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

namespace zospectral::detail
{
namespace
{
using zounits::kPi;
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
// Exact sums of damped sinusoids converge in a few iterations; a real
// recording's fit creeps on with ever smaller gains, and the first
// iterations do nearly all of it.
const int kIterations = 16;
const int kTrialIterations = 8;
// Likelihood-ratio bar for a pole that overlaps another: its four
// parameters must lower the residual by this many times the noise power.
const double kSplitThreshold = 30.0;
const double kDegenerateGap = 0.25;
// Refits a band may spend on such pairs.
const int kSplitTrials = 8;
// A band whose 64-row covariance has at least kDenseOrder eigenvalues over
// the noise, its middle one within 50 dB of the largest, is tried with
// kDenseRows rows (up to 100 modes); it holds that many modes when the
// larger covariance's middle eigenvalue falls 30 dB under the smaller's
// (real recordings' bands fall 20 dB at most). The look with 128 rows
// before must show 10 dB of that fall (real bands: 15 dB at most).
const std::size_t kDenseRows = 200;
const double kDenseCliff = 1000.0;
const std::size_t kDenseOrder = 20;
const std::size_t kDenseFirstRows = 128;
// A hundred poles converge more slowly than a few.
const int kDenseIterations = 32;
const double kDenseFirstFall = 10.0;
const double kDenseMid = 1e-5;
// In noise that hides 30 dB of that fall, the larger covariance's middle
// eigenvalue comes down to the band's own noise (within kAtNoise of it)
// instead: a band so holds fewer modes than half its rows, and more than
// the small covariance resolves when that one's middle eigenvalue stood
// kOverNoise (20 dB) over the noise and fell kNoiseCliff (23 dB) to it.
// The overlapping case at 30 dB SNR falls 24 to 31 dB, to 0.9 to 2.9
// times its noise; the tuning recordings' bands whose middle eigenvalue
// stands 20 dB over their noise fall 21 dB at most, and the one of them
// that comes within 4 times it falls 16 dB.
const double kAtNoise = 4.0;
const double kOverNoise = 100.0;
const double kNoiseCliff = 200.0;
// A band standing less than this over the decay's median bin (20 dB) is
// fitted by its own noise.
const double kSwamped = 100.0;

// Power per sample of the white noise that would explain the band core's
// quietest bins: its 20th percentile, which for noise alone is 0.223 times
// the mean (an exponential distribution).
double band_white_noise(const SubbandSplitter& split, long centre_bin)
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

// The mean power of the band's 16-sample block from b.
const std::size_t kBlock = 16;
double block_power(const std::vector<std::complex<double>>& z, std::size_t b)
{
    double s = 0;
    for (std::size_t i = b; i < b + kBlock; ++i)
    {
        s += std::norm(z[i]);
    }
    return s / double(kBlock);
}

// Samples of the band worth fitting: up to where the signal has sunk into
// the noise for good (blocks of 16 samples, two to spare).
std::size_t active_length(const std::vector<std::complex<double>>& z, std::size_t first,
                          std::size_t end, double noise)
{
    std::size_t last = first;
    for (std::size_t b = first; b + kBlock <= end; b += kBlock)
    {
        if (block_power(z, b) > 10.0 * noise)
        {
            last = b + kBlock;
        }
    }
    return std::min(end, last + 2 * kBlock) - first;
}

// The band's own noise power per sample: the quietest tenth of its 16-sample
// blocks (a block's mean of noise alone lies within 2 dB of the noise
// power there). The decay's median bin can lie 20 dB over it: a loud decay
// that starts abruptly spreads its start over the whole spectrum.
double band_noise_floor(const std::vector<std::complex<double>>& z, std::size_t first,
                        std::size_t end)
{
    std::vector<double> power;
    for (std::size_t b = first; b + kBlock <= end; b += kBlock)
    {
        power.push_back(block_power(z, b));
    }
    if (power.empty())
    {
        return 0;
    }
    std::nth_element(power.begin(), power.begin() + std::ptrdiff_t(power.size() / 10), power.end());
    return power[power.size() / 10];
}

// In noise one mode may come out as two overlapping poles. For each pair
// that overlaps (closer than the larger bandwidth), the weaker pole must
// earn its four parameters: dropping it and refitting has to raise the
// residual by kSplitThreshold times the noise power, or it goes.
DampedFit merge_split_poles(const std::complex<double>* data, std::size_t k, DampedFit fit)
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
                const double ei = component_energy(fit.amplitudes[i], li, k);
                const double ej = component_energy(fit.amplitudes[j], lj, k);
                ++trials;
                std::vector<std::complex<double>> fewer = fit.log_poles;
                fewer.erase(fewer.begin() + std::ptrdiff_t(ei < ej ? i : j));
                DampedFit trial = refine_damped(data, k, fewer, kTrialIterations);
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

// The band's samples worth fitting: up to where it has sunk into the noise
// for good. White noise of power s per sample comes out of the filter
// with power s * sum h^2 per band sample. A band whose loudest block stands
// less than kSwamped over the decay's median bin is judged by its own noise
// where that is lower: the median is no noise when a loud, broad sound
// fills most of the spectrum (a cymbal's wash over its quiet low partials,
// which it would leave 32 samples), and elsewhere it keeps a fit off the
// near-silence a rendered note ends in.
std::size_t fit_length(const BandPlan& plan, const std::vector<std::complex<double>>& z,
                       std::size_t first, std::size_t end, double noise_per_sample)
{
    double taps_energy = plan.taps[0] * plan.taps[0];
    for (std::size_t k = 1; k < plan.taps.size(); ++k)
    {
        taps_energy += 2.0 * plan.taps[k] * plan.taps[k];
    }
    double band_noise = noise_per_sample * taps_energy;
    double loudest = 0;
    for (std::size_t b = first; b + kBlock <= end; b += kBlock)
    {
        loudest = std::max(loudest, block_power(z, b));
    }
    if (loudest < kSwamped * band_noise)
    {
        band_noise = std::min(band_noise, band_noise_floor(z, first, end));
    }
    return std::min(kFitSamples,
                    std::max<std::size_t>(32, active_length(z, first, end, band_noise)));
}

// ESPRIT's poles of the band, refined: the order is the count of
// covariance eigenvalues over the band's white noise. own_noise gives the
// band's own noise power per sample (band_noise_floor), asked for only by
// a crowded band.
DampedFit fit_poles(const SubbandSplitter& split, long centre_bin, const std::complex<double>* data,
                    std::size_t k, const std::function<double()>& own_noise,
                    double& out_white_noise, bool& out_resolved)
{
    const double d = double(split.plan().decimation);
    const std::size_t ek = std::min(k, kEspritSamples);
    const std::size_t rows = std::min<std::size_t>(ek / 3, 64);
    // White noise of power s per sample gives covariance eigenvalues of about
    // s / D (the passband's share of the band); the spread over a finite
    // window stays within 1.5 times that.
    const double noise_eigen = band_white_noise(split, centre_bin) / d;
    EspritResult es = esprit(data, ek, rows, rows / 2, noise_eigen, kOrderThreshold);
    // The middle eigenvalue set the noise: the band may hold more components
    // than half the rows. A larger covariance tells: if its middle
    // eigenvalue falls far under the small one's, the band is a finite sum
    // of that many modes (a dense overlapping set); a real partial's
    // envelope, which has no finite order, lowers it only gradually.
    if (es.noise < noise_eigen && es.poles.size() >= kDenseOrder && ek / 2 > rows &&
        es.eigenvalues[rows / 2] > kDenseMid * es.eigenvalues[0])
    {
        const std::size_t dk = std::min(ek, 2 * kDenseRows + 50);
        const std::size_t more = std::min<std::size_t>(dk / 2, kDenseRows);
        // A cheaper look with fewer rows first: a real band's eigenvalues
        // barely fall there, and most bands stop at it.
        const double small = es.eigenvalues[rows / 2];
        const double first = middle_eigenvalue(data, dk, std::min(more, kDenseFirstRows));
        const double mid =
            first >= 0 && first * kDenseFirstFall < small ? middle_eigenvalue(data, dk, more) : -1;
        const double noise = mid >= 0 ? own_noise() : 0.0;
        const bool to_noise =
            mid <= kAtNoise * noise && small > kOverNoise * noise && mid * kNoiseCliff < small;
        if (mid >= 0 && (mid * kDenseCliff < small || to_noise))
        {
            es = esprit(data, dk, more, more / 2, noise_eigen, kOrderThreshold);
            out_resolved = true;
        }
    }
    out_white_noise = es.noise * d;
    std::vector<std::complex<double>> log_poles;
    for (const auto& q : es.poles)
    {
        if (std::abs(q) > 1e-6)
        {
            log_poles.push_back(std::log(q));
        }
    }
    return refine_damped(data, k, log_poles, out_resolved ? kDenseIterations : kIterations);
}

// Drops what the noise could have made and refits, until all stand.
DampedFit drop_noise_poles(const std::complex<double>* data, std::size_t k, DampedFit fit,
                           std::size_t& io_dropped)
{
    for (int round = 0; round < 4 && !fit.log_poles.empty(); ++round)
    {
        const double dof = double(k) - 2.0 * double(fit.log_poles.size());
        const double sigma2 = fit.residual / std::max(1.0, dof);
        std::vector<std::complex<double>> kept;
        for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
        {
            const double e = component_energy(fit.amplitudes[i], fit.log_poles[i], k);
            if (e >= kEnergyThreshold * sigma2)
            {
                kept.push_back(fit.log_poles[i]);
            }
        }
        if (kept.size() == fit.log_poles.size())
        {
            break;
        }
        io_dropped += fit.log_poles.size() - kept.size();
        fit = refine_damped(data, k, kept, kIterations);
    }
    return fit;
}
} // namespace

BandMode BandGeometry::mode(std::complex<double> l, std::complex<double> c) const
{
    const BandPlan& plan = split->plan();
    const double d = double(plan.decimation);
    const double offset = l.imag() * plan.band_rate / (2.0 * kPi);
    const std::complex<double> half =
        c * std::exp(-l * double(first)) / split->gain(std::exp(l / d));
    BandMode m;
    m.mode.freq_hz = centre_hz + offset;
    m.mode.bw_hz = -l.real() * plan.band_rate / kPi;
    m.mode.amplitude = 2.0 * std::abs(half);
    m.mode.phase = std::arg(half);
    m.core_distance = std::abs(offset);
    m.band = band;
    return m;
}

BandOutcome analyse_band(const SubbandSplitter& split, std::size_t band, long centre_bin,
                         const BandLimits& limits)
{
    BandOutcome outcome;
    const BandPlan& plan = split.plan();
    const std::vector<std::complex<double>> z = split.band(centre_bin);
    const std::size_t first = split.first_valid();
    const std::size_t end = split.end_valid();
    if (end <= first + 32)
    {
        return outcome;
    }
    std::size_t k = fit_length(plan, z, first, end, limits.noise_per_sample);
    const std::complex<double>* data = z.data() + first;
    bool resolved = false;
    // The band's own noise, worked out once and only where it is asked for.
    double own_floor = -1;
    const std::function<double()> own_noise = [&]
    {
        if (own_floor < 0)
        {
            own_floor = band_noise_floor(z, first, end);
        }
        return own_floor;
    };
    DampedFit fit = fit_poles(split, centre_bin, data, k, own_noise, outcome.white_noise, resolved);
    if (resolved)
    {
        // An exact sum of modes is fitted for as long as it stands over the
        // band's own noise: its weakest, closest modes need all of it.
        const std::size_t longer =
            std::min(kFitSamples, std::max(k, active_length(z, first, end, own_noise())));
        if (longer > k)
        {
            k = longer;
            fit = fit_poles(split, centre_bin, data, k, own_noise, outcome.white_noise, resolved);
        }
        const StartLimits starts{kEspritSamples,
                                 kDenseRows,
                                 band_white_noise(split, centre_bin) / double(plan.decimation),
                                 kOrderThreshold,
                                 kDenseIterations,
                                 kSplitThreshold};
        fit = lowest_of_starts(data, k, std::move(fit), starts);
    }
    fit = drop_noise_poles(data, k, std::move(fit), outcome.drops.noise);
    std::size_t poles = fit.log_poles.size();
    fit = merge_split_poles(data, k, std::move(fit));
    outcome.drops.split += poles - fit.log_poles.size();
    const BandGeometry geometry{&split, band, double(centre_bin) * split.bin_hz(), first};
    poles = fit.log_poles.size();
    std::vector<bool> needed(fit.log_poles.size(), resolved);
    if (!resolved)
    {
        fit = drop_carried(data, k, std::move(fit), geometry, limits, kIterations, needed);
    }
    outcome.drops.carried += poles - fit.log_poles.size();
    for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
    {
        BandMode m = geometry.mode(fit.log_poles[i], fit.amplitudes[i]);
        m.resolved = needed[i];
        m.pole = i;
        if (m.core_distance > plan.core_hz / 2.0 || m.mode.freq_hz < limits.fmin ||
            m.mode.freq_hz > limits.fmax || !(m.mode.bw_hz > 0) ||
            m.mode.bw_hz > std::min(limits.max_bw, plan.band_rate / 4.0))
        {
            ++outcome.drops.outside;
            continue;
        }
        outcome.modes.push_back(m);
    }
    outcome.fit = std::move(fit);
    outcome.fit_samples = k;
    outcome.samples.assign(z.begin(), z.begin() + std::ptrdiff_t(std::min(z.size(), first + k)));
    outcome.centre_bin = centre_bin;
    return outcome;
}

} // namespace zospectral::detail
