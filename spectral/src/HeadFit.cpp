#include "HeadFit.h"

#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>

namespace zospectral::detail
{
namespace
{
using cd = std::complex<double>;
using zounits::kPi;
// A head whose residual under its band's final fit is more than this many
// times the noise per sample is not the modes alone (a real attack's end, a
// mode no band found).
const double kHeadMisfit = 3.0;
// Nor may fitting the head raise the residual of the band's exact samples
// by more than this many times the noise of the head's samples.
const double kHeadRise = 10.0;
// Give up on the heads when one lies this far from the bands' first fits,
// or from their fits after a round.
const double kHeadHopeless = 1000.0;
const double kHeadStray = 30.0;
const int kHeadIterations = 8;
const int kHeadRounds = 4;
// A pole the band filter passes at this gain or more is the band's to fit
// in its head, even when a neighbour has it in its core.
const double kPassGain = 0.5;

// Segment samples that the head's band samples reach.
std::size_t head_span(const BandPlan& plan, std::size_t count)
{
    return count == 0 ? 0 : (count - 1) * plan.decimation + plan.half_taps + 1;
}

double tap(const BandPlan& plan, long k) { return plan.taps[std::size_t(std::labs(k))]; }

// Inverse noise power of each head sample relative to a whole filter's:
// the filter sees noise only where it sees the segment.
std::vector<double> head_weights(const BandPlan& plan, std::size_t count)
{
    const long h = long(plan.half_taps), d = long(plan.decimation);
    double whole = 0;
    for (long k = -h; k <= h; ++k)
    {
        whole += tap(plan, k) * tap(plan, k);
    }
    std::vector<double> w(count);
    for (std::size_t m = 0; m < count; ++m)
    {
        double part = 0;
        for (long k = -h; k <= std::min(h, long(m) * d); ++k)
        {
            part += tap(plan, k) * tap(plan, k);
        }
        w[m] = whole / part;
    }
    return w;
}

// A band's fit: its poles as modes, and which lie in its core.
struct CoreModes
{
    std::vector<Mode> poles, modes;    // every pole; those in the core
    std::vector<bool> in_core, passed; // in the core; in the filter's pass band
    // The poles whose head this band's fit gives: its core's, and those
    // its filter passes (a neighbour's mode near the core, which the two
    // bands' heads would otherwise each hold fixed for the other).
    std::vector<bool> own;
    std::vector<Mode> own_modes;
};

CoreModes core_modes(const SubbandSplitter& split, const BandOutcome& band, const DampedFit& fit,
                     std::size_t count)
{
    const BandGeometry geometry{&split, 0, double(band.centre_bin) * split.bin_hz(), count};
    CoreModes out;
    for (std::size_t i = 0; i < fit.log_poles.size(); ++i)
    {
        const BandMode m = geometry.mode(fit.log_poles[i], fit.amplitudes[i]);
        out.poles.push_back(m.mode);
        out.in_core.push_back(m.core_distance <= split.plan().core_hz / 2.0);
        const double d = double(split.plan().decimation);
        out.passed.push_back(std::abs(split.gain(std::exp(fit.log_poles[i] / d))) >= kPassGain);
        if (out.in_core.back())
        {
            out.modes.push_back(m.mode);
        }
    }
    return out;
}

// Whether a mode is one of these, within half the larger bandwidth.
bool held(const Mode& pole, const std::vector<Mode>& modes)
{
    for (const Mode& m : modes)
    {
        if (std::abs(pole.freq_hz - m.freq_hz) <
            0.5 * std::max(pole.bw_hz, m.bw_hz) + 1e-6 * m.freq_hz)
        {
            return true;
        }
    }
    return false;
}

void mark_own(CoreModes& core)
{
    core.own.clear();
    core.own_modes.clear();
    for (std::size_t i = 0; i < core.poles.size(); ++i)
    {
        core.own.push_back(core.in_core[i] || core.passed[i]);
        if (core.own[i])
        {
            core.own_modes.push_back(core.poles[i]);
        }
    }
}

// The band's samples that its fits see: the head and the exact ones.
struct BandData
{
    std::vector<cd> z;
    std::size_t count = 0, k = 0;
};

// The band's head under a fit of it: its samples less what the other
// bands' modes and the mirror images of its own put there. Its own poles
// ring into the head through the cut filter; what its other poles fit
// there (modes on the filter's slope, poorly seen through it) comes, with
// every other mode, from the band that has it in its core.
HeadSamples band_head(const SubbandSplitter& split, const BandData& data, long centre_bin,
                      const std::vector<Mode>& all, const std::vector<cd>& everything,
                      const CoreModes& core, const std::vector<double>& weight)
{
    const BandPlan& plan = split.plan();
    // The modes this band's own poles stand for, as the bands that have them
    // in their core see them.
    std::vector<Mode> represented;
    for (const Mode& m : all)
    {
        if (held(m, core.own_modes))
        {
            represented.push_back(m);
        }
    }
    std::vector<cd> others = everything;
    const std::vector<cd> mine = modes_signal(represented, plan.sample_rate, others.size());
    const std::vector<cd> mirrors =
        modes_signal(core.own_modes, plan.sample_rate, others.size(), true);
    for (std::size_t i = 0; i < others.size(); ++i)
    {
        others[i] += mirrors[i] - mine[i];
    }
    const std::vector<cd> leak = head_of_signal(plan, centre_bin, others, data.count);
    HeadSamples head;
    head.weight = weight;
    for (std::size_t m = 0; m < data.count; ++m)
    {
        head.z.push_back(data.z[m] - leak[m]);
    }
    const std::size_t count = data.count;
    const std::vector<bool> own = core.own;
    head.response = [&plan, own, count](std::size_t i, cd l, cd* rho, cd* drho)
    {
        if (own[i])
        {
            head_response(plan, count, l, rho, drho);
        }
        else
        {
            std::fill(rho, rho + count, 0.0);
            std::fill(drho, drho + count, 0.0);
        }
    };
    return head;
}

// The head's residual under a fit, in units of the noise per sample.
double head_misfit(const HeadSamples& head, const DampedFit& fit, const BandData& data,
                   double noise)
{
    return head_cost(head, fit) / (noise * double(data.count));
}

bool usable(const DampedFit& fit)
{
    for (const cd& l : fit.log_poles)
    {
        if (!(l.real() < 0 && std::abs(l.imag()) < kPi))
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<cd> modes_signal(const std::vector<Mode>& modes, double sample_rate, std::size_t length,
                             bool mirror_only)
{
    std::vector<cd> x(length, 0.0);
    for (const Mode& m : modes)
    {
        const cd step = std::exp(cd(-kPi * m.bw_hz, 2.0 * kPi * m.freq_hz) / sample_rate);
        cd v = 0.5 * std::polar(m.amplitude, m.phase);
        for (cd& s : x)
        {
            s += mirror_only ? std::conj(v) : 2.0 * v.real();
            v *= step;
        }
    }
    return x;
}

std::vector<cd> head_of_signal(const BandPlan& plan, long centre_bin, const std::vector<cd>& x,
                               std::size_t count)
{
    const long h = long(plan.half_taps), d = long(plan.decimation);
    const double w = -2.0 * kPi * double(centre_bin) / double(plan.fft_size);
    std::vector<cd> base(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        base[n] = x[n] * std::polar(1.0, w * double(n));
    }
    std::vector<cd> out(count);
    for (std::size_t m = 0; m < count; ++m)
    {
        const long at = long(m) * d;
        cd acc = 0;
        for (long n = std::max(0L, at - h); n <= std::min(at + h, long(x.size()) - 1); ++n)
        {
            acc += tap(plan, at - n) * base[std::size_t(n)];
        }
        out[m] = acc;
    }
    return out;
}

void head_response(const BandPlan& plan, std::size_t count, cd log_pole, cd* rho, cd* drho)
{
    // Taps k from -H up, each h[k] r^-k, summed; G_m stops at k = m D.
    const long h = long(plan.half_taps), d = long(plan.decimation);
    const cd inverse = std::exp(-log_pole / double(d));
    cd power = std::exp(log_pole * (double(h) / double(d)));
    cd sum = 0, dsum = 0;
    std::vector<cd> part(count), dpart(count);
    std::size_t m = 0;
    for (long k = -h; k <= h; ++k)
    {
        const cd t = tap(plan, k) * power;
        sum += t;
        dsum += (-double(k) / double(d)) * t;
        power *= inverse;
        if (m < count && k == long(m) * d)
        {
            part[m] = sum;
            dpart[m] = dsum;
            ++m;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        rho[i] = part[i] / sum;
        drho[i] = (dpart[i] * sum - part[i] * dsum) / (sum * sum);
    }
}

bool refit_heads(
    const SubbandSplitter& split, std::vector<BandOutcome>& bands,
    const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallel_for)
{
    if (bands.empty())
    {
        return false;
    }
    const BandPlan& plan = split.plan();
    const std::size_t count = split.first_valid();
    const std::vector<double> weight = head_weights(plan, count);
    const auto each_band = [&](const std::function<void(std::size_t)>& job)
    {
        if (parallel_for)
        {
            parallel_for(bands.size(), job);
        }
        else
        {
            for (std::size_t b = 0; b < bands.size(); ++b)
            {
                job(b);
            }
        }
    };
    std::vector<BandData> data(bands.size());
    std::vector<double> noise(bands.size(), 0.0);
    std::vector<DampedFit> fits(bands.size());
    each_band(
        [&](std::size_t b)
        {
            // The samples are the heads' only: they go with them.
            data[b].z = std::move(bands[b].samples);
            const BandOutcome& band = bands[b];
            const std::size_t p = band.fit.log_poles.size();
            fits[b] = band.fit;
            // A band that reaches below 0 Hz holds the mirror images of its
            // own modes in its fit.
            const double centre_hz = double(band.centre_bin) * split.bin_hz();
            if (p == 0 || band.fit_samples <= 2 * p || centre_hz < plan.band_rate / 2.0)
            {
                return;
            }
            data[b].count = count;
            data[b].k = band.fit_samples;
            noise[b] = band.fit.residual / (double(band.fit_samples) - 2.0 * double(p));
        });
    // The bands' heads hang on each other's modes: each band is refitted
    // with the others' modes as the last round left them.
    std::vector<double> misfit(bands.size(), 0.0);
    for (int round = 0; round <= kHeadRounds; ++round)
    {
        std::vector<CoreModes> cores;
        std::vector<Mode> all;
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            cores.push_back(core_modes(split, bands[b], fits[b], count));
            all.insert(all.end(), cores.back().modes.begin(), cores.back().modes.end());
        }
        for (CoreModes& core : cores)
        {
            mark_own(core);
        }
        const std::vector<cd> everything =
            modes_signal(all, plan.sample_rate, std::min(split.length(), head_span(plan, count)));
        std::vector<HeadSamples> heads(bands.size());
        each_band(
            [&](std::size_t b)
            {
                if (data[b].count > 0 && !cores[b].modes.empty())
                {
                    heads[b] = band_head(split, data[b], bands[b].centre_bin, all, everything,
                                         cores[b], weight);
                    misfit[b] = head_misfit(heads[b], fits[b], data[b], noise[b]);
                }
            });
        // A head this far from the modes, before any band has fitted it or
        // after, is no sum of them: the rounds would only pull the fits apart.
        const double worst = *std::max_element(misfit.begin(), misfit.end());
        if (!(worst <= (round == 0 ? kHeadHopeless : kHeadStray)))
        {
            return false;
        }
        if (round == kHeadRounds)
        {
            break;
        }
        each_band(
            [&](std::size_t b)
            {
                if (heads[b].z.empty())
                {
                    return;
                }
                DampedFit refined = refine_with_head(data[b].z.data() + count, data[b].k, fits[b],
                                                     heads[b], kHeadIterations);
                if (usable(refined))
                {
                    fits[b] = std::move(refined);
                }
            });
    }
    // The heads are taken only when every band's follows its fit to the
    // noise and costs its exact samples little: the decay is then the sum
    // of the modes found from its first sample on. A real recording's rarely
    // is (its attack rings on into the decay, it holds modes no band found),
    // and there the bands' heads pull each other's fits apart.
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        if (data[b].count == 0)
        {
            continue;
        }
        const double rise =
            (residual_of(data[b].z.data() + count, data[b].k, fits[b]) - bands[b].fit.residual) /
            (noise[b] * double(count));
        if (!(misfit[b] <= kHeadMisfit && rise <= kHeadRise))
        {
            return false;
        }
    }
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        BandOutcome& band = bands[b];
        if (data[b].count == 0)
        {
            continue;
        }
        const BandGeometry geometry{&split, 0, double(band.centre_bin) * split.bin_hz(), count};
        for (BandMode& m : band.modes)
        {
            const BandMode moved =
                geometry.mode(fits[b].log_poles[m.pole], fits[b].amplitudes[m.pole]);
            m.mode = moved.mode;
            m.core_distance = moved.core_distance;
        }
        band.fit = fits[b];
    }
    return true;
}

} // namespace zospectral::detail
