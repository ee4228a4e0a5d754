#include "ZoSpectral/DecayMatch.h"
#include "ZoSpectral/BandLevels.h"
#include "ZoSpectral/RoundTrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
const double RATE = 48000;
const double PI = std::acos(-1.0);

struct Partial
{
    double freq_hz, t60_s, amplitude;
};

double bandwidth(double t60_s) { return std::log(1000.0) / (PI * t60_s); }

// Damped cosines from sample `from` on, and white noise of the given
// standard deviation everywhere.
std::vector<float> decay(std::size_t n, std::size_t from, const std::vector<Partial>& partials,
                         double noise_sd = 0, unsigned seed = 1)
{
    std::vector<double> out(n, 0.0);
    for (const Partial& p : partials)
    {
        const double rate = PI * bandwidth(p.t60_s) / RATE, w = 2 * PI * p.freq_hz / RATE;
        for (std::size_t t = from; t < n; ++t)
            out[t] +=
                p.amplitude * std::exp(-rate * double(t - from)) * std::cos(w * double(t - from));
    }
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, noise_sd > 0 ? noise_sd : 1);
    if (noise_sd > 0)
        for (double& v : out)
            v += noise(random);
    return std::vector<float>(out.begin(), out.end());
}

// The response of modes as the effect would ring them, frames samples of
// damped cosines at the level's gain.
std::function<std::vector<float>(const std::vector<zospectral::Mode>&, double)>
response_of(std::size_t frames)
{
    return [frames](const std::vector<zospectral::Mode>& modes, double level_db)
    {
        std::vector<Partial> partials;
        for (const zospectral::Mode& m : modes)
            partials.push_back(
                {m.freq_hz, std::log(1000.0) / (PI * m.bw_hz), std::pow(10.0, -level_db / 20)});
        return decay(frames, 0, partials);
    };
}

const zospectral::BandRing* ring_at(const std::vector<zospectral::BandRing>& rings, double hz)
{
    for (const zospectral::BandRing& r : rings)
        if (hz >= r.band.low_hz && hz < r.band.high_hz)
            return &r;
    return nullptr;
}

// A partial's band rings for its T60, whether the recording ends in a
// flat noise floor (taken off) or is cut while it still rings.
TEST(BandRings, ReadAPartialsDecayTime)
{
    struct Case
    {
        double t60_s, seconds, noise_sd;
    };
    for (const Case& c : {Case{0.4, 2, 0}, Case{1.5, 4, 0}, Case{0.4, 2, 1e-4}, Case{1.0, 1, 0}})
    {
        const std::size_t n = std::size_t(c.seconds * RATE);
        const std::vector<float> x = decay(n, 0, {{1000, c.t60_s, 0.5}}, c.noise_sd);
        const std::vector<zospectral::BandRing> rings =
            zospectral::band_rings(x.data(), n, RATE, {});
        const zospectral::BandRing* r = ring_at(rings, 1000);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->t / c.t60_s, 1.0, 0.05) << c.t60_s << " s, noise " << c.noise_sd;
        EXPECT_EQ(r->bottom_db, -35.0);
    }
}

