// Strike signals: their length, peak and brightness.
#include "ZoObjects/Strike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
using zoobjects::StrikeParams;

// The largest absolute value, so a negative swing counts as much as a positive one. An empty
// signal gives 0.
double peak(const std::vector<float>& x)
{
    double p = 0;
    for (float v : x)
    {
        p = std::max(p, std::fabs(double(v)));
    }
    return p;
}

// Power-weighted mean frequency of the signal's spectrum up to half the rate.
double centroid_hz(const std::vector<float>& x, double rate)
{
    // At 48000 Hz the bins lie 46.875 Hz apart. Bin 0 is left out below: a one-sided pulse has
    // much of its power there, which would only pull the mean down.
    const int bins = 512;
    double num = 0, den = 0;
    for (int k = 1; k < bins; ++k)
    {
        const double f = 0.5 * rate * k / bins;
        std::complex<double> s = 0;
        // A plain Fourier sum at each bin's frequency, so the signal may have any length. The cost
        // is bins times samples, which is fine for strikes of a few hundred samples.
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            s += double(x[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / rate);
        }
        num += f * std::norm(s);
        den += std::norm(s);
    }
    return num / den;
}

// Sets the contact time alone; the other fields, the sample rate among them, keep their defaults.
StrikeParams mallet(const char* name)
{
    StrikeParams s;
    EXPECT_TRUE(zoobjects::mallet_contact_ms(name, s.contact_ms)) << name;
    return s;
}

TEST(Strike, LengthAndPeak)
{
    struct Case
    {
        double contact_ms, noise_ms, velocity, rate;
        std::size_t samples;
    };
    // The longer of the two times sets the length, not their sum: 0.1 ms of contact with 20 ms of
    // noise at 96000 Hz gives 1920 samples.
    const Case cases[] = {
        {5.0, 0, 1.0, 48000, 240},   // soft
        {0.1, 0, 1.0, 48000, 5},     // hard: 4.8 samples, rounded up
        {1.0, 0, 0.25, 44100, 45},   // 44.1 samples
        {0, 50.0, 1.0, 48000, 2400}, // the longest burst
        {0.1, 20.0, 0.5, 96000, 1920},
    };
    for (const Case& c : cases)
    {
        StrikeParams params;
        params.contact_ms = c.contact_ms;
        params.noise_ms = c.noise_ms;
        params.velocity = c.velocity;
        params.sample_rate = c.rate;
        for (zoobjects::Contact contact : {zoobjects::Contact::hertz, zoobjects::Contact::cosine})
        {
            params.contact = contact;
            const std::vector<float> x = zoobjects::strike_signal(params);
            EXPECT_EQ(x.size(), c.samples);
            // The peak may fall short of the velocity by a rounding error but must never exceed
            // it.
            EXPECT_LE(peak(x), c.velocity);
            EXPECT_NEAR(peak(x), c.velocity, 1e-7);
        }
    }
}

TEST(Strike, SofterMalletsAreDarker)
{
    // The rate given here has to equal the default of StrikeParams, or every centroid is scaled
    // wrongly.
    const double soft = centroid_hz(zoobjects::strike_signal(mallet("soft")), 48000);
    const double medium = centroid_hz(zoobjects::strike_signal(mallet("medium")), 48000);
    const double hard = centroid_hz(zoobjects::strike_signal(mallet("hard")), 48000);
    EXPECT_LT(soft, medium);
    EXPECT_LT(medium, hard);
    EXPECT_LT(soft, 500.0);
    EXPECT_GT(hard, 4000.0);
}

TEST(Strike, NoiseBurstFollowsItsSeed)
{
    StrikeParams params;
    params.contact_ms = 0;
    params.noise_ms = 10;
    const std::vector<float> a = zoobjects::strike_signal(params);
    EXPECT_EQ(zoobjects::strike_signal(params), a);
    params.seed = 2;
    EXPECT_NE(zoobjects::strike_signal(params), a);
    // A burst is noise, not a pulse: its samples change sign.
    const auto negative = std::count_if(a.begin(), a.end(), [](float v) { return v < 0; });
    // Random noise is negative about half the time, so a quarter leaves a wide margin.
    EXPECT_GT(negative, long(a.size() / 4));
}

TEST(Strike, RefusesWhatIsNoStrike)
{
    auto with = [](auto change)
    {
        StrikeParams s;
        change(s);
        return s;
    };
    // A contact time of 0 is refused only because there is no noise either; LengthAndPeak accepts
    // it together with a burst. 50.5 ms lies just above the longest time used there.
    const StrikeParams bad[] = {
        with([](StrikeParams& s) { s.contact_ms = 50.5; }),
        with([](StrikeParams& s) { s.noise_ms = -1; }),
        with([](StrikeParams& s) { s.contact_ms = std::nan(""); }),
        with([](StrikeParams& s) { s.contact_ms = 0; }),
        with([](StrikeParams& s) { s.velocity = 0; }),
        with([](StrikeParams& s) { s.velocity = 1.5; }),
        with([](StrikeParams& s) { s.sample_rate = 0; }),
    };
    for (const StrikeParams& s : bad)
    {
        EXPECT_THROW(zoobjects::strike_signal(s), std::invalid_argument);
    }
    double ms = 0;
    // An unknown mallet is reported by the return value, not by an exception.
    EXPECT_FALSE(zoobjects::mallet_contact_ms("felt", ms));
}

} // namespace
