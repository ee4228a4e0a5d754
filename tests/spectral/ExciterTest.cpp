#include "ZoSpectral/Exciter.h"
#include "ZoSpectral/RoundTrip.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
const double RATE = 48000;

struct Resonance
{
    double freq_hz, bw_hz;
};

// Impulse response of two-pole resonators with the effect's shape, gain x
// (y[n] - y[n-2]), at level_db, in double precision.
std::vector<float> resonators(std::size_t n, double level_db, const std::vector<Resonance>& modes)
{
    const double pi = std::acos(-1.0);
    std::vector<double> out(n, 0.0);
    for (const Resonance& mode : modes)
    {
        const double r = std::exp(-pi * mode.bw_hz / RATE);
        const double a1 = 2 * r * std::cos(2 * pi * mode.freq_hz / RATE), a2 = -r * r;
        const double gain = 0.5 * std::pow(10.0, -level_db / 20);
        double y1 = 0, y2 = 0;
        for (std::size_t t = 0; t < n; ++t)
        {
            const double y = a1 * y1 + a2 * y2 + (t == 0 ? 1.0 : 0.0);
            out[t] += gain * (y - y2);
            y2 = y1;
            y1 = y;
        }
    }
    return std::vector<float>(out.begin(), out.end());
}

// A few modes, among them a beating pair and two that ring for seconds.
std::vector<float> response(std::size_t n, double level_db)
{
    return resonators(n, level_db, {{220, 0.8}, {563, 3}, {1207, 0.4}, {1210, 0.5}, {4400, 40}});
}

std::vector<float> direct_convolution(const std::vector<float>& h, const std::vector<float>& e,
                                      std::size_t n)
{
    std::vector<float> out(n);
    for (std::size_t t = 0; t < n; ++t)
    {
        double sum = 0;
        for (std::size_t k = 0; k < e.size() && k <= t; ++k)
            sum += static_cast<double>(e[k]) * h[t - k];
        out[t] = static_cast<float>(sum);
    }
    return out;
}

std::vector<float> burst(std::size_t length, float amplitude)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> draw(-amplitude, amplitude);
    std::vector<float> e(length);
    for (float& v : e)
        v = draw(random);
    return e;
}

// The recording stops while the long modes still ring, which is where the
// Toeplitz matrix and the exact one differ.
TEST(Exciter, RecoversTheExciterOfARecordingCutWhileRinging)
{
    const std::size_t n = 24000;
    const std::vector<float> h = response(n, 0);
    const std::vector<float> e = burst(300, 0.5f);
    const std::vector<float> x = direct_convolution(h, e, n);

    zospectral::ExciterSettings settings;
    settings.length = 600;
    const zospectral::Exciter found =
        zospectral::design_exciter(x.data(), n, h.data(), n, settings);
    ASSERT_EQ(found.samples.size(), 600u);
    double worst = 0;
    for (std::size_t k = 0; k < 600; ++k)
        worst = std::max(worst, std::abs(found.samples[k] - (k < e.size() ? e[k] : 0.0f)) * 1.0);
    EXPECT_LT(worst, 1e-3);
    EXPECT_LT(found.residual_db, -100);
}