// A band that rings too short in the round trip gets its modes' decays
// stretched by the ratio, at most max_factor; a band that agrees and the
// modes outside the corrected band stay as they were.
TEST(MatchBandRings, ScalesOnlyTheModesOfBandsThatDisagree)
{
    const std::size_t n = std::size_t(3 * RATE);
    struct Case
    {
        double recorded_t60, played_t60, factor;
    };
    for (const Case& c :
         {Case{1.2, 0.8, 0.8 / 1.2}, Case{0.5, 0.6, 0.6 / 0.5}, Case{1.5, 0.3, 0.5}})
    {
        const std::vector<float> recorded =
            decay(n, 0, {{1000, c.recorded_t60, 0.5}, {4000, 0.5, 0.3}});
        const std::vector<float> played =
            decay(n, 0, {{1000, c.played_t60, 0.5}, {4000, 0.5, 0.3}});
        std::vector<zospectral::Mode> modes = {{1000, bandwidth(c.played_t60)},
                                               {1020, bandwidth(c.played_t60)},
                                               {4000, bandwidth(0.5)}};
        const std::vector<zospectral::RingCorrection> fixed =
            zospectral::match_band_rings(recorded, played, RATE, modes);
        ASSERT_EQ(fixed.size(), 1u) << c.recorded_t60;
        EXPECT_EQ(fixed[0].modes, 2u);
        EXPECT_NEAR(fixed[0].factor / c.factor, 1.0, 0.03);
        EXPECT_DOUBLE_EQ(modes[0].bw_hz, bandwidth(c.played_t60) * fixed[0].factor);
        EXPECT_DOUBLE_EQ(modes[1].bw_hz, bandwidth(c.played_t60) * fixed[0].factor);
        EXPECT_DOUBLE_EQ(modes[2].bw_hz, bandwidth(0.5));
    }
    // Within the tolerance nothing moves; nor does a band of more modes than
    // the exciter can give levels of their own (one per 20 Hz), whose
    // round trip may ring otherwise for its levels alone.
    const std::vector<float> recorded = decay(n, 0, {{1000, 0.8, 0.5}});
    const std::vector<float> close = decay(n, 0, {{1000, 0.83, 0.5}});
    const std::vector<float> far = decay(n, 0, {{1000, 0.5, 0.5}});
    std::vector<zospectral::Mode> one = {{1000, bandwidth(0.83)}}, crowd;
    for (int k = 0; k < 12; ++k)
        crowd.push_back({900 + 18.0 * k, bandwidth(0.5)});
    EXPECT_TRUE(zospectral::match_band_rings(recorded, close, RATE, one).empty());
    EXPECT_DOUBLE_EQ(one[0].bw_hz, bandwidth(0.83));
    EXPECT_TRUE(zospectral::match_band_rings(recorded, far, RATE, crowd).empty());
    EXPECT_DOUBLE_EQ(crowd[5].bw_hz, bandwidth(0.5));
}

// A later match moves only a band that the match before moved as its
// factor should: its modes ring it. A band whose ring hardly moved rings by
// something else, and a band not matched before was moved by its
// neighbours; their modes stay.
TEST(MatchBandRings, AgainOnlyWhereTheModesRingTheBand)
{
    const std::size_t n = std::size_t(3 * RATE);
    const std::vector<float> recorded = decay(n, 0, {{1000, 1.5, 0.5}, {4000, 0.8, 0.3}});
    // The first match found the 1 kHz band ringing 0.5 s and halved its
    // modes' bandwidths.
    zospectral::RingCorrection before;
    before.centre_hz = 1000;
    before.t_recorded = 1.5;
    before.t_resynthesis = 0.5;
    before.factor = 0.5;
    struct Case
    {
        double played_t60; // the 1 kHz band's ring now
        bool again;
    };
    for (const Case& c : {Case{0.8, true}, Case{0.55, false}})
    {
        const std::vector<float> played =
            decay(n, 0, {{1000, c.played_t60, 0.5}, {4000, 0.4, 0.3}});
        std::vector<zospectral::Mode> modes = {{1000, bandwidth(c.played_t60)},
                                               {4000, bandwidth(0.4)}};
        const std::vector<zospectral::RingCorrection> last = {before};
        const std::vector<zospectral::RingCorrection> fixed =
            zospectral::match_band_rings(recorded, played, RATE, modes, {}, &last);
        ASSERT_EQ(fixed.size(), c.again ? 1u : 0u) << c.played_t60;
        EXPECT_EQ(modes[0].bw_hz == bandwidth(c.played_t60), !c.again) << c.played_t60;
        EXPECT_DOUBLE_EQ(modes[1].bw_hz, bandwidth(0.4));
    }
}

// A recording faded out over its last tenth: its noise falls there, so it
// passes for no flat floor, is not taken off, and the band seems to ring
// for seconds after its partial has died. The mode, which rings as the
// partial does, must stay.
TEST(MatchBandRings, NoiseThatSeemsToRingMovesNoMode)
{
    const std::size_t n = std::size_t(2 * RATE);
    const std::vector<Partial> partial = {{400, 0.2, 0.5}};
    std::vector<float> recorded = decay(n, 0, partial, 3e-2);
    for (std::size_t t = n - n / 10; t < n; ++t)
        recorded[t] *= float(1 - 0.7 * double(t - (n - n / 10)) / double(n / 10));
    const std::vector<zospectral::BandRing> rings =
        zospectral::band_rings(recorded.data(), n, RATE, {});
    ASSERT_GT(ring_at(rings, 400)->t, 1.0);
    EXPECT_NEAR(ring_at(rings, 400)->t_quiet / 0.2, 1.0, 0.1);
    const std::vector<float> played = decay(n, 0, partial);
    std::vector<zospectral::Mode> modes = {{400, bandwidth(0.2)}};
    EXPECT_TRUE(zospectral::match_band_rings(recorded, played, RATE, modes).empty());
    EXPECT_DOUBLE_EQ(modes[0].bw_hz, bandwidth(0.2));
}

