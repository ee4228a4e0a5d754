#include "ZoSpectral/Modal.h"
#include "ZoModalCases.h"
#include "ZoSpectral/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

// A sum of exponentially damped cosines at 48 kHz, n samples long.
struct Ring
{
    double amplitude, freq_hz, bw_hz, phase = 0;
};

std::vector<float> rings(std::size_t n, std::initializer_list<Ring> parts)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / 48000.0;
        double sum = 0;
        for (const Ring& r : parts)
        {
            sum += r.amplitude * std::exp(-M_PI * r.bw_hz * t) *
                   std::cos(2 * M_PI * r.freq_hz * t + r.phase);
        }
        x[i] = float(sum);
    }
    return x;
}

zospectral::ModalResult analyse(const std::vector<float>& x)
{
    zospectral::ModalSettings settings;
    settings.sample_rate = 48000;
    return zospectral::estimate_modes(x.data(), x.size(), settings);
}

struct AccuracyCase
{
    const char* name;
    double snr_db;
    double min_recall, min_precision, max_freq_p90, max_bw_p90;
};

void PrintTo(const AccuracyCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.snr_db << " dB";
}

class ModalAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

// Known models rendered through the effect itself; the truth is what its
// single-precision recursion rings. Clean, a strong narrow mode is found
// to 1e-7 of its frequency: the ring, not its coefficients' poles, which
// lie 3e-7 off it.
TEST_P(ModalAccuracy, RecoversTheModesTheEffectPlays)
{
    const AccuracyCase& c = GetParam();
    const zomodalcases::Rendering r =
        zomodalcases::render_case(zomodalcases::standard_case(c.name), c.snr_db, 5);
    const zospectral::ModalResult result = analyse(r.samples);
    const zomodalcases::Score s = zomodalcases::score(r.truth, result.modes);
    EXPECT_GE(s.recall, c.min_recall);
    EXPECT_GE(s.precision, c.min_precision);
    EXPECT_LE(s.freq_p90, c.max_freq_p90);
    EXPECT_LE(s.bw_p90, c.max_bw_p90);
    EXPECT_NEAR(double(result.onset), double(r.impulse), 2.0);
    for (std::size_t i = 1; i < result.modes.size(); ++i)
    {
        EXPECT_GE(result.modes[i - 1].importance, result.modes[i].importance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModalAccuracy,
    ::testing::Values(AccuracyCase{"few", zomodalcases::kClean, 1.0, 1.0, 1e-7, 1e-4},
                      AccuracyCase{"beating", zomodalcases::kClean, 1.0, 1.0, 1e-7, 1e-4},
                      AccuracyCase{"beating", 60, 1.0, 1.0, 1e-6, 0.01},
                      AccuracyCase{"beating", 30, 1.0, 0.85, 1e-5, 0.05}),
    [](const ::testing::TestParamInfo<AccuracyCase>& info)
    {
        const double snr = info.param.snr_db;
        return std::string(info.param.name) +
               (std::isfinite(snr) ? "Snr" + std::to_string(int(snr)) : "Clean");
    });

// The floor is the added noise's power per sample.
TEST(Modal, NoiseFloorIsTheWhiteNoiseLevel)
{
    const zomodalcases::ModalCase c = zomodalcases::standard_case("beating");
    const zomodalcases::Rendering clean = zomodalcases::render_case(c);
    for (double snr : {60.0, 30.0})
    {
        const zomodalcases::Rendering noisy = zomodalcases::render_case(c, snr, 3);
        double power = 0;
        for (std::size_t i = 0; i < clean.samples.size(); ++i)
        {
            const double e = double(noisy.samples[i]) - double(clean.samples[i]);
            power += e * e;
        }
        power /= double(clean.samples.size());
        EXPECT_NEAR(analyse(noisy.samples).noise_floor_db, 10 * std::log10(power), 2.0) << snr;
    }
    EXPECT_LT(analyse(clean.samples).noise_floor_db, -100.0);
}

// A recording at twice the rate with nothing above 24 kHz, as one
// resampled from 48 kHz is, holds the same modes: its empty upper half
// does not lower the noise floor the bands are judged by.
TEST(Modal, AnEmptyUpperHalfAtTwiceTheRateChangesNothing)
{
    const zomodalcases::Rendering r =
        zomodalcases::render_case(zomodalcases::standard_case("bell"), 30.0, 4);
    const std::size_t n = r.samples.size() & ~std::size_t(1);
    std::vector<std::complex<float>> spectrum(2 * n / 2 + 1);
    zospectral::RealFft(n).forward(r.samples.data(), spectrum.data());
    for (std::size_t k = n / 2; k < spectrum.size(); ++k)
    {
        spectrum[k] = k == n / 2 ? spectrum[k] * 0.5f : 0.0f;
    }
    std::vector<float> doubled(2 * n);
    zospectral::RealFft(2 * n).inverse(spectrum.data(), doubled.data());
    for (float& x : doubled)
    {
        x *= 2.0f;
    }
    zospectral::ModalSettings settings;
    const zomodalcases::Score at48 = zomodalcases::score(
        r.truth, zospectral::estimate_modes(r.samples.data(), n, settings).modes);
    settings.sample_rate = 96000;
    const zomodalcases::Score at96 = zomodalcases::score(
        r.truth, zospectral::estimate_modes(doubled.data(), doubled.size(), settings).modes);
    EXPECT_NEAR(double(at96.found), double(at48.found), 1.0);
    EXPECT_GE(at96.recall, at48.recall - 0.05);
    EXPECT_GE(at96.precision, 0.9);
}

// Amplitude and phase refer to the fit start, the levels to the strongest.
// The band plan follows the sample rate.
TEST(Modal, AmplitudePhaseAndLevelAtTheFitStart)
{
    for (const double fs : {44100.0, 48000.0, 96000.0})
    {
        const double f1 = 700.0, b1 = 2.0, a1 = 0.5, p1 = 0.4;
        const double f2 = 1900.0, b2 = 6.0, a2 = 0.05, p2 = -2.0;
        std::vector<float> x(static_cast<std::size_t>(fs));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = double(i) / fs;
            x[i] = float(a1 * std::exp(-M_PI * b1 * t) * std::cos(2 * M_PI * f1 * t + p1) +
                         a2 * std::exp(-M_PI * b2 * t) * std::cos(2 * M_PI * f2 * t + p2));
        }
        zospectral::ModalSettings settings;
        settings.sample_rate = fs;
        const zospectral::ModalResult r = zospectral::estimate_modes(x.data(), x.size(), settings);
        ASSERT_EQ(r.modes.size(), 2u) << fs;
        const double t0 = double(r.fit_start) / fs;
        // The band filters' span: about 11 ms at any rate.
        EXPECT_GT(r.first_fitted, r.fit_start + std::size_t(0.005 * fs)) << fs;
        EXPECT_LT(r.first_fitted, r.fit_start + std::size_t(0.02 * fs)) << fs;
        const zospectral::Mode& m1 = r.modes[0];
        const zospectral::Mode& m2 = r.modes[1];
        EXPECT_NEAR(m1.freq_hz, f1, 1e-5) << fs;
        EXPECT_NEAR(m1.bw_hz, b1, 1e-4) << fs;
        EXPECT_NEAR(m1.amplitude, a1 * std::exp(-M_PI * b1 * t0), 1e-5) << fs;
        EXPECT_NEAR(std::remainder(m1.phase - (2 * M_PI * f1 * t0 + p1), 2 * M_PI), 0.0, 1e-4);
        EXPECT_NEAR(std::remainder(m2.phase - (2 * M_PI * f2 * t0 + p2), 2 * M_PI), 0.0, 1e-3);
        EXPECT_DOUBLE_EQ(m1.level_db, 0.0);
        EXPECT_NEAR(m2.level_db, 20 * std::log10(a2 / a1) - 27.29 * (b2 - b1) * t0, 0.01);
        EXPECT_NEAR(m1.importance, m1.amplitude * m1.amplitude / m1.bw_hz, 1e-12);
    }
}

TEST(Modal, RangeAndCountLimits)
{
    const zomodalcases::Rendering r = zomodalcases::render_case(zomodalcases::standard_case("few"));
    zospectral::ModalSettings settings;
    // Levels 0, -6, -14 and -24 dB with bandwidths 1.5, 3, 6 and 12 Hz: in
    // importance (level and ring time) 0, -9, -20 and -33 dB. The range holds
    // for both.
    settings.range_db = 25;
    EXPECT_EQ(zospectral::estimate_modes(r.samples.data(), r.samples.size(), settings).modes.size(),
              3u);
    settings.range_db = 60;
    settings.max_modes = 2;
    settings.fmax_hz = 3000;
    double last = -1;
    settings.progress = [&](double done)
    {
        EXPECT_GE(done, last);
        last = done;
    };
    const zospectral::ModalResult limited =
        zospectral::estimate_modes(r.samples.data(), r.samples.size(), settings);
    EXPECT_EQ(limited.modes.size(), 2u);
    EXPECT_DOUBLE_EQ(last, 1.0);
    settings.max_modes = 0;
    settings.progress = nullptr;
    settings.fmin_hz = 400;
    for (const zospectral::Mode& m :
         zospectral::estimate_modes(r.samples.data(), r.samples.size(), settings).modes)
    {
        EXPECT_GE(m.freq_hz, 400.0);
        EXPECT_LE(m.freq_hz, 3000.0);
    }
}

// A ring shorter than min_ring_s is the attack's, which no fit keeps; one
// that makes a strong peak of the recording's spectrum gets a mode from
// that peak. A near-double pole (an envelope t exp(-a t), as a recording's
// partial may have) is one mode.
TEST(Modal, AttackRingsAndDoublePolesAreNotModes)
{
    const double fs = 48000;
    std::vector<float> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = double(i) / fs;
        x[i] = float(0.5 * std::exp(-M_PI * 2.0 * t) * std::cos(2 * M_PI * 500.0 * t) +
                     0.5 * std::exp(-M_PI * 80.0 * t) * std::cos(2 * M_PI * 2000.0 * t) +
                     2.0 * t * std::exp(-M_PI * 3.0 * t) * std::cos(2 * M_PI * 3100.0 * t));
    }
    zospectral::ModalSettings settings;
    const zospectral::ModalResult kept = zospectral::estimate_modes(x.data(), x.size(), settings);
    ASSERT_EQ(kept.modes.size(), 3u);
    EXPECT_NEAR(kept.modes[0].freq_hz + kept.modes[1].freq_hz, 3600.0, 0.01);
    EXPECT_NEAR(kept.modes[2].freq_hz, 2000.0, 8.0); // within 0.4 %
    EXPECT_EQ(kept.dropped.back().added, 1u);
    settings.min_ring_s = 0;
    const zospectral::ModalResult all = zospectral::estimate_modes(x.data(), x.size(), settings);
    EXPECT_EQ(all.modes.size(), 3u);
}

