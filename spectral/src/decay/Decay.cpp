// Band decays after the room-acoustics practice (third-octave bands,
// Schroeder integration, decay times from line fits on the curve), with the
// band filters applied in the frequency domain: a recording is at hand in
// full, and zero-phase bands with short crossovers keep the filters' own
// ringing out of all but the lowest bands' curves.
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Fft.h>
#include <ZoUnits/Units.h>

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zospectral
{
namespace
{
using zounits::kPi;
const double TAPER_OCTAVES = 1.0 / 24.0; // half the crossover width
const double SMOOTH_SECONDS = 0.01;      // power envelope for the peak and the floor
const double FIT_TOP_DB = -5.0;
const double FIT_MARGIN_DB = 10.0;    // fit no deeper than this above the end level
const double FLOOR_FLATNESS_DB = 1.0; // a noise floor: the last tenths agree this well
const double FLOOR_DEPTH_DB = 25.0;   // and lie this far below the peak

double power_db(double ratio) { return ratio > 0 ? zounits::db_from_power(ratio) : -INFINITY; }

double mean_power(const std::vector<double>& p, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t k = from; k < to; ++k)
        sum += p[k];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

// Largest mean power over windows of the given length.
double peak_power(const std::vector<double>& p, std::size_t window)
{
    window = std::max<std::size_t>(1, std::min(window, p.size()));
    double sum = 0, best = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
    {
        sum += p[k];
        if (k >= window)
            sum -= p[k - window];
        if (k + 1 >= window)
            best = std::max(best, sum / static_cast<double>(window));
    }
    return best;
}

struct Floor
{
    double power = 0;    // 0: the signal does not end in a flat floor
    std::size_t end = 0; // where the signal's envelope meets it
};

Floor find_floor(const std::vector<double>& p, double sample_rate)
{
    const std::size_t n = p.size();
    Floor floor;
    floor.end = n;
    if (n < 30)
        return floor;
    const double p7 = mean_power(p, 7 * n / 10, 8 * n / 10);
    const double p8 = mean_power(p, 8 * n / 10, 9 * n / 10);
    const double p9 = mean_power(p, 9 * n / 10, n);
    const double low = std::min({p7, p8, p9}), high = std::max({p7, p8, p9});
    const std::size_t window = static_cast<std::size_t>(SMOOTH_SECONDS * sample_rate);
    const double peak = peak_power(p, window);
    if (low <= 0 || power_db(high / low) > FLOOR_FLATNESS_DB ||
        power_db(peak / high) < FLOOR_DEPTH_DB)
        return floor;
    floor.power = (p7 + p8 + p9) / 3.0;
    // The first window after the peak whose power is within 3 dB of the floor.
    const std::size_t w = std::max<std::size_t>(1, window);
    bool past_peak = false;
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k)
    {
        sum += p[k];
        if (k >= w)
            sum -= p[k - w];
        if (k + 1 < w)
            continue;
        const double mean = sum / static_cast<double>(w);
        past_peak = past_peak || mean >= peak * 0.5;
        if (past_peak && mean < 2.0 * floor.power)
        {
            floor.end = k + 1;
            break;
        }
    }
    return floor;
}

std::vector<double> squares(const float* x, std::size_t n)
{
    std::vector<double> p(n);
    for (std::size_t k = 0; k < n; ++k)
        p[k] = static_cast<double>(x[k]) * x[k];
    return p;
}

// Slope of the curve, dB per second, by least squares between the first
// samples at or below the top and the bottom; NaN if the curve does not
// reach the bottom or the stretch is too short.
double fit_slope(const std::vector<double>& edc, double sample_rate, double top, double bottom)
{
    const auto first_below = [&edc](double level)
    { return std::find_if(edc.begin(), edc.end(), [level](double v) { return v <= level; }); };
    const auto from = first_below(top), to = first_below(bottom);
    if (to == edc.end() || to - from < 3)
        return NAN;
    const std::size_t i0 = static_cast<std::size_t>(from - edc.begin());
    const std::size_t i1 = static_cast<std::size_t>(to - edc.begin());
    const double count = static_cast<double>(i1 - i0 + 1);
    const double mid = 0.5 * static_cast<double>(i0 + i1);
    double mean = 0;
    for (std::size_t i = i0; i <= i1; ++i)
        mean += edc[i];
    mean /= count;
    double sxy = 0, sxx = 0;
    for (std::size_t i = i0; i <= i1; ++i)
    {
        const double t = static_cast<double>(i) - mid;
        sxy += t * (edc[i] - mean);
        sxx += t * t;
    }
    return sxy / sxx * sample_rate;
}

double decay_time(const std::vector<double>& edc, double sample_rate, double bottom)
{
    const double slope = fit_slope(edc, sample_rate, FIT_TOP_DB, bottom);
    return slope < 0 ? -60.0 / slope : NAN;
}
} // namespace