// The whole round trip: a partial that falls fast and then rings on (two
// decays at one pitch, which the estimator makes one mode fitted to the
// first seconds) comes back ringing as long as the recording's band; a
// partial whose decay is one exponential keeps its fitted bandwidth.
TEST(RoundTrip, APartialThatRingsOnComesBackRingingAsLong)
{
    const std::size_t lead = std::size_t(0.05 * RATE), n = std::size_t(4 * RATE);
    const std::vector<float> x =
        decay(n, lead, {{1000, 0.4, 0.5}, {1000, 1.2, 0.08}, {3000, 0.8, 0.2}});
    zospectral::ModalSettings modal;
    modal.sample_rate = RATE;
    const zospectral::RecordingFit fit = zospectral::fit_recording(x.data(), n, modal);
    ASSERT_FALSE(fit.modal.modes.empty());

    zospectral::RoundTripSettings settings;
    settings.sample_rate = RATE;
    const std::size_t frames = n - zospectral::round_trip_start(fit.modal.onset, n, RATE);
    const auto response = response_of(frames);
    const auto ring_error = [&](const zospectral::RoundTrip& trip, double hz)
    {
        const auto heard = zospectral::band_rings(trip.recorded.data(), frames, RATE, {});
        const auto played =
            zospectral::band_rings(trip.resynthesis.data(), frames, RATE, {}, &heard);
        return ring_at(played, hz)->t / ring_at(heard, hz)->t - 1;
    };
    for (bool match : {false, true})
    {
        settings.match_rings = match;
        std::vector<zospectral::Mode> modes = fit.modal.modes;
        const zospectral::RoundTrip trip =
            zospectral::design_round_trip(x.data(), n, fit.modal.onset, settings, modes, response);
        ASSERT_EQ(trip.resynthesis.size(), frames);
        if (!match)
        {
            // What the fit alone gives: the band dies too soon.
            EXPECT_LT(ring_error(trip, 1000), -0.2);
            EXPECT_TRUE(trip.rings.empty());
            continue;
        }
        EXPECT_NEAR(ring_error(trip, 1000), 0.0, 0.1);
        EXPECT_NEAR(ring_error(trip, 3000), 0.0, 0.1);
        for (std::size_t i = 0; i < modes.size(); ++i)
        {
            if (std::fabs(modes[i].freq_hz - 3000) < 50)
            {
                EXPECT_DOUBLE_EQ(modes[i].bw_hz, fit.modal.modes[i].bw_hz);
            }
        }
    }
}
// Only a band whose round trip is off by more than the threshold is moved,
// by what it lacks; a band that agrees keeps its level.
TEST(LevelTarget, MovesTheBandsThatAreOff)
{
    const std::size_t n = std::size_t(2 * RATE);
    const std::vector<float> recorded = decay(n, 0, {{500, 0.6, 0.5}, {3000, 0.4, 0.2}});
    const std::vector<float> played = decay(n, 0, {{500, 0.6, 0.5}, {3000, 0.4, 0.1}});
    std::vector<zospectral::BandLevel> gains;
    const std::vector<float> target = zospectral::level_target(recorded, played, RATE, {}, &gains);
    // The 3 kHz partial's band and its skirts' come up by the 6 dB it lacks;
    // the bands the 500 Hz partial holds stay.
    const auto at = [&gains](double hz)
    {
        for (const zospectral::BandLevel& g : gains)
            if (std::fabs(g.centre_hz / hz - 1) < 0.05)
                return g.gain_db;
        return 0.0;
    };
    EXPECT_NEAR(at(3162), 20 * std::log10(2.0), 0.1);
    EXPECT_EQ(at(501), 0.0);
    EXPECT_EQ(at(631), 0.0);
    // 3 kHz lies between the centres of 2.5 and 3.2 kHz: it gets most of
    // the band's gain, 500 Hz none.
    const auto heard = zospectral::band_rings(recorded.data(), n, RATE, {});
    const auto moved = zospectral::band_rings(target.data(), n, RATE, {});
    EXPECT_NEAR(10 * std::log10(ring_at(moved, 500)->energy / ring_at(heard, 500)->energy), 0,
                0.05);
    EXPECT_GT(10 * std::log10(ring_at(moved, 3000)->energy / ring_at(heard, 3000)->energy), 3.5);
    EXPECT_TRUE(zospectral::level_target(recorded, recorded, RATE).empty());
}

