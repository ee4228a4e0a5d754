// Band decays read as a listener's measure reads them, and the round trip's
// modes set to ring as long: a closed loop on what is heard, where the
// estimator fits each partial's envelope over its band's first seconds.
#include <ZoSpectral/DecayMatch.h>
#include <ZoSpectral/Fft.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace zospectral
{
namespace
{
const int BUTTERWORTH_ORDER = 4;
const double WEIGHT_OCTAVES = 2.0 / 3.0; // the weights' reach from the centre: 49 dB down
const double ENVELOPE_HZ = 3000;         // the band signals' rate, at least
// Past the end, so that a band filter's ringing does not wrap onto the start.
const double PAD_SECONDS = 0.1;
const double SMOOTH_SECONDS = 0.02; // power envelope for the peak and the floor's end
const double FLOOR_SHARE = 0.1;     // the last tenth, when it does not fall, is the floor
const double FLOOR_FALL_DB = 1.5;
const double FLOOR_LEAST = 1e-9; // re the peak: under it, no floor
const double FIT_TOP_DB = -5;
const std::size_t FIT_POINTS = 2000;
const double QUIET_SHARE = 0.1;

// |H| of a Butterworth band pass designed by the bilinear transform with
// its edges prewarped: the analogue response at tan(pi f / rate).
class Butterworth
{
public:
    Butterworth(const Band& band, double rate)
        : rate_(rate), lo_(warp(band.low_hz)), hi_(warp(band.high_hz))
    {
    }

    double operator()(double hz) const
    {
        const double w = warp(hz);
        if (!(w > 0))
            return 0;
        const double u = (w * w - lo_ * hi_) / (w * (hi_ - lo_));
        double power = 1;
        for (int k = 0; k < BUTTERWORTH_ORDER; ++k)
            power *= u * u;
        return 1.0 / std::sqrt(1.0 + power);
    }

private:
    double warp(double hz) const { return std::tan(zounits::kPi * hz / rate_); }
    double rate_, lo_, hi_;
};

// x's transform, from which each band's analytic signal is drawn at a low
// rate: folding the weighted spectrum onto M = N / D bins and transforming
// back gives the band signal's exact samples at every D-th instant, so a
// band costs a pass over its bins and a transform of M whatever its width.
class BandSplit
{
public:
    BandSplit(std::size_t n, double rate)
        : n_(n), size_(good_fft_size(n + static_cast<std::size_t>(PAD_SECONDS * rate))),
          rate_(rate), fft_(size_), spectrum_(size_ / 2 + 1), padded_(size_, 0.0f)
    {
        // The largest step that divides the transform and keeps the rate.
        step_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate / ENVELOPE_HZ));
        while (size_ % step_ != 0)
            --step_;
        folded_ = std::make_unique<ComplexFft>(size_ / step_);
    }

    // Takes n samples of a signal; the plans serve signal after signal.
    void transform(const float* x)
    {
        std::copy(x, x + n_, padded_.begin());
        fft_.forward(padded_.data(), spectrum_.data());
    }

    double rate() const { return rate_; }
    double envelope_rate() const { return rate_ / static_cast<double>(step_); }

    // The band signal's power at envelope_rate(), over x's n samples.
    std::vector<double> power(const Band& band) const
    {
        const double reach = std::exp2(WEIGHT_OCTAVES), bin_hz = rate_ / static_cast<double>(size_);
        const std::size_t from = static_cast<std::size_t>(band.centre_hz / reach / bin_hz);
        const std::size_t to = std::min(
            spectrum_.size(), static_cast<std::size_t>(band.centre_hz * reach / bin_hz) + 1);
        const std::size_t m = size_ / step_;
        const Butterworth weight(band, rate_);
        std::vector<std::complex<float>> fold(m), signal(m);
        // The weights are smooth: exact every half hertz, linear between.
        const std::size_t stride = std::max<std::size_t>(1, static_cast<std::size_t>(0.5 / bin_hz));
        std::size_t slot = from % m;
        for (std::size_t k = from; k < to; k += stride)
        {
            const std::size_t end = std::min(to, k + stride);
            const double w0 = weight(static_cast<double>(k) * bin_hz);
            const double w1 = weight(static_cast<double>(end) * bin_hz);
            const double dw = (w1 - w0) / static_cast<double>(stride);
            for (std::size_t j = k; j < end; ++j)
            {
                fold[slot] +=
                    spectrum_[j] * static_cast<float>(w0 + dw * static_cast<double>(j - k));
                slot = slot + 1 == m ? 0 : slot + 1;
            }
        }
        folded_->inverse(fold.data(), signal.data());
        const std::size_t frames = std::min(m, (n_ + step_ - 1) / step_);
        std::vector<double> p(frames);
        for (std::size_t i = 0; i < frames; ++i)
            p[i] = std::norm(std::complex<double>(signal[i]));
        return p;
    }

private:
    std::size_t n_, size_, step_ = 1;
    double rate_;
    RealFft fft_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> padded_;
    std::unique_ptr<ComplexFft> folded_;
};