std::vector<Band> third_octave_bands(double fmin_hz, double fmax_hz)
{
    std::vector<Band> bands;
    for (int k = -20; k <= 13; ++k)
    {
        const double centre = 1000.0 * std::pow(10.0, k / 10.0);
        if (centre >= fmin_hz && centre <= fmax_hz)
            bands.push_back(
                {centre, centre * std::pow(10.0, -0.05), centre * std::pow(10.0, 0.05)});
    }
    return bands;
}

namespace
{
// A band's weight at a frequency: sine and cosine tapers about its edges,
// whose logarithms are taken once for all the band's bins.
class Taper
{
public:
    explicit Taper(const Band& band) : low_(std::log2(band.low_hz)), high_(std::log2(band.high_hz))
    {
    }

    double operator()(double hz) const
    {
        if (hz <= 0)
            return 0;
        const double u = std::log2(hz);
        const double lower = std::clamp((u - low_) / TAPER_OCTAVES, -1.0, 1.0);
        const double upper = std::clamp((u - high_) / TAPER_OCTAVES, -1.0, 1.0);
        return std::sin(kPi / 4 * (1 + lower)) * std::cos(kPi / 4 * (1 + upper));
    }

private:
    double low_, high_;
};
} // namespace

BandFilter::BandFilter(const float* x, std::size_t n, double sample_rate)
    : n_(n), fft_size_(good_fft_size(std::max<std::size_t>(2, 2 * n))), sample_rate_(sample_rate),
      fft_(fft_size_)
{
    std::vector<float> padded(fft_size_, 0.0f);
    std::copy(x, x + n, padded.begin());
    spectrum_.resize(fft_size_ / 2 + 1);
    fft_.forward(padded.data(), spectrum_.data());
}

std::pair<std::size_t, std::size_t> BandFilter::bins(const Band& band) const
{
    const double bin_hz = sample_rate_ / static_cast<double>(fft_size_);
    const double taper = std::exp2(TAPER_OCTAVES);
    const auto bin = [bin_hz](double hz)
    { return static_cast<std::size_t>(std::max(0.0, hz / bin_hz)); };
    return {bin(band.low_hz / taper), std::min(spectrum_.size(), bin(band.high_hz * taper) + 2)};
}

BandEnvelope BandFilter::envelope(const Band& band) const
{
    // The band's bins, moved down to 0 Hz, through an inverse transform just
    // large enough for them: the magnitude of the analytic band signal at a
    // reduced rate, as good for an energy curve as the full-rate signal and
    // far cheaper in the low bands.
    const auto [from, to] = bins(band);
    const Taper weight(band);
    const double min_rate = 2000.0;
    std::size_t size = std::max<std::size_t>(2 * (to - from), 16);
    size = std::max(
        size, static_cast<std::size_t>(static_cast<double>(fft_size_) * min_rate / sample_rate_));
    size = std::min(good_fft_size(size), fft_size_);
    const double bin_hz = sample_rate_ / static_cast<double>(fft_size_);
    std::vector<std::complex<float>> shifted(size), analytic(size);
    for (std::size_t k = from; k < to; ++k)
        shifted[k - from] =
            spectrum_[k] * static_cast<float>(weight(static_cast<double>(k) * bin_hz));
    Eigen::FFT<float> fft;
    fft.inv(analytic.data(), shifted.data(), static_cast<Eigen::Index>(size));
    BandEnvelope out;
    out.sample_rate = sample_rate_ * static_cast<double>(size) / static_cast<double>(fft_size_);
    const std::size_t frames = std::min(
        size,
        static_cast<std::size_t>(std::ceil(static_cast<double>(n_) * static_cast<double>(size) /
                                           static_cast<double>(fft_size_))));
    out.magnitude.resize(frames);
    for (std::size_t j = 0; j < frames; ++j)
        out.magnitude[j] = std::abs(analytic[j]);
    return out;
}

std::vector<float> BandFilter::filtered(const Band& band) const
{
    std::vector<std::complex<float>> spectrum(spectrum_.size());
    const double bin_hz = sample_rate_ / static_cast<double>(fft_size_);
    const auto [from, to] = bins(band);
    const Taper weight(band);
    for (std::size_t k = from; k < to; ++k)
        spectrum[k] = spectrum_[k] * static_cast<float>(weight(static_cast<double>(k) * bin_hz));
    std::vector<float> out(fft_size_);
    fft_.inverse(spectrum.data(), out.data());
    out.resize(n_);
    return out;
}

double BandFilter::energy(const Band& band) const
{
    // Parseval over the positive bins, each standing for its negative twin.
    const double bin_hz = sample_rate_ / static_cast<double>(fft_size_);
    const auto [from, to] = bins(band);
    const Taper weight(band);
    double sum = 0;
    for (std::size_t k = from; k < to; ++k)
    {
        const double w = weight(static_cast<double>(k) * bin_hz);
        sum += w * w * std::norm(std::complex<double>(spectrum_[k]));
    }
    return 2.0 * sum / static_cast<double>(fft_size_);
}