// A partial the model holds a little off pitch correlates with it only in
// part, so the least-squares exciter gives its band less than its energy;
// designed for the recording with that band moved, the round trip gives
// the band its level back, and the fit's own residual stays what the model
// holds at best.
TEST(RoundTrip, ABandTheModelHoldsInPartGetsItsLevelBack)
{
    const std::size_t lead = std::size_t(0.05 * RATE), n = std::size_t(2 * RATE);
    const std::vector<float> x = decay(n, lead, {{600, 0.8, 0.5}, {2400, 1.2, 0.2}});
    const std::vector<zospectral::Mode> held = {{600, bandwidth(0.8)}, {2403, bandwidth(1.2)}};
    zospectral::RoundTripSettings settings;
    settings.sample_rate = RATE;
    // The levels alone: the beating check would put one mode at the
    // recording's pitch in place of the one off it.
    settings.calm_beats = false;
    const std::size_t onset = lead;
    const std::size_t frames = n - zospectral::round_trip_start(onset, n, RATE);
    const auto response = response_of(frames);
    const auto band_db = [&](const zospectral::RoundTrip& trip, double hz)
    {
        const auto heard = zospectral::band_rings(trip.recorded.data(), frames, RATE, {});
        const auto played = zospectral::band_rings(trip.resynthesis.data(), frames, RATE, {});
        return 10 * std::log10(ring_at(played, hz)->energy / ring_at(heard, hz)->energy);
    };
    for (bool match : {false, true})
    {
        settings.match_levels = match;
        std::vector<zospectral::Mode> modes = held;
        const zospectral::RoundTrip trip =
            zospectral::design_round_trip(x.data(), n, onset, settings, modes, response);
        ASSERT_EQ(trip.resynthesis.size(), frames);
        EXPECT_NEAR(band_db(trip, 600), 0.0, 0.5) << match;
        if (!match)
        {
            EXPECT_LT(band_db(trip, 2400), -2.0);
            EXPECT_EQ(trip.fit_residual_db, trip.residual_db);
            continue;
        }
        EXPECT_NEAR(band_db(trip, 2400), 0.0, 1.0);
        EXPECT_FALSE(trip.levels.empty());
        EXPECT_LT(trip.fit_residual_db, trip.residual_db);
    }
}

// A mode that rings three times too short is more than one match may
// stretch (twice): the round trip is designed again with it stretched and
// its band matched once more, and it comes back ringing as long as the
// recording's, with one correction named for its band. One pass leaves it
// short.
TEST(RoundTrip, ABandFarOffIsMatchedAgain)
{
    const std::size_t lead = std::size_t(0.05 * RATE), n = std::size_t(4 * RATE);
    const std::vector<float> x = decay(n, lead, {{1000, 1.5, 0.5}, {3000, 0.6, 0.2}});
    const std::vector<zospectral::Mode> held = {{1000, bandwidth(0.5)}, {3000, bandwidth(0.6)}};
    const std::size_t frames = n - zospectral::round_trip_start(lead, n, RATE);
    const auto response = response_of(frames);
    for (int passes : {1, 2})
    {
        zospectral::RoundTripSettings settings;
        settings.sample_rate = RATE;
        settings.rings.passes = passes;
        std::vector<zospectral::Mode> modes = held;
        const zospectral::RoundTrip trip =
            zospectral::design_round_trip(x.data(), n, lead, settings, modes, response);
        ASSERT_EQ(trip.resynthesis.size(), frames);
        const auto heard = zospectral::band_rings(trip.recorded.data(), frames, RATE, {});
        const auto played =
            zospectral::band_rings(trip.resynthesis.data(), frames, RATE, {}, &heard);
        const double error = ring_at(played, 1000)->t / ring_at(heard, 1000)->t - 1;
        ASSERT_EQ(trip.rings.size(), 1u) << passes;
        EXPECT_NEAR(trip.rings[0].factor, passes == 1 ? 0.5 : 1.0 / 3, 0.02) << passes;
        if (passes == 1)
            EXPECT_LT(error, -0.25);
        else
            EXPECT_NEAR(error, 0.0, 0.1);
        EXPECT_DOUBLE_EQ(modes[1].bw_hz, held[1].bw_hz);
    }
}
} // namespace
