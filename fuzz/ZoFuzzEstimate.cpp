// Fuzzes the modal estimator and the exciter's design, which `analyze` runs
// on whatever recording a user hands it. Raw bytes alone are noise, which
// the estimator rejects at its first test, so the input describes a signal
// the later stages see: a few damped sinusoids (any frequency up to half the
// rate, any bandwidth, beating pairs included) after a pre-roll, noise, a DC
// offset, clipping, and the rest of the input as 16-bit samples added from
// the onset on, at any sample rate and with any settings.
//
// Invariants: every mode is finite, within the frequency limits and the
// range, with a positive bandwidth and amplitude, in importance order, and
// no more than asked for; the stretch it reports lies inside the signal; the
// bands fitted in reverse order give the same modes, bit for bit; the
// exciter designed for the modes found is finite, and so is what it plays.
#include "ZoFuzzCheck.h"

#include <ZoSpectral/Exciter.h>
#include <ZoSpectral/Modal.h>
#include <ZoUnits/Units.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using zounits::kPi;
constexpr std::size_t kMaxSamples = 48000;
constexpr std::size_t kMaxExciter = 2400;

// Reproducible noise in [-1, 1) from a seed the input gives.
class Noise
{
public:
    explicit Noise(uint64_t seed) : state_(seed | 1) {}
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return double(state_ >> 11) * 0x1.0p-52 - 1.0;
    }

private:
    uint64_t state_;
};

zospectral::ModalSettings read_settings(FuzzedDataProvider& in)
{
    static const double kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000};
    zospectral::ModalSettings s;
    s.sample_rate = in.PickValueInArray(kRates);
    s.range_db = in.ConsumeFloatingPointInRange(1.0, 200.0);
    s.max_modes = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    s.fmin_hz = in.ConsumeBool() ? 20.0 : in.ConsumeFloatingPointInRange(0.0, s.sample_rate);
    s.fmax_hz = in.ConsumeBool() ? 0.0 : in.ConsumeFloatingPointInRange(0.0, s.sample_rate);
    s.min_ring_s = in.ConsumeBool() ? 0.05 : in.ConsumeFloatingPointInRange(0.0, 1.0);
    s.drop_masked = in.ConsumeBool();
    s.mask_margin_db = in.ConsumeFloatingPointInRange(0.0, 40.0);
    s.exciter_s = in.ConsumeBool() ? 0.05 : in.ConsumeFloatingPointInRange(0.0, 0.2);
    return s;
}

std::vector<float> read_signal(FuzzedDataProvider& in, double rate)
{
    const auto n =
        std::size_t(std::min(double(kMaxSamples), rate * in.ConsumeFloatingPointInRange(0.0, 1.0)));
    const std::size_t onset = in.ConsumeIntegralInRange<std::size_t>(0, n);
    std::vector<double> x(n, 0.0);
    const int modes = in.ConsumeIntegralInRange(0, 6);
    for (int m = 0; m < modes; ++m)
    {
        const double freq = in.ConsumeFloatingPointInRange(0.0, rate / 2);
        // Bandwidths from a millihertz to a kilohertz, as evenly in the log.
        const double bw = std::pow(10.0, in.ConsumeFloatingPointInRange(-3.0, 3.0));
        const double amplitude = std::pow(10.0, -in.ConsumeFloatingPointInRange(0.0, 8.0));
        const double phase = in.ConsumeFloatingPointInRange(0.0, 2 * kPi);
        for (std::size_t t = onset; t < n; ++t)
        {
            const double time = double(t - onset) / rate;
            x[t] +=
                amplitude * std::exp(-kPi * bw * time) * std::cos(2 * kPi * freq * time + phase);
        }
    }
    const double noise = std::pow(10.0, -in.ConsumeFloatingPointInRange(0.5, 9.0));
    Noise random(in.ConsumeIntegral<uint64_t>());
    const double dc = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-0.5, 0.5) : 0.0;
    const double clip = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(0.01, 1.0) : 1e300;
    const double gain = std::pow(10.0, -in.ConsumeFloatingPointInRange(0.0, 6.0)) / 32768.0;
    for (std::size_t t = onset; t < n && in.remaining_bytes() >= 2; ++t)
        x[t] += gain * double(in.ConsumeIntegral<int16_t>());
    std::vector<float> out(n);
    for (std::size_t t = 0; t < n; ++t)
        out[t] = float(std::max(-clip, std::min(clip, x[t] + dc + noise * random.next())));
    return out;
}