// A bar's upper partials may die inside the exciter while they stand among
// the strongest peaks of its spectrum: the fit drops them as the attack's,
// and each gets a mode at its peak, with the decay of its own short-time
// bin. A noise floor's peaks do not ring down and get none, and a long
// decay's peaks all have their modes already.
TEST(Modal, StrongPeaksThatDieEarlyGetModes)
{
    std::vector<float> x = rings(
        96000,
        {{0.3, 440, 1.5}, {0.2, 1210, 3}, {0.6, 2950, 70}, {0.4, 4800, 55, 1.0}, {0.1, 7300, 8}});
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 3e-5f);
    for (float& v : x)
    {
        v += noise(rng);
    }
    zospectral::ModalSettings settings;
    const zospectral::ModalResult r = zospectral::estimate_modes(x.data(), x.size(), settings);
    ASSERT_EQ(r.dropped.back().pass, "at spectral peaks without a mode");
    EXPECT_EQ(r.dropped.back().added, 2u);
    ASSERT_EQ(r.modes.size(), 5u);
    for (const Ring& want : {Ring{0, 2950, 70}, Ring{0, 4800, 55}})
    {
        const zospectral::Mode* near = nullptr;
        for (const zospectral::Mode& m : r.modes)
        {
            if (std::abs(m.freq_hz - want.freq_hz) <= 0.004 * want.freq_hz)
            {
                near = &m;
            }
        }
        ASSERT_NE(near, nullptr) << want.freq_hz << " Hz";
        EXPECT_NEAR(near->bw_hz, want.bw_hz, 0.3 * want.bw_hz) << want.freq_hz << " Hz";
        EXPECT_LE(near->level_db, 0.0);
    }
    for (std::size_t k = 1; k < r.modes.size(); ++k)
    {
        EXPECT_GE(r.modes[k - 1].importance, r.modes[k].importance);
    }

    const std::vector<float> clean =
        rings(96000, {{0.3, 440, 1.5}, {0.2, 1210, 3}, {0.1, 7300, 8}});
    const zospectral::ModalResult plain =
        zospectral::estimate_modes(clean.data(), clean.size(), settings);
    EXPECT_EQ(plain.modes.size(), 3u);
    EXPECT_EQ(plain.dropped.back().added, 0u);
}