std::vector<double> smoothed(const std::vector<double>& p, std::size_t window)
{
    // Centred moving mean, shortened at the ends.
    const std::size_t n = p.size(), half = window / 2;
    std::vector<double> sum(n + 1, 0.0), out(n);
    for (std::size_t k = 0; k < n; ++k)
        sum[k + 1] = sum[k] + p[k];
    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t a = k - std::min(k, half), b = std::min(n, k + half + 1);
        out[k] = (sum[b] - sum[a]) / static_cast<double>(b - a);
    }
    return out;
}

// The mean power of the last tenth when it does not fall (its later half
// at most 1.5 dB under its first), else 0.
double floor_power(const std::vector<double>& p, double peak)
{
    const std::size_t n = p.size(), from = n - static_cast<std::size_t>(FLOOR_SHARE * n);
    const std::size_t tail = n - from;
    if (tail < 16)
        return 0;
    const std::size_t mid = from + tail / 2;
    double first = 0, second = 0;
    for (std::size_t k = from; k < mid; ++k)
        first += p[k];
    for (std::size_t k = mid; k < n; ++k)
        second += p[k];
    first /= static_cast<double>(mid - from);
    second /= static_cast<double>(n - mid);
    if (!(first > 0) || !(second > 0) || zounits::db_from_power(first / second) > FLOOR_FALL_DB)
        return 0;
    const double mean =
        (first * static_cast<double>(mid - from) + second * static_cast<double>(n - mid)) /
        static_cast<double>(tail);
    return mean > FLOOR_LEAST * peak ? mean : 0.0;
}

// T60 of the line through the curve (energy left, re the total) from the
// top down to the bottom (or -10 dB when it does not reach it), in dB; NaN
// when it does not fall. The line is fitted on at most FIT_POINTS points.
double fit_ring(const std::vector<double>& edc, double rate, double bottom_db)
{
    const auto first_below = [&edc](double db)
    {
        const double level = zounits::power_from_db(db);
        return static_cast<std::size_t>(
            std::find_if(edc.begin(), edc.end(), [level](double v) { return v <= level; }) -
            edc.begin());
    };
    const std::size_t n = edc.size(), a = first_below(FIT_TOP_DB);
    std::size_t b = first_below(bottom_db);
    if (b == n)
        b = first_below(-10.0);
    if (a == n || b == n)
        return NAN;
    b = std::max(b, std::min(n, a + 4));
    if (b <= a + 1)
        return NAN;
    const std::size_t stride = std::max<std::size_t>(1, (b - a) / FIT_POINTS);
    double st = 0, sy = 0, stt = 0, sty = 0, count = 0;
    for (std::size_t i = a; i < b; i += stride)
    {
        const double t = static_cast<double>(i - a) / rate;
        const double y = zounits::db_from_power(std::max(edc[i], 1e-30));
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
        ++count;
    }
    const double slope = (sty - st * sy / count) / (stt - st * st / count); // dB per second
    return slope < 0 ? -60.0 / slope : NAN;
}

struct PowerEnvelope
{
    std::vector<double> p, s; // power, and smoothed
    double rate = 0;
    std::size_t top = 0; // where s peaks
};