bool same_modes(const zospectral::ModalResult& a, const zospectral::ModalResult& b)
{
    if (a.modes.size() != b.modes.size() || a.onset != b.onset || a.fit_start != b.fit_start)
        return false;
    for (std::size_t k = 0; k < a.modes.size(); ++k)
        if (std::memcmp(&a.modes[k], &b.modes[k], sizeof(zospectral::Mode)) != 0)
            return false;
    return true;
}

void check_result(const zospectral::ModalResult& r, const zospectral::ModalSettings& s,
                  std::size_t n)
{
    ZO_FUZZ_CHECK(!std::isnan(r.noise_floor_db), "noise floor is NaN");
    ZO_FUZZ_CHECK(s.max_modes == 0 || r.modes.size() <= s.max_modes, "more modes than asked");
    if (r.modes.empty())
        return;
    ZO_FUZZ_CHECK(r.onset <= r.fit_start && r.fit_start <= r.first_fitted && r.first_fitted < n,
                  "fitted stretch outside the signal");
    const double fmax = s.fmax_hz > 0 ? std::min(s.fmax_hz, s.sample_rate / 2) : s.sample_rate / 2;
    for (std::size_t k = 0; k < r.modes.size(); ++k)
    {
        const zospectral::Mode& m = r.modes[k];
        ZO_FUZZ_CHECK(std::isfinite(m.freq_hz) && m.freq_hz >= s.fmin_hz && m.freq_hz <= fmax,
                      "mode outside the frequency limits");
        ZO_FUZZ_CHECK(std::isfinite(m.bw_hz) && m.bw_hz > 0, "bandwidth not positive");
        ZO_FUZZ_CHECK(std::isfinite(m.amplitude) && m.amplitude > 0, "amplitude not positive");
        ZO_FUZZ_CHECK(std::isfinite(m.phase), "phase not finite");
        ZO_FUZZ_CHECK(m.level_db <= 0 && m.level_db >= -s.range_db - 1e-9, "level out of range");
        ZO_FUZZ_CHECK(std::isfinite(m.importance) && m.importance > 0, "importance not positive");
        ZO_FUZZ_CHECK(k == 0 || m.importance <= r.modes[k - 1].importance,
                      "modes out of importance order");
    }
}

// The model's response as the modes' damped cosines at equal gain: what the
// effect would play, near enough for the design to run on.
std::vector<float> response_of(const std::vector<zospectral::Mode>& modes, double rate,
                               std::size_t n)
{
    std::vector<float> h(n, 0.0f);
    for (const zospectral::Mode& m : modes)
        for (std::size_t t = 0; t < n; ++t)
        {
            const double time = double(t) / rate;
            h[t] += float(std::exp(-kPi * m.bw_hz * time) * std::cos(2 * kPi * m.freq_hz * time));
        }
    return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const zospectral::ModalSettings settings = read_settings(in);
    const std::vector<float> x = read_signal(in, settings.sample_rate);
    const zospectral::ModalResult result = zospectral::estimate_modes(x.data(), x.size(), settings);
    check_result(result, settings, x.size());

    zospectral::ModalSettings backwards = settings;
    backwards.parallel_for = [](std::size_t count, const std::function<void(std::size_t)>& job)
    {
        for (std::size_t i = count; i-- > 0;)
            job(i);
    };
    ZO_FUZZ_CHECK(same_modes(result, zospectral::estimate_modes(x.data(), x.size(), backwards)),
                  "the bands' order changes the modes");

    if (result.modes.empty())
        return 0;
    const std::size_t start = std::min(result.onset, x.size());
    const std::size_t n = x.size() - start;
    const std::vector<float> h = response_of(result.modes, settings.sample_rate, n);
    zospectral::ExciterSettings design;
    // The design's time grows with the square of the exciter's length: up
    // to 50 ms at 48 kHz, analyze's default, keeps an input well inside the
    // fuzzer's timeout.
    design.length =
        std::min<std::size_t>(kMaxExciter, settings.exciter_s * settings.sample_rate) + 1;
    const zospectral::Exciter exciter =
        zospectral::design_exciter(x.data() + start, n, h.data(), h.size(), design);
    for (float v : exciter.samples)
        ZO_FUZZ_CHECK(std::isfinite(v), "exciter sample not finite");
    for (float v : exciter.played)
        ZO_FUZZ_CHECK(std::isfinite(v), "exciter's playback not finite");
    ZO_FUZZ_CHECK(!std::isnan(exciter.residual_db), "exciter residual is NaN");
    return 0;
}