// A quiet partial (a strike and a long ring at one pitch) alone in its band
// beside a loud wash that fills most of the spectrum, as a cymbal's low
// partials lie under its hiss: the decay's median bin is that wash, not
// noise, and stands 10 dB under the partial's band. Judged by it, the band
// was fitted for its first 48 ms and the ring came out 1.8 s; judged by its
// own noise, 24 dB lower, for as long as the partial stands over that.
TEST(Modal, AQuietBandUnderALoudWashIsFittedForItsRing)
{
    const std::size_t n = 4 * 48000;
    const auto bw = [](double t60_s) { return std::log(1000.0) / (M_PI * t60_s); };
    std::vector<float> x = rings(n, {{0.0025, 520, bw(3.0)}, {0.005, 520, bw(0.1)}});
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Twice-differenced white noise falling 60 dB a second: 50 dB under its
    // top at 520 Hz.
    double before = 0, last = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = noise(rng), t = double(i) / 48000.0;
        x[i] += float(0.02 * (w - 2 * last + before) * std::exp(-M_PI * bw(1.0) * t) +
                      3e-4 * noise(rng));
        before = last;
        last = w;
    }
    zospectral::ModalSettings settings;
    const zospectral::ModalResult r = zospectral::estimate_modes(x.data(), x.size(), settings);
    double ring = 0;
    for (const zospectral::Mode& m : r.modes)
    {
        const double t60 = std::log(1000.0) / (M_PI * m.bw_hz);
        if (std::abs(m.freq_hz - 520) < 1 && std::abs(t60 - 3) < std::abs(ring - 3))
        {
            ring = t60;
        }
    }
    EXPECT_NEAR(ring, 3.0, 0.3);
}