// Modes that have died long before the recording ends make the normal
// equations exactly Toeplitz, so the first solve alone must already be the
// least-squares exciter: against a dense solve of the same equations, for
// lengths from one sample (where the inverse is a division) to 480.
TEST(Exciter, FirstSolveIsTheDenseLeastSquaresSolution)
{
    const std::size_t n = 24000;
    const std::vector<float> h = resonators(n, 0, {{300, 20}, {1200, 30}, {1210, 25}, {7000, 60}});
    std::vector<float> x = direct_convolution(h, burst(200, 0.5f), n);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1e-3f);
    for (float& v : x)
        v += noise(random);
    for (const std::size_t length : {1, 2, 3, 480})
    {
        const auto size = static_cast<Eigen::Index>(length);
        zospectral::ExciterSettings settings;
        settings.length = length;
        settings.regularization = 1e-9;
        settings.refinements = 0;
        const zospectral::Exciter found =
            zospectral::design_exciter(x.data(), n, h.data(), n, settings);
        ASSERT_EQ(found.samples.size(), length);

        Eigen::VectorXd autocorrelation = Eigen::VectorXd::Zero(size);
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(size);
        for (std::size_t k = 0; k < length; ++k)
            for (std::size_t t = k; t < n; ++t)
            {
                autocorrelation[Eigen::Index(k)] += double(h[t - k]) * h[t];
                rhs[Eigen::Index(k)] += double(h[t - k]) * x[t];
            }
        Eigen::MatrixXd normal(size, size);
        for (Eigen::Index i = 0; i < normal.rows(); ++i)
            for (Eigen::Index j = 0; j < normal.cols(); ++j)
                normal(i, j) = autocorrelation[std::abs(i - j)];
        normal.diagonal().array() += settings.regularization * autocorrelation[0];
        const Eigen::VectorXd dense = normal.ldlt().solve(rhs);
        double worst = 0;
        for (std::size_t k = 0; k < length; ++k)
            worst = std::max(worst, std::abs(found.samples[k] - dense[Eigen::Index(k)]));
        EXPECT_LT(worst, 1e-5 * dense.cwiseAbs().maxCoeff()) << length;
    }
}

TEST(Exciter, ConvolutionMatchesTheDirectSum)
{
    const std::vector<float> h = response(5000, 6);
    const std::vector<float> e = burst(123, 1.0f);
    const std::vector<float> fast =
        zospectral::convolve(h.data(), h.size(), e.data(), e.size(), 4000);
    const std::vector<float> slow = direct_convolution(h, e, 4000);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t t = 0; t < fast.size(); ++t)
        ASSERT_NEAR(fast[t], slow[t], 1e-5) << t;
}

TEST(Exciter, LevelPutsTheExciterPeakWhereAskedAndKeepsTheRecording)
{
    const std::size_t n = 12000;
    const std::vector<float> e = burst(50, 0.05f);
    const std::vector<float> x = direct_convolution(response(n, 0), e, n);
    zospectral::ExciterSettings settings;
    settings.length = 200;
    const float target = 0.891f;
    const zospectral::LevelledExciter found = zospectral::design_levelled_exciter(
        x.data(), n, [n](double level) { return response(n, level); }, 0.0, target, settings);
    float peak = 0;
    for (float v : found.exciter.samples)
        peak = std::max(peak, std::abs(v));
    // The level comes from a Toeplitz solve alone, which a recording cut
    // while ringing moves by a fraction of a dB; the design for that level
    // is exact.
    EXPECT_NEAR(20 * std::log10(peak / target), 0.0, 0.5);
    // Quieter modes ask for a louder exciter.
    float start_peak = 0;
    for (float v : e)
        start_peak = std::max(start_peak, std::abs(v));
    EXPECT_NEAR(found.level_db, 20 * std::log10(target / start_peak), 0.5);
    EXPECT_LT(found.exciter.residual_db, -100);
}

// A design after another of the same sizes reuses its transforms' plans:
// the same bits, with a design of other sizes in between.
TEST(Exciter, ARepeatedDesignGivesTheSameBits)
{
    const std::size_t n = 6000;
    const std::vector<float> h = response(n, 0);
    const std::vector<float> x = direct_convolution(h, burst(40, 0.5f), n);
    zospectral::ExciterSettings settings;
    settings.length = 120;
    const zospectral::Exciter first =
        zospectral::design_exciter(x.data(), n, h.data(), n, settings);
    zospectral::ExciterSettings other = settings;
    other.length = 50;
    zospectral::design_exciter(x.data(), n / 2, h.data(), n / 2, other);
    const zospectral::Exciter again =
        zospectral::design_exciter(x.data(), n, h.data(), n, settings);
    EXPECT_EQ(again.samples, first.samples);
    EXPECT_EQ(again.played, first.played);
    EXPECT_EQ(again.residual_db, first.residual_db);
}

