#include "select/PartialEnvelope.h"

#include "ZoSpectral/Fft.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace zospectral::detail
{
namespace
{
using zounits::kDbPerSecondPerHz;
using zounits::kPi;
// A lone mode's recording must be this smooth, peak to peak, to lend it a decay.
const double kRippleDb = 3.0;
// A group's envelope as the round trip plays it must stray this much more
// from the recording's than one exponential does to become one mode: the
// beating or the bend it adds is heard.
const double kMisfitDb = 3.0;
// A lone mode's decay rate must be this far off the recording's to move.
const double kRateOff = 0.25;
// The envelope is read from 5 dB under its start down to here, or to 10 dB
// over the band's noise (the judge of a round trip reads T30 so).
const double kTopDb = 5.0, kDepthDb = 35.0, kOverNoiseDb = 10.0;
const double kLeastDepthDb = 12.0;

// A narrow band of a spectrum (bins from k0, tapered by a Hann window) as
// the power envelope of its analytic signal, a sample every `step` seconds.
std::vector<double> envelope(const std::vector<std::complex<double>>& bins, std::size_t fft_size,
                             std::size_t size)
{
    const std::size_t count = bins.size();
    std::vector<std::complex<float>> in(size, 0.0f), out(size);
    for (std::size_t j = 0; j < count; ++j)
    {
        const double w = std::pow(std::sin(kPi * (double(j) + 0.5) / double(count)), 2);
        in[j] = std::complex<float>(bins[j] * w);
    }
    ComplexFft(size).inverse(in.data(), out.data());
    // The inverse scales by 1 / size; the band's samples want 1 / fft_size.
    const double scale = double(size) / double(fft_size);
    std::vector<double> power(size);
    for (std::size_t i = 0; i < size; ++i)
        power[i] = std::norm(std::complex<double>(out[i]) * scale);
    return power;
}

std::vector<double> to_db(const std::vector<double>& power)
{
    std::vector<double> db(power.size());
    for (std::size_t i = 0; i < power.size(); ++i)
        db[i] = 10.0 * std::log10(std::max(power[i], 1e-300));
    return db;
}

// The DFT over fft_size points of a mode as the round trip plays it, of
// `length` samples at bin k (its positive-frequency half). The effect gives
// every mode one gain and the exciter's spectrum is smooth over 1 / its
// length, so a group's modes start alike: unit amplitude, one phase.
std::complex<double> mode_bin(const Mode& m, double rate, std::size_t length, std::size_t fft_size,
                              long k)
{
    const std::complex<double> z =
        std::exp(std::complex<double>(-kPi * m.bw_hz, 2.0 * kPi * m.freq_hz) / rate);
    const std::complex<double> turn =
        std::exp(std::complex<double>(0.0, -2.0 * kPi * double(k) / double(fft_size)));
    return (1.0 - std::pow(z * turn, double(length))) / (1.0 - z * turn);
}

} // namespace

EnvelopeLine fit_line(const std::vector<double>& t, const std::vector<double>& db, std::size_t from,
                      std::size_t to)
{
    EnvelopeLine line;
    if (to < from + 8)
        return line;
    double st = 0, sd = 0, stt = 0, std_ = 0;
    const double count = double(to - from);
    for (std::size_t j = from; j < to; ++j)
    {
        st += t[j];
        sd += db[j];
        stt += t[j] * t[j];
        std_ += t[j] * db[j];
    }
    const double denominator = count * stt - st * st;
    if (!(denominator > 0))
        return line;
    line.slope = (count * std_ - st * sd) / denominator;
    line.intercept = (sd - line.slope * st) / count;
    double lowest = 1e300, highest = -1e300;
    for (std::size_t j = from; j < to; ++j)
    {
        const double r = db[j] - (line.intercept + line.slope * t[j]);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    line.ripple = highest - lowest;
    line.valid = true;
    return line;
}

// Modes closer than 1 / the exciter's length are one group: the exciter
// cannot give them levels of their own. Whether their -3 dB bands overlap
// (closer than the larger bandwidth: their lines make no two peaks) is
// noted; a beating pair a hertz apart and half a hertz wide does not.
std::vector<ModeGroup> group_modes(const std::vector<Mode>& modes, double gap_hz)
{
    std::vector<ModeGroup> groups;
    for (std::size_t i = 0; i < modes.size(); ++i)
    {
        const Mode* previous = groups.empty() ? nullptr : &modes[groups.back().last];
        const double gap = previous ? modes[i].freq_hz - previous->freq_hz : 0.0;
        if (previous && gap < gap_hz)
        {
            groups.back().last = i;
            groups.back().overlapping =
                groups.back().overlapping && gap < std::max(previous->bw_hz, modes[i].bw_hz);
        }
        else
            groups.push_back({i, i, 0, 0, true});
    }
    // Each band reaches past its group by a few bandwidths, but never past
    // half-way to the next group.
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        ModeGroup& group = groups[g];
        double widest = 0;
        for (std::size_t i = group.first; i <= group.last; ++i)
            widest = std::max(widest, modes[i].bw_hz);
        const double margin = std::max(3.0 * widest, 4.0);
        group.lo_hz = modes[group.first].freq_hz - margin;
        group.hi_hz = modes[group.last].freq_hz + margin;
        if (g > 0)
            group.lo_hz = std::max(group.lo_hz, 0.5 * (modes[groups[g - 1].last].freq_hz +
                                                       modes[group.first].freq_hz));
        if (g + 1 < groups.size())
            group.hi_hz = std::min(group.hi_hz, 0.5 * (modes[group.last].freq_hz +
                                                       modes[groups[g + 1].first].freq_hz));
    }
    return groups;
}

BandReading read_band(const SubbandSplitter& split, const Mode* modes, std::size_t count_modes,
                      double lo_hz, double hi_hz, double noise_per_sample)
{
    BandReading reading;
    const double hz = split.bin_hz();
    const long k0 = long(std::ceil(lo_hz / hz));
    const long k1 = long(std::floor(hi_hz / hz));
    if (k1 < k0 + 8)
        return reading;
    const std::size_t count = std::size_t(k1 - k0 + 1);
    const std::size_t fft_size = split.plan().fft_size;
    const double rate = split.plan().sample_rate;
    std::vector<std::complex<double>> recorded(count), modelled(count, 0.0);
    double peak = 0, taper = 0;
    for (std::size_t j = 0; j < count; ++j)
    {
        const long k = k0 + long(j);
        recorded[j] = std::complex<double>(split.bin(k));
        for (std::size_t i = 0; i < count_modes; ++i)
            modelled[j] += mode_bin(modes[i], rate, split.length(), fft_size, k);
        const double w = std::pow(std::sin(kPi * (double(j) + 0.5) / double(count)), 2);
        taper += w * w;
        if (std::norm(recorded[j]) > peak)
        {
            peak = std::norm(recorded[j]);
            reading.peak_hz = double(k) * hz;
        }
    }
    const std::size_t size = good_fft_size(2 * count);
    const std::vector<double> power = envelope(recorded, fft_size, size);
    const std::vector<double> model = envelope(modelled, fft_size, size);
    // White noise of power s per sample: s * length * sum w^2 / fft_size^2.
    const double noise =
        noise_per_sample * double(split.length()) * taper / (double(fft_size) * double(fft_size));
    const double step = double(fft_size) / (double(size) * rate);
    std::vector<double> t(size);
    for (std::size_t i = 0; i < size; ++i)
        t[i] = double(i) * step;
    // The taper's kernel reaches about 2 / width either side: the start,
    // where the segment's cut and the wrapped end spill in, is skipped.
    const double width = double(count) * hz;
    const std::size_t settled = std::size_t(std::ceil(2.0 / width / step));
    const std::size_t end = std::min(size, std::size_t(double(split.length()) / rate / step));
    if (settled + 8 >= end)
        return reading;
    const std::vector<double> db = to_db(power), model_db = to_db(model);
    // From the envelope's top (a partial may rise out of the attack's null)
    // down to the bottom of the range read.
    std::size_t peak_at = settled;
    for (std::size_t i = settled; i < end; ++i)
        if (db[i] > db[peak_at])
            peak_at = i;
    const double top = db[peak_at];
    const double floor_db = 10.0 * std::log10(std::max(noise, 1e-300)) + kOverNoiseDb;
    const double bottom = std::max(top - kDepthDb, floor_db);
    if (top - bottom < kLeastDepthDb)
        return reading;
    std::size_t from = peak_at;
    while (from < end && db[from] > top - kTopDb)
        ++from;
    std::size_t to = from;
    while (to < end && db[to] > bottom)
        ++to;
    reading.recording = fit_line(t, db, from, to);
    reading.model = fit_line(t, model_db, from, to);
    if (!reading.recording.valid)
        return reading;
    // How far the modes' envelope strays from the recording's, and the
    // recording's from its own line, each at its best level.
    double offset = 0;
    for (std::size_t j = from; j < to; ++j)
        offset += (model_db[j] - db[j]) / double(to - from);
    const EnvelopeLine& line = reading.recording;
    for (std::size_t j = from; j < to; ++j)
    {
        reading.model_misfit =
            std::max(reading.model_misfit, std::abs(model_db[j] - db[j] - offset));
        reading.line_misfit =
            std::max(reading.line_misfit, std::abs(db[j] - line.intercept - line.slope * t[j]));
    }
    return reading;
}

Mode one_mode(const Mode* modes, std::size_t count, const BandReading& reading)
{
    // The strongest pole's phase, the recording's peak and decay.
    Mode one = modes[0];
    for (std::size_t i = 1; i < count; ++i)
        if (modes[i].amplitude > one.amplitude)
            one = modes[i];
    one.freq_hz = reading.peak_hz;
    one.bw_hz = -reading.recording.slope / kDbPerSecondPerHz;
    one.amplitude = 2.0 * std::pow(10.0, reading.recording.intercept / 20.0);
    return one;
}

std::vector<Mode> match_envelopes(const SubbandSplitter& split, std::vector<Mode> modes,
                                  const EnvelopeLimits& limits)
{
    if (!(limits.exciter_s > 0) || modes.empty())
        return modes;
    std::sort(modes.begin(), modes.end(),
              [](const Mode& a, const Mode& b) { return a.freq_hz < b.freq_hz; });
    std::vector<Mode> out;
    for (const ModeGroup& group : group_modes(modes, 1.0 / limits.exciter_s))
    {
        const BandReading reading =
            read_band(split, &modes[group.first], group.last - group.first + 1, group.lo_hz,
                      group.hi_hz, limits.noise_per_sample);
        const EnvelopeLine& rec = reading.recording;
        const EnvelopeLine& mod = reading.model;
        const bool alone = group.first == group.last;
        const bool usable = rec.valid && mod.valid && rec.slope < 0 && mod.slope < 0;
        // Modes whose bands do not overlap beat in the recording too unless
        // they are one partial's envelope: they are one only where the
        // recording's envelope is smooth.
        const bool one_partial = group.overlapping || reading.line_misfit < kRippleDb;
        const bool strays = reading.model_misfit > reading.line_misfit + kMisfitDb;
        const bool rate_off = std::abs(mod.slope / rec.slope - 1.0) > kRateOff;
        if (usable && !alone && one_partial && (strays || rate_off))
        {
            const Mode one = one_mode(&modes[group.first], group.last - group.first + 1, reading);
            if (one.bw_hz <= limits.max_bw)
                out.push_back(one);
            continue;
        }
        for (std::size_t i = group.first; i <= group.last; ++i)
        {
            Mode m = modes[i];
            if (usable && alone && rec.ripple < kRippleDb &&
                std::abs(rec.slope / mod.slope - 1.0) > kRateOff)
            {
                m.bw_hz = -rec.slope / kDbPerSecondPerHz;
                if (m.bw_hz > limits.max_bw)
                    continue;
            }
            out.push_back(m);
        }
    }
    return out;
}
} // namespace zospectral::detail