// A tremolo's side bands, 4 Hz either side of a 1 Hz wide partial and 12 dB
// under it, stand out of its skirt as peaks; but an exciter gives modes
// that close the partial's level, so as modes they would beat far deeper
// than the recording does. They get none; the fit folds them into the
// partial.
TEST(Modal, TremoloSideBandsGetNoModesOfTheirOwn)
{
    const double fs = 48000;
    std::vector<float> x(4 * 48000);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = double(i) / fs;
        x[i] = float(0.5 * (1.0 + 0.5 * std::cos(2 * M_PI * 4.0 * t)) * std::exp(-M_PI * t) *
                         std::cos(2 * M_PI * 600.0 * t) +
                     0.1 * std::exp(-M_PI * 2.0 * t) * std::cos(2 * M_PI * 1500.0 * t));
    }
    const zospectral::ModalResult r = analyse(x);
    ASSERT_EQ(r.modes.size(), 2u);
    EXPECT_EQ(r.dropped.back().added, 0u);
    EXPECT_NEAR(r.modes[0].freq_hz, 600.0, 0.01);
}

// A shallow tremolo, (1 + 0.1 cos 2 pi 5 t) on a 2 Hz wide partial, is
// exactly three damped sinusoids: the side poles 26 dB down make no peak of
// their own beside the partial, so the estimate is one mode; a genuine
// partial as weak but clear of the strong one's skirt stays.
TEST(Modal, TremoloSidePolesFoldIntoTheirPartial)
{
    const double fs = 48000;
    std::vector<float> x(96000);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = double(i) / fs;
        const double partial = std::exp(-M_PI * 2.0 * t) * std::cos(2 * M_PI * 700.0 * t);
        x[i] = float(0.5 * (1.0 + 0.1 * std::cos(2 * M_PI * 5.0 * t)) * partial +
                     0.025 * std::exp(-M_PI * 2.0 * t) * std::cos(2 * M_PI * 1900.0 * t));
    }
    zospectral::ModalSettings settings;
    const zospectral::ModalResult folded = zospectral::estimate_modes(x.data(), x.size(), settings);
    ASSERT_EQ(folded.modes.size(), 2u);
    EXPECT_NEAR(folded.modes[0].freq_hz, 700.0, 1e-3);
    EXPECT_NEAR(folded.modes[1].freq_hz, 1900.0, 1e-3);
    settings.drop_masked = false;
    settings.exciter_s = 0;
    const zospectral::ModalResult all = zospectral::estimate_modes(x.data(), x.size(), settings);
    EXPECT_EQ(all.modes.size(), 4u);
}