TEST(Exciter, EmptyInputGivesNoExciter)
{
    const std::vector<float> h = response(100, 0);
    zospectral::ExciterSettings settings;
    EXPECT_TRUE(
        zospectral::design_exciter(nullptr, 0, h.data(), h.size(), settings).samples.empty());
}
// The whole round trip through the library, with resonators standing in
// for the effect: a strike after 0.1 s of silence is fitted, its exciter
// starts where the recording's attack does, peaks at -1 dBFS and gives the
// recording back; the sound is told as tonal and not gliding.
TEST(RoundTrip, AStrikeComesBackLinedUpAtItsLevel)
{
    const std::vector<Resonance> truth = {{440, 2}, {1210, 6}, {2630, 15}};
    const std::size_t lead = std::size_t(0.1 * RATE), n = std::size_t(2.1 * RATE);
    const std::vector<float> strike = resonators(n - lead, 10.0, truth);
    std::vector<float> x(lead, 0.0f);
    x.insert(x.end(), strike.begin(), strike.end());

    zospectral::ModalSettings modal;
    modal.sample_rate = RATE;
    const zospectral::RecordingFit fit = zospectral::fit_recording(x.data(), n, modal);
    ASSERT_EQ(fit.modal.modes.size(), truth.size());
    EXPECT_FALSE(fit.glides);
    std::vector<Resonance> found;
    for (const zospectral::Mode& m : fit.modal.modes)
        found.push_back({m.freq_hz, m.bw_hz});

    zospectral::RoundTripSettings settings;
    settings.sample_rate = RATE;
    const std::size_t frames = n - zospectral::round_trip_start(fit.modal.onset, n, RATE);
    const zospectral::RoundTrip trip = zospectral::design_round_trip(
        x.data(), n, fit.modal.onset, settings,
        [&](double level_db) { return resonators(frames, level_db, found); });
    EXPECT_NEAR(double(trip.start), double(lead) - 0.002 * RATE, 2.0);
    ASSERT_EQ(trip.exciter.size(), trip.start + std::size_t(0.05 * RATE));
    for (std::size_t i = 0; i < trip.start; ++i)
        ASSERT_EQ(trip.exciter[i], 0.0f) << i;
    float peak = 0;
    for (float v : trip.exciter)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(20 * std::log10(peak), -1.0, 0.01);
    EXPECT_LT(trip.residual_db, -60.0);
    // Played as written from the recording's first sample, it lines up.
    const std::vector<float> h = resonators(n, trip.level_db, found);
    const std::vector<float> back =
        zospectral::convolve(h.data(), n, trip.exciter.data(), trip.exciter.size(), n);
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        error += std::pow(double(x[i]) - back[i], 2);
        energy += double(x[i]) * x[i];
    }
    EXPECT_LT(10 * std::log10(error / energy), -60.0);
    EXPECT_GT(zospectral::tonal_share(trip.recorded, RATE, settings.exciter_s).share, 0.9);
}

// The envelope of x at freq_hz in 46 ms Hann frames a quarter apart, in dB,
// over [from, to) seconds.
std::vector<double> envelope_db(const std::vector<float>& x, double freq_hz, double from, double to)
{
    const double pi = std::acos(-1.0);
    const std::size_t size = std::size_t(0.046 * RATE);
    std::vector<double> db;
    for (std::size_t at = std::size_t(from * RATE); at + size <= std::size_t(to * RATE);
         at += size / 4)
    {
        std::complex<double> sum = 0;
        for (std::size_t k = 0; k < size; ++k)
            sum += (0.5 - 0.5 * std::cos(2 * pi * double(k) / double(size - 1))) *
                   double(x[at + k]) * std::polar(1.0, -2 * pi * freq_hz * double(k) / RATE);
        db.push_back(20 * std::log10(std::abs(sum)));
    }
    return db;
}