PowerEnvelope power_envelope(std::vector<double> p, double rate)
{
    PowerEnvelope e;
    e.rate = rate;
    e.p = std::move(p);
    e.s = smoothed(e.p, static_cast<std::size_t>(std::lround(SMOOTH_SECONDS * e.rate)));
    e.top = static_cast<std::size_t>(std::max_element(e.s.begin(), e.s.end()) - e.s.begin());
    return e;
}

// The fit's low end from the band's depth over its floor; 0 where it is
// too shallow to fit.
double fit_bottom(const PowerEnvelope& e, double noise)
{
    const double depth = noise > 0 ? zounits::db_from_power(e.s[e.top] / noise) : 200.0;
    return depth >= 45 ? -35.0 : depth >= 35 ? -25.0 : depth >= 25 ? -15.0 : 0.0;
}

// Schroeder's integration of what stands over the noise, up to where the
// signal sinks into it, and the ring time fitted on it.
double ring_time(const PowerEnvelope& e, double noise, double bottom_db)
{
    std::size_t end = e.p.size();
    if (noise > 0)
        for (std::size_t k = e.top; k < e.p.size(); ++k)
            if (e.s[k] <= 2.0 * noise)
            {
                end = k;
                break;
            }
    std::vector<double> edc(end);
    double left = 0;
    for (std::size_t k = end; k-- > 0;)
    {
        left += std::max(e.p[k] - noise, 0.0);
        edc[k] = left;
    }
    if (end == 0 || !(edc[0] > 0))
        return NAN;
    const double total = edc[0];
    for (double& v : edc)
        v /= total;
    return fit_ring(edc, e.rate, bottom_db);
}

// The quietest the band gets after its peak (a low percentile of the
// smoothed power): noise whose last tenth fluctuates too much to pass for
// a floor, or the level where a recording is cut.
double quiet_power(const PowerEnvelope& e)
{
    std::vector<double> after(e.s.begin() + static_cast<std::ptrdiff_t>(e.top), e.s.end());
    const std::size_t k = static_cast<std::size_t>(QUIET_SHARE * static_cast<double>(after.size()));
    std::nth_element(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(k), after.end());
    return after[k];
}

// Whether the band holds more modes than the exciter can give levels of
// their own (one per 1/L hertz): then the round trip's levels, not the
// modes' decays, may be what rings the band otherwise (a hundred modes
// overlapping within 1/L, each with its right decay, ring longer or
// shorter together as their levels come out).
bool crowded(const std::vector<Mode>& modes, const Band& band, double exciter_s)
{
    const auto inside = std::count_if(
        modes.begin(), modes.end(),
        [&band](const Mode& m) { return m.freq_hz >= band.low_hz && m.freq_hz < band.high_hz; });
    return static_cast<double>(inside) > (band.high_hz - band.low_hz) * exciter_s;
}

// Whether the band of c was matched before (in last) and its ring moved
// by at least share of what that factor should have done.
bool moved_as_matched(const std::vector<RingCorrection>& last, const RingCorrection& c,
                      double share)
{
    const auto before =
        std::find_if(last.begin(), last.end(),
                     [&c](const RingCorrection& r) { return r.centre_hz == c.centre_hz; });
    return before != last.end() &&
           std::log(before->t_resynthesis / c.t_resynthesis) / std::log(before->factor) >= share;
}

