#include "ZoSpectral/Onset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{

// A decaying 440 Hz tone from `start`, after a pre-roll of white noise.
std::vector<float> struck(std::size_t n, std::size_t start, double noise_rms, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_rms);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = noise_rms > 0 ? noise(rng) : 0.0;
        if (i >= start)
        {
            const double t = double(i - start) / 48000.0;
            v += 0.8 * std::exp(-6.0 * t) * std::sin(2.0 * M_PI * 440.0 * t);
        }
        x[i] = float(v);
    }
    return x;
}

TEST(Onset, FindsTheAttackAfterSilenceOrNoise)
{
    struct Case
    {
        std::size_t start;
        double noise_rms;
    };
    for (const Case& c : {Case{4800, 0.0}, Case{4800, 1e-3}, Case{20000, 3e-2}, Case{0, 1e-3}})
    {
        const std::vector<float> x = struck(48000, c.start, c.noise_rms, 3);
        const std::size_t onset = zospectral::find_onset(x.data(), x.size(), 48000.0);
        // Within a millisecond, never before the tone.
        EXPECT_GE(onset + 2, c.start) << c.start << " " << c.noise_rms;
        EXPECT_LE(onset, c.start + 48) << c.start << " " << c.noise_rms;
        const std::size_t decay = zospectral::find_decay_start(x.data(), x.size(), 48000.0, onset);
        EXPECT_GT(decay, onset);
        EXPECT_LE(decay, c.start + 48 * 10);
    }
}

TEST(Onset, SilenceAndEmptyInputHaveNone)
{
    const std::vector<float> zeros(1000, 0.0f);
    EXPECT_EQ(zospectral::find_onset(zeros.data(), zeros.size(), 48000.0), zeros.size());
    EXPECT_EQ(zospectral::find_onset(nullptr, 0, 48000.0), 0u);
    EXPECT_EQ(zospectral::find_decay_start(zeros.data(), zeros.size(), 48000.0, zeros.size()),
              zeros.size());
}

// A mallet: a 5 ms raised-cosine push into the tone; the decay starts after
// the push has peaked.
TEST(Onset, DecayStartsAfterASlowAttack)
{
    std::vector<float> x = struck(48000, 2400, 0.0, 1);
    for (std::size_t i = 2400; i < 2400 + 240; ++i)
    {
        x[i] *= float(0.5 - 0.5 * std::cos(M_PI * double(i - 2400) / 240.0));
    }
    const std::size_t onset = zospectral::find_onset(x.data(), x.size(), 48000.0);
    const std::size_t decay = zospectral::find_decay_start(x.data(), x.size(), 48000.0, onset);
    EXPECT_LE(onset, 2400u + 96);
    EXPECT_GE(decay, 2400u + 200);
    EXPECT_LE(decay, 2400u + 480);
}

// A struck object decays; only a new strike rises above what came before.
// Beating partials (one hertz apart, and thirty hertz apart with nulls
// every 33 ms) and a noise floor do not; a second strike does, a loud one
// and one 20 dB softer than the first.
TEST(Onset, NextAttackIsANewStrikeOnly)
{
    const double fs = 48000.0;
    struct Partial
    {
        std::size_t start;
        double amplitude, hz;
    };
    struct Case
    {
        const char* name;
        std::vector<Partial> partials;
        double noise_rms;
        std::size_t expected; // 0: none
    };
    const Case cases[] = {
        {"one strike", {{2400, 0.5, 440}}, 0, 0},
        {"beating 1 Hz", {{2400, 0.5, 440}, {2400, 0.5, 441}}, 0, 0},
        {"beating 30 Hz", {{2400, 0.5, 440}, {2400, 0.5, 470}}, 0, 0},
        {"noise floor", {{2400, 0.5, 440}}, 3e-3, 0},
        {"struck again", {{2400, 0.5, 440}, {2400, 0.5, 441}, {40000, 0.3, 440}}, 1e-4, 40000},
        {"struck again, softly", {{2400, 0.5, 440}, {60000, 0.05, 660}}, 0, 60000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Noise alone (the tone of struck() would start past the end).
        std::vector<float> x = struck(96000, 96000, c.noise_rms, 5);
        for (const Partial& p : c.partials)
        {
            for (std::size_t i = p.start; i < x.size(); ++i)
            {
                const double t = double(i - p.start) / fs;
                x[i] += float(p.amplitude * std::exp(-4.0 * t) * std::sin(2.0 * M_PI * p.hz * t));
            }
        }
        const std::size_t onset = zospectral::find_onset(x.data(), x.size(), fs);
        const std::size_t decay = zospectral::find_decay_start(x.data(), x.size(), fs, onset);
        const std::size_t next = zospectral::find_next_attack(x.data(), x.size(), fs, decay);
        if (c.expected == 0)
        {
            EXPECT_EQ(next, x.size());
        }
        else
        {
            // Within the 10 ms frame that rises, never long before it.
            EXPECT_GE(next + 48, c.expected);
            EXPECT_LE(next, c.expected + 480);
        }
    }
    EXPECT_EQ(zospectral::find_next_attack(nullptr, 0, fs, 0), 0u);
}

} // namespace