// The round trip of a recording of decaying cosines from `lead` (their
// amplitudes there), n samples, played by resonators of `modes`, which the
// round trip may change; the modes' amplitudes and phases refer to lead.
zospectral::RoundTrip cosines_round_trip(const std::vector<zospectral::Mode>& recording,
                                         std::vector<zospectral::Mode>& modes, std::size_t lead,
                                         std::size_t n)
{
    const double pi = std::acos(-1.0);
    std::vector<float> x(n, 0.0f);
    for (const zospectral::Mode& m : recording)
        for (std::size_t t = lead; t < n; ++t)
        {
            const double s = double(t - lead) / RATE;
            x[t] +=
                float(m.amplitude * std::exp(-pi * m.bw_hz * s) * std::cos(2 * pi * m.freq_hz * s));
        }
    zospectral::RoundTripSettings settings;
    settings.sample_rate = RATE;
    settings.fit_start = lead;
    const std::size_t frames = n - zospectral::round_trip_start(lead, n, RATE);
    const auto response = [&](const std::vector<zospectral::Mode>& played_modes, double level_db)
    {
        std::vector<Resonance> played;
        for (const zospectral::Mode& m : played_modes)
            played.push_back({m.freq_hz, m.bw_hz});
        return resonators(frames, level_db, played);
    };
    return zospectral::design_round_trip(x.data(), n, lead, settings, modes, response);
}

// A partial with a satellite 8 Hz off, which a 50 ms exciter can only play
// at the partial's own level: the round trip beats 8 times a second where
// the recording rings smoothly, so the satellite goes, the exciter is
// designed again and the round trip follows the recording's envelope. A
// pair the recording beats with stays a pair: one 8 Hz apart that it
// beats as deep, and one a hertz apart, too close for any exciter to level,
// whose fitted amplitudes and phases follow the recording's beating; the
// same pair from a fit that does not (no amplitudes) loses its weaker mode.
TEST(RoundTrip, ASatelliteThatBeatsGoesAPairThatTheRecordingBeatsStays)
{
    struct Case
    {
        std::vector<zospectral::Mode> recording, model; // the recording's amplitudes at the lead
        double calmed_hz;                               // 0: none
    };
    const std::vector<zospectral::Mode> pair = {
        {1000, 0.5, 0.5}, {1001, 0.6, 0.35}, {2300, 2.0, 0.3}};
    const std::vector<Case> cases = {
        {{{1000, 1.5, 0.5}, {2300, 2.0, 0.3}}, {{1000, 1.5}, {1008, 1.5}, {2300, 2.0}}, 1008},
        {{{1000, 1.5, 0.4}, {1008, 1.5, 0.4}, {2300, 2.0, 0.3}},
         {{1000, 1.5}, {1008, 1.5}, {2300, 2.0}},
         0},
        {pair, pair, 0},
        {pair, {{1000, 0.5}, {1001, 0.6}, {2300, 2.0}}, 1001},
    };
    const std::size_t lead = std::size_t(0.05 * RATE), n = std::size_t(2 * RATE);
    for (const Case& c : cases)
    {
        std::vector<zospectral::Mode> modes = c.model;
        const zospectral::RoundTrip trip = cosines_round_trip(c.recording, modes, lead, n);
        ASSERT_EQ(trip.resynthesis.size(), trip.recorded.size());
        const std::size_t calmed = c.calmed_hz > 0 ? 1 : 0;
        ASSERT_EQ(trip.calmed.size(), calmed) << c.calmed_hz;
        EXPECT_EQ(modes.size(), c.model.size() - calmed);
        if (calmed)
        {
            EXPECT_EQ(trip.calmed.front().freq_hz, c.calmed_hz);
        }
        if (c.calmed_hz != 1008)
            continue;
        // The round trip's envelope at the partial is the recording's.
        const std::vector<double> heard = envelope_db(trip.recorded, 1000, 0.1, 1.0);
        const std::vector<double> played = envelope_db(trip.resynthesis, 1000, 0.1, 1.0);
        double offset = 0, misfit = 0;
        for (std::size_t j = 0; j < heard.size(); ++j)
            offset += (played[j] - heard[j]) / double(heard.size());
        for (std::size_t j = 0; j < heard.size(); ++j)
            misfit = std::max(misfit, std::abs(played[j] - heard[j] - offset));
        EXPECT_LT(misfit, 1.0);
        EXPECT_LT(trip.residual_db, -20);
    }
}
// Peak to peak of a dB track about its least-squares line.
double ripple_db(const std::vector<double>& db)
{
    double st = 0, sd = 0, stt = 0, std_ = 0;
    const double count = double(db.size());
    for (std::size_t j = 0; j < db.size(); ++j)
    {
        st += double(j);
        sd += db[j];
        stt += double(j) * double(j);
        std_ += double(j) * db[j];
    }
    const double slope = (count * std_ - st * sd) / (count * stt - st * st);
    const double intercept = (sd - slope * st) / count;
    double low = 1e300, high = -1e300;
    for (std::size_t j = 0; j < db.size(); ++j)
    {
        low = std::min(low, db[j] - intercept - slope * double(j));
        high = std::max(high, db[j] - intercept - slope * double(j));
    }
    return high - low;
}