// What a short exciter carries is no mode of the model: a broad pole that
// makes no peak of its own (it has died before a 50 ms exciter ends), and a
// pole too near a stronger partial to get a level of its own, that makes
// no peak either. Both survive the masking test (their lines rise within
// 10 dB of the partials' skirts); without an exciter length all four stay.
TEST(Modal, WhatTheExciterCarriesIsNoMode)
{
    const std::vector<float> x =
        rings(96000, {{0.5, 1000, 2}, {0.4, 1008, 12}, {0.5, 3000, 1}, {0.2, 3030, 30}});
    zospectral::ModalSettings settings;
    const zospectral::ModalResult kept = zospectral::estimate_modes(x.data(), x.size(), settings);
    ASSERT_EQ(kept.modes.size(), 2u);
    EXPECT_NEAR(kept.modes[0].freq_hz + kept.modes[1].freq_hz, 4000.0, 2.0);
    settings.exciter_s = 0;
    const zospectral::ModalResult all = zospectral::estimate_modes(x.data(), x.size(), settings);
    EXPECT_EQ(all.modes.size(), 4u);
}

// A beating pair, 1 Hz apart and half a hertz wide, is two modes whatever
// their phases, including phases at which their summed line has a single
// maximum.
TEST(Modal, BeatingPairStaysTwoModesAtAnyPhase)
{
    for (const double phase : {0.0, 1.2, 2.9, 3.1, 3.4, 3.7})
    {
        const std::vector<float> x = rings(4 * 48000, {{0.5, 400, 0.5}, {0.35, 401, 0.6, phase}});
        zospectral::ModalSettings settings;
        const zospectral::ModalResult r = zospectral::estimate_modes(x.data(), x.size(), settings);
        EXPECT_EQ(r.modes.size(), 2u) << "phase " << phase;
        if (r.modes.size() != 2)
            continue;
        EXPECT_NEAR(r.modes[0].freq_hz + r.modes[1].freq_hz, 801.0, 1e-3) << "phase " << phase;
        EXPECT_NEAR(r.modes[0].bw_hz + r.modes[1].bw_hz, 1.1, 1e-3) << "phase " << phase;
    }
}

// A partial whose pitch settles by a fraction of a hertz as it rings (as a
// struck bar's may) is fitted with two or three poles a fraction of a hertz
// apart that follow its envelope; the effect rings them at one level, and
// the round trip beats 3.5 to 7 dB where the recording's envelope is
// smooth. It is one mode, with the partial's decay.
TEST(Modal, APartialThatSettlesInPitchIsOneMode)
{
    struct Settling
    {
        double drop_hz, settle_s;
    };
    for (const Settling s :
         {Settling{0.3, 0.2}, Settling{0.6, 0.3}, Settling{1.0, 0.3}, Settling{2.0, 0.2}})
    {
        const double bw = 0.5;
        std::vector<float> x(4 * 48000);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = double(i) / 48000.0;
            // The phase of 1000 - drop (1 - exp(-t / settle)) hertz.
            const double cycles =
                1000.0 * t - s.drop_hz * (t - s.settle_s * (1.0 - std::exp(-t / s.settle_s)));
            x[i] = float(0.5 * std::exp(-M_PI * bw * t) * std::cos(2 * M_PI * cycles));
        }
        const zospectral::ModalResult r = analyse(x);
        ASSERT_EQ(r.modes.size(), 1u) << "drop " << s.drop_hz << " Hz in " << s.settle_s << " s";
        EXPECT_GT(r.modes[0].freq_hz, 1000.0 - s.drop_hz - 0.05);
        EXPECT_LT(r.modes[0].freq_hz, 1000.05);
        EXPECT_NEAR(r.modes[0].bw_hz, bw, 0.05 * bw);
    }
}

