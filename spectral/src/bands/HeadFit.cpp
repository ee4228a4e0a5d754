#include "bands/HeadFit.h"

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
// Passes of rounds, each without the bands whose heads strayed in the last.
const int kHeadPasses = 3;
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
    // The modes those poles stand for, as the bands that have them in
    // their core see them.
    std::vector<Mode> represented;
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

// The band's own poles: its core's and those its filter passes; and the
// modes they stand for, as the bands that have them in their core see them
// (each pole the nearest mode of the neighbours' cores within half the
// larger bandwidth, each mode once).
void mark_own(CoreModes& core, const std::vector<Mode>& elsewhere)
{
    core.own.clear();
    core.own_modes.clear();
    core.represented = core.modes;
    std::vector<bool> taken(elsewhere.size(), false);
    for (std::size_t i = 0; i < core.poles.size(); ++i)
    {
        core.own.push_back(core.in_core[i] || core.passed[i]);
        if (!core.own[i])
        {
            continue;
        }
        const Mode& pole = core.poles[i];
        core.own_modes.push_back(pole);
        if (core.in_core[i])
        {
            continue;
        }
        std::size_t best = elsewhere.size();
        double distance = 0;
        for (std::size_t j = 0; j < elsewhere.size(); ++j)
        {
            const double d = std::abs(pole.freq_hz - elsewhere[j].freq_hz);
            if (!taken[j] && d < 0.5 * std::max(pole.bw_hz, elsewhere[j].bw_hz) &&
                (best == elsewhere.size() || d < distance))
            {
                best = j;
                distance = d;
            }
        }
        if (best < elsewhere.size())
        {
            taken[best] = true;
            core.represented.push_back(elsewhere[best]);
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
                      const std::vector<cd>& everything, const CoreModes& core,
                      const std::vector<double>& weight)
{
    const BandPlan& plan = split.plan();
    std::vector<cd> others = everything;
    const std::vector<cd> mine = modes_signal(core.represented, plan.sample_rate, others.size());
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

namespace
{
// The rounds of head fits over every band, from the bands' own fits.
class HeadRounds
{
public:
    using ParallelFor = std::function<void(std::size_t, const std::function<void(std::size_t)>&)>;

    HeadRounds(const SubbandSplitter& split, std::vector<BandOutcome>& bands,
               const ParallelFor& parallel_for)
        : split_(split), bands_(bands), parallel_for_(parallel_for), count_(split.first_valid()),
          weight_(head_weights(split.plan(), count_)), data_(bands.size()),
          noise_(bands.size(), 0.0), misfit_(bands.size(), 0.0)
    {
        each_band(
            [&](std::size_t b)
            {
                // The samples are the heads' only: they go with them.
                data_[b].z = std::move(bands_[b].samples);
                const BandOutcome& band = bands_[b];
                const std::size_t p = band.fit.log_poles.size();
                // A band that reaches below 0 Hz holds the mirror images of
                // its own modes in its fit.
                const double centre_hz = double(band.centre_bin) * split_.bin_hz();
                if (p == 0 || band.fit_samples <= 2 * p ||
                    centre_hz < split_.plan().band_rate / 2.0)
                {
                    return;
                }
                data_[b].count = count_;
                data_[b].k = band.fit_samples;
                noise_[b] = band.fit.residual / (double(band.fit_samples) - 2.0 * double(p));
            });
    }

    // The rounds, the frozen bands held at their own fits. False when a
    // head lies so far from the modes, before any band has fitted it or
    // after, that it is no sum of them: the rounds would only pull the fits
    // apart.
    bool run(const std::vector<bool>& frozen)
    {
        fits_.clear();
        for (const BandOutcome& band : bands_)
        {
            fits_.push_back(band.fit);
        }
        for (int round = 0; round <= kHeadRounds; ++round)
        {
            const std::vector<HeadSamples> heads = band_heads(frozen);
            double worst = 0;
            for (std::size_t b = 0; b < bands_.size(); ++b)
            {
                worst = std::max(worst, heads[b].z.empty() ? 0.0 : misfit_[b]);
            }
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
                    DampedFit refined = refine_with_head(data_[b].z.data() + count_, data_[b].k,
                                                         fits_[b], heads[b], kHeadIterations);
                    if (usable(refined))
                    {
                        fits_[b] = std::move(refined);
                    }
                });
        }
        return true;
    }

    // The bands, not frozen, whose head after the rounds does not follow
    // its fit to the noise or cost its exact samples too much.
    std::vector<bool> astray(const std::vector<bool>& frozen) const
    {
        std::vector<bool> out(bands_.size(), false);
        for (std::size_t b = 0; b < bands_.size(); ++b)
        {
            if (data_[b].count == 0 || frozen[b])
            {
                continue;
            }
            const double rise = (residual_of(data_[b].z.data() + count_, data_[b].k, fits_[b]) -
                                 bands_[b].fit.residual) /
                                (noise_[b] * double(count_));
            out[b] = !(misfit_[b] <= kHeadMisfit && rise <= kHeadRise);
        }
        return out;
    }

    // The rounds' fits as the bands' modes, but for the frozen bands'.
    void take(const std::vector<bool>& frozen)
    {
        for (std::size_t b = 0; b < bands_.size(); ++b)
        {
            BandOutcome& band = bands_[b];
            if (data_[b].count == 0 || frozen[b])
            {
                continue;
            }
            const BandGeometry geometry{&split_, 0, double(band.centre_bin) * split_.bin_hz(),
                                        count_};
            for (BandMode& m : band.modes)
            {
                const BandMode moved =
                    geometry.mode(fits_[b].log_poles[m.pole], fits_[b].amplitudes[m.pole]);
                m.mode = moved.mode;
                m.core_distance = moved.core_distance;
            }
            band.fit = fits_[b];
        }
    }

private:
    void each_band(const std::function<void(std::size_t)>& job) const
    {
        if (parallel_for_)
        {
            parallel_for_(bands_.size(), job);
        }
        else
        {
            for (std::size_t b = 0; b < bands_.size(); ++b)
            {
                job(b);
            }
        }
    }

    // Each band's head under the fits as they stand (empty for a band not
    // fitted with its head), and its misfit.
    std::vector<HeadSamples> band_heads(const std::vector<bool>& frozen)
    {
        std::vector<CoreModes> cores;
        std::vector<Mode> all;
        for (std::size_t b = 0; b < bands_.size(); ++b)
        {
            cores.push_back(core_modes(split_, bands_[b], fits_[b], count_));
            all.insert(all.end(), cores.back().modes.begin(), cores.back().modes.end());
        }
        for (std::size_t b = 0; b < bands_.size(); ++b)
        {
            std::vector<Mode> elsewhere;
            for (std::size_t c = b > 2 ? b - 2 : 0; c < std::min(bands_.size(), b + 3); ++c)
            {
                if (c != b)
                {
                    elsewhere.insert(elsewhere.end(), cores[c].modes.begin(), cores[c].modes.end());
                }
            }
            mark_own(cores[b], elsewhere);
        }
        const std::vector<cd> everything =
            modes_signal(all, split_.plan().sample_rate,
                         std::min(split_.length(), head_span(split_.plan(), count_)));
        std::vector<HeadSamples> heads(bands_.size());
        each_band(
            [&](std::size_t b)
            {
                if (data_[b].count > 0 && !frozen[b] && !cores[b].modes.empty())
                {
                    heads[b] = band_head(split_, data_[b], bands_[b].centre_bin, everything,
                                         cores[b], weight_);
                    misfit_[b] = head_misfit(heads[b], fits_[b], data_[b], noise_[b]);
                }
            });
        return heads;
    }

    const SubbandSplitter& split_;
    std::vector<BandOutcome>& bands_;
    const ParallelFor& parallel_for_;
    std::size_t count_;
    std::vector<double> weight_;
    std::vector<BandData> data_;
    std::vector<double> noise_, misfit_;
    std::vector<DampedFit> fits_;
};
} // namespace

bool refit_heads(
    const SubbandSplitter& split, std::vector<BandOutcome>& bands,
    const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallel_for)
{
    if (bands.empty())
    {
        return false;
    }
    // The bands' heads hang on each other's modes: in each round every band
    // is refitted with the others' modes as the last round left them. The
    // heads are taken where they follow their fits to the noise and cost
    // the exact samples little: the decay is there the sum of the modes
    // found from its first sample on. A band whose head does not (a mode no
    // band found, beside or in it) keeps its fit, and the others go round
    // again without it. A real recording's decay seldom is its modes (the
    // end of the attack rings on into it, it holds modes no band found),
    // and there the heads stray at once and every band keeps its fit.
    HeadRounds rounds(split, bands, parallel_for);
    std::vector<bool> frozen(bands.size(), false);
    for (int pass = 0; pass < kHeadPasses; ++pass)
    {
        if (!rounds.run(frozen))
        {
            return false;
        }
        const std::vector<bool> astray = rounds.astray(frozen);
        if (std::none_of(astray.begin(), astray.end(), [](bool a) { return a; }))
        {
            rounds.take(frozen);
            return true;
        }
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            frozen[b] = frozen[b] || astray[b];
        }
    }
    return false;
}

} // namespace zospectral::detail