// A partial the fit put 3 Hz off its pitch: a 50 ms exciter cannot pull
// the mode back, so the round trip follows the recording for a while and
// then beats against what it should have been, 6 dB and more over the
// recording's smooth decay. The mode stands for the partial's peak, so no
// drop may calm it; one mode at the partial's peak with the recording's
// decay there takes its place. A doublet 3 Hz apart whose halves differ
// in level (each a peak) beats deeper in the round trip too, but one mode
// gives the recording back worse than the pair does: it keeps its modes.
TEST(RoundTrip, AModeOffItsPartialBecomesOneAtThePartialsPeak)
{
    struct Case
    {
        std::vector<zospectral::Mode> recording, model;
        bool joined;
    };
    const std::vector<Case> cases = {
        {{{1000, 0.8, 0.5}, {2300, 2.0, 0.3}}, {{1003, 0.8}, {2300, 2.0}}, true},
        {{{1000, 0.8, 0.5}, {1003, 0.8, 0.2}, {2300, 2.0, 0.3}},
         {{1000, 0.8}, {1003, 0.8}, {2300, 2.0}},
         false},
    };
    const std::size_t lead = std::size_t(0.05 * RATE), n = std::size_t(3 * RATE);
    for (const Case& c : cases)
    {
        // A fit that gives no amplitudes: nothing says the modes hold the
        // recording's own beating.
        std::vector<zospectral::Mode> modes = c.model;
        const zospectral::RoundTrip trip = cosines_round_trip(c.recording, modes, lead, n);
        ASSERT_EQ(trip.resynthesis.size(), trip.recorded.size());
        const double heard = ripple_db(envelope_db(trip.recorded, 1000, 0.02, 1.3));
        const double played = ripple_db(envelope_db(trip.resynthesis, 1000, 0.02, 1.3));
        if (!c.joined)
        {
            EXPECT_TRUE(trip.joined.empty());
            EXPECT_TRUE(trip.calmed.empty());
            EXPECT_EQ(modes.size(), c.model.size());
            EXPECT_GT(played, heard + 3.0);
            continue;
        }
        ASSERT_EQ(trip.joined.size(), 1u);
        ASSERT_EQ(trip.calmed.size(), 1u);
        EXPECT_EQ(trip.calmed.front().freq_hz, 1003);
        ASSERT_EQ(modes.size(), 2u);
        // In the first one's place.
        EXPECT_EQ(modes.front().freq_hz, trip.joined.front().freq_hz);
        EXPECT_NEAR(modes.front().freq_hz, 1000, 0.2);
        EXPECT_NEAR(modes.front().bw_hz, 0.8, 0.2);
        EXPECT_LT(played, heard + 3.0);
    }
}

} // namespace