std::vector<std::pair<std::size_t, double>> BandFilter::band_power(const Band& band) const
{
    std::vector<std::pair<std::size_t, double>> power;
    const double bin_hz = sample_rate_ / static_cast<double>(fft_size_);
    const auto [from, to] = bins(band);
    const Taper weight(band);
    for (std::size_t k = from; k < to; ++k)
        if (weight(static_cast<double>(k) * bin_hz) >= 0.5)
            power.emplace_back(k, std::norm(std::complex<double>(spectrum_[k])));
    return power;
}

std::vector<double> energy_decay_curve(const float* x, std::size_t n, double sample_rate)
{
    std::vector<double> p = squares(x, n);
    const Floor floor = find_floor(p, sample_rate);
    std::vector<double> edc(n, -INFINITY);
    double left = 0;
    for (std::size_t k = floor.end; k-- > 0;)
    {
        left += p[k] - floor.power;
        edc[k] = std::max(left, 0.0);
    }
    const double total = n > 0 ? edc[0] : 0.0;
    for (double& v : edc)
        v = total > 0 ? power_db(v / total) : -INFINITY;
    return edc;
}

DecayFit measure_decay(const float* x, std::size_t n, double sample_rate)
{
    DecayFit fit;
    const std::vector<double> p = squares(x, n);
    const double peak = peak_power(p, static_cast<std::size_t>(SMOOTH_SECONDS * sample_rate));
    if (n < 30 || peak <= 0)
        return fit;
    const Floor floor = find_floor(p, sample_rate);
    const double end = floor.power > 0 ? floor.power : mean_power(p, n - n / 20 - 1, n);
    fit.range_db = std::max(0.0, (end > 0 ? power_db(peak / end) : 200.0) - FIT_MARGIN_DB);
    const std::vector<double> edc = energy_decay_curve(x, n, sample_rate);
    if (fit.range_db >= 35)
        fit.t30 = decay_time(edc, sample_rate, -35);
    if (fit.range_db >= 65)
        fit.t60 = decay_time(edc, sample_rate, -65);
    else if (fit.range_db >= 35)
        fit.t60 = fit.t30;
    else if (fit.range_db >= 25)
        fit.t60 = decay_time(edc, sample_rate, -25);
    return fit;
}

std::vector<BandDecay> compare_band_decays(const float* a, std::size_t na, const float* b,
                                           std::size_t nb, double sample_rate,
                                           const DecaySettings& settings)
{
    const std::size_t n = std::min(na, nb);
    std::vector<BandDecay> out;
    if (n < 2 || !(sample_rate > 0))
        return out;
    // The highest band's upper edge stays below half the rate.
    const double top = sample_rate / 2 * std::pow(10.0, -0.05);
    const double fmax = settings.fmax_hz > 0 ? std::min(settings.fmax_hz, top) : top;
    const BandFilter split_a(a, n, sample_rate), split_b(b, n, sample_rate);
    for (const Band& band : third_octave_bands(settings.fmin_hz, fmax))
    {
        BandDecay d;
        d.centre_hz = band.centre_hz;
        d.level_a_db = power_db(split_a.energy(band));
        d.level_b_db = power_db(split_b.energy(band));
        const BandEnvelope ea = split_a.envelope(band), eb = split_b.envelope(band);
        const DecayFit fa = measure_decay(ea.magnitude.data(), ea.magnitude.size(), ea.sample_rate);
        const DecayFit fb = measure_decay(eb.magnitude.data(), eb.magnitude.size(), eb.sample_rate);
        d.t30_a = fa.t30;
        d.t30_b = fb.t30;
        d.t60_a = fa.t60;
        d.t60_b = fb.t60;

        const auto pa = split_a.band_power(band), pb = split_b.band_power(band);
        double peak = 0;
        for (std::size_t k = 0; k < pa.size(); ++k)
            peak = std::max({peak, pa[k].second, pb[k].second});
        const double floor = peak * zounits::power_from_db(-settings.lsd_floor_db);
        double sum = 0;
        for (std::size_t k = 0; k < pa.size() && peak > 0; ++k)
        {
            const double diff =
                power_db(std::max(pa[k].second, floor) / std::max(pb[k].second, floor));
            sum += diff * diff;
        }
        d.lsd_db = pa.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(pa.size()));
        out.push_back(d);
    }
    // A band far below the signal's loudest holds leakage, rumble or
    // quantisation noise, whose curve says nothing about a decay.
    for (const auto& [level, t30, t60] :
         {std::tuple{&BandDecay::level_a_db, &BandDecay::t30_a, &BandDecay::t60_a},
          std::tuple{&BandDecay::level_b_db, &BandDecay::t30_b, &BandDecay::t60_b}})
    {
        double loudest = -INFINITY;
        for (const BandDecay& d : out)
            loudest = std::max(loudest, d.*level);
        for (BandDecay& d : out)
            if (!(d.*level >= loudest - settings.decay_range_db))
                d.*t30 = d.*t60 = NAN;
    }
    return out;
}

double median(std::vector<double> values)
{
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
        values.end());
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}
} // namespace zospectral