std::vector<Band> measured_bands(double rate, const RingSettings& settings)
{
    std::vector<Band> bands;
    for (const Band& band : third_octave_bands(settings.fmin_hz, settings.fmax_hz))
        if (band.high_hz < settings.top_share * rate)
            bands.push_back(band);
    return bands;
}
// The rings of the signal split holds.
std::vector<BandRing> rings_of(const BandSplit& split, const RingSettings& settings,
                               const std::vector<BandRing>* bottoms)
{
    std::vector<BandRing> rings;
    for (const Band& band : measured_bands(split.rate(), settings))
    {
        BandRing ring;
        ring.band = band;
        const PowerEnvelope e = power_envelope(split.power(band), split.envelope_rate());
        for (double v : e.p)
            ring.energy += v;
        ring.energy /= e.rate;
        if (e.p.empty() || !(e.s[e.top] > 0))
        {
            rings.push_back(ring);
            continue;
        }
        if (bottoms)
        {
            // A resynthesis holds no noise: measured where its recording was.
            const auto same = std::find_if(bottoms->begin(), bottoms->end(),
                                           [&band](const BandRing& r)
                                           { return r.band.centre_hz == band.centre_hz; });
            ring.bottom_db = same != bottoms->end() ? same->bottom_db : 0.0;
            if (ring.bottom_db != 0)
                ring.t = ring.t_quiet = ring_time(e, 0.0, ring.bottom_db);
        }
        else
        {
            const double noise = floor_power(e.p, e.s[e.top]);
            ring.bottom_db = fit_bottom(e, noise);
            if (ring.bottom_db != 0)
            {
                ring.t = ring_time(e, noise, ring.bottom_db);
                ring.t_quiet = ring_time(e, std::max(noise, quiet_power(e)), ring.bottom_db);
            }
        }
        rings.push_back(ring);
    }
    return rings;
}

} // namespace

std::vector<BandRing> band_rings(const float* x, std::size_t n, double sample_rate,
                                 const RingSettings& settings, const std::vector<BandRing>* bottoms)
{
    if (n < 2 || !(sample_rate > 0))
        return {};
    BandSplit split(n, sample_rate);
    split.transform(x);
    return rings_of(split, settings, bottoms);
}

std::vector<RingCorrection> match_band_rings(const std::vector<float>& recorded,
                                             const std::vector<float>& resynthesis,
                                             double sample_rate, std::vector<Mode>& modes,
                                             const RingSettings& settings,
                                             const std::vector<RingCorrection>* last)
{
    const std::size_t n = std::min(recorded.size(), resynthesis.size());
    if (n < 2 || !(sample_rate > 0))
        return {};
    return match_band_rings(band_rings(recorded.data(), n, sample_rate, settings),
                            resynthesis.data(), n, sample_rate, modes, settings, last);
}

std::vector<RingCorrection> match_band_rings(const std::vector<BandRing>& heard,
                                             const float* resynthesis, std::size_t n,
                                             double sample_rate, std::vector<Mode>& modes,
                                             const RingSettings& settings,
                                             const std::vector<RingCorrection>* last)
{
    std::vector<RingCorrection> out;
    if (n < 2 || !(sample_rate > 0))
        return out;
    BandSplit split(n, sample_rate);
    split.transform(resynthesis);
    const std::vector<BandRing> played = rings_of(split, settings, &heard);
    if (played.size() != heard.size())
        return out;
    double loudest = 0;
    for (const BandRing& ring : heard)
        loudest = std::max(loudest, ring.energy);
    const double least = loudest * zounits::power_from_db(-settings.range_db);
    for (std::size_t b = 0; b < heard.size(); ++b)
    {
        const BandRing &x = heard[b], &y = played[b];
        // Both readings of the recording must disagree with the round trip,
        // and alike: noise that the floor test missed rings on in one only.
        const double ratio = y.t / x.t, quiet_ratio = y.t / x.t_quiet;
        if (!(x.energy >= least) || !std::isfinite(ratio) || !(ratio > 0) ||
            !std::isfinite(quiet_ratio) || !(quiet_ratio > 0) ||
            std::fabs(ratio - 1) <= settings.tolerance ||
            std::fabs(quiet_ratio - 1) <= settings.tolerance || (ratio > 1) != (quiet_ratio > 1) ||
            crowded(modes, x.band, settings.exciter_s))
            continue;
        RingCorrection c;
        c.centre_hz = x.band.centre_hz;
        c.t_recorded = x.t;
        c.t_resynthesis = y.t;
        c.factor = std::clamp(y.t / x.t, 1 / settings.max_factor, settings.max_factor);
        if (last && !moved_as_matched(*last, c, settings.responsive))
            continue;
        for (Mode& mode : modes)
            if (mode.freq_hz >= x.band.low_hz && mode.freq_hz < x.band.high_hz)
            {
                mode.bw_hz *= c.factor;
                ++c.modes;
            }
        if (c.modes > 0)
            out.push_back(c);
    }
    return out;
}
} // namespace zospectral