// A hundred modes spaced down to 0.4 of their bandwidths make few peaks of
// their own, and a band holds more of them than a small covariance
// resolves; they are all resonances, which no rule for a recording's
// satellites may take away. In noise the fit from one start settles among
// them with poles between modes (two noise seeds: 3 % of the modes found
// were none).
TEST(Modal, OverlappingModesAreAllFound)
{
    const zomodalcases::ModalCase c = zomodalcases::overlap_case();
    struct Expected
    {
        double snr_db;
        std::uint64_t seed;
        double min_recall, min_precision;
    };
    for (const Expected e : {Expected{zomodalcases::kClean, 1, 0.97, 0.98},
                             Expected{60.0, 1, 0.95, 0.98}, Expected{60.0, 2, 0.95, 0.98}})
    {
        const zomodalcases::Rendering r = zomodalcases::render_case(c, e.snr_db, e.seed);
        const zomodalcases::Score s = zomodalcases::score(r.truth, analyse(r.samples).modes);
        EXPECT_GE(s.recall, e.min_recall) << e.snr_db << " dB, seed " << e.seed;
        EXPECT_GE(s.precision, e.min_precision) << e.snr_db << " dB, seed " << e.seed;
        EXPECT_LE(s.bw_median, 0.005) << e.snr_db << " dB, seed " << e.seed;
    }
}

// At 30 dB SNR the noise hides most of a crowded band's eigenvalue fall,
// but the larger covariance still comes down to the band's own noise: the
// band is fitted as the sum of modes it is, and the strong modes are not
// pulled off by neighbours left out of the fit (one start alone found a
// third of the modes, 6e-4 off at the median).
TEST(Modal, OverlappingModesInNoiseAreFittedTogether)
{
    const zomodalcases::Rendering r =
        zomodalcases::render_case(zomodalcases::overlap_case(), 30.0, 1);
    const zomodalcases::Score s = zomodalcases::score(r.truth, analyse(r.samples).modes);
    EXPECT_GE(s.recall, 0.6);
    EXPECT_GE(s.precision, 0.9);
    EXPECT_LE(s.freq_median, 2e-4);
}

// Nothing that rings: no modes, and no exception.
TEST(Modal, SilenceNoiseAndShortInputGiveNoModes)
{
    std::vector<float> silence(48000, 0.0f);
    EXPECT_TRUE(analyse(silence).modes.empty());

    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> white(96000);
    for (float& v : white)
    {
        v = noise(rng);
    }
    EXPECT_LE(analyse(white).modes.size(), 2u);

    const zomodalcases::Rendering r = zomodalcases::render_case(zomodalcases::standard_case("few"));
    const std::vector<float> tiny(r.samples.begin(), r.samples.begin() + 2500);
    EXPECT_TRUE(analyse(tiny).modes.empty());
    EXPECT_TRUE(analyse({}).modes.empty());
}

TEST(Modal, RejectsNonFiniteInputAndBadRates)
{
    std::vector<float> x(4800, 0.0f);
    x[100] = NAN;
    EXPECT_THROW(analyse(x), std::invalid_argument);
    x[100] = 0.0f;
    zospectral::ModalSettings settings;
    settings.sample_rate = 0;
    EXPECT_THROW(zospectral::estimate_modes(x.data(), x.size(), settings), std::invalid_argument);
}

} // namespace
