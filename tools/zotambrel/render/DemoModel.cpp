#include "render/DemoModel.h"
#include <ZoUnits/Units.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zotambrel
{
namespace
{
const float PRIME_HZ = 311.0f;

struct Partial
{
    float fRatio;    // to the prime
    float fBW;       // Hz
    float fSplitPct; // spacing of the doublet, percent of the frequency
};

// Bell partials from hum to the upper octaves: the low ones ring for
// seconds, the high ones die within a fraction of one.
const Partial g_aPartials[] = {
    {0.500f, 0.22f, 0.10f}, // hum
    {1.000f, 0.38f, 0.14f}, // prime
    {1.188f, 0.55f, 0.20f}, // tierce, a minor third
    {1.502f, 0.90f, 0.12f}, // quint
    {2.000f, 0.70f, 0.08f}, // nominal
    {2.514f, 1.30f, 0.18f}, {2.662f, 1.50f, 0.22f}, {3.011f, 1.80f, 0.15f},
    {4.166f, 2.60f, 0.25f}, {5.433f, 3.40f, 0.20f}, {6.796f, 4.40f, 0.30f},
    {8.215f, 5.60f, 0.25f}, {9.680f, 7.00f, 0.30f}, {11.27f, 8.50f, 0.35f},
};

// Single inharmonic modes above the doublets: the shimmer of the strike.
const Partial g_aHigh[] = {
    {12.93f, 11.0f, 0.0f},
    {14.71f, 13.0f, 0.0f},
    {16.58f, 16.0f, 0.0f},
    {18.40f, 19.0f, 0.0f},
};
} // namespace

ZoHost::ModelFile DemoModel()
{
    ZoHost::ModelFile File;
    File.Description = "built-in demo: a small struck bell";
    File.Model.fLevel = 48.0f;
    for (const Partial& rPartial : g_aPartials)
    {
        const float fFreq = PRIME_HZ * rPartial.fRatio;
        const float fHalfSplit = fFreq * rPartial.fSplitPct * 0.005f;
        File.Model.Modes.push_back({fFreq - fHalfSplit, 0.0f, rPartial.fBW});
        File.Model.Modes.push_back({fFreq + fHalfSplit, 0.0f, rPartial.fBW * 1.1f});
    }
    for (const Partial& rPartial : g_aHigh)
        File.Model.Modes.push_back({PRIME_HZ * rPartial.fRatio, 0.0f, rPartial.fBW});

    File.Values.fDirectLevel = -40.0f; // just a hint of the mallet itself
    File.Values.fFreqRandom = 0.4f;    // about 5 cents between the channels
    File.Values.fBWRandom = 12.0f;
    File.Values.fMagRandom = 2.0f;
    return File;
}

std::unique_ptr<IAudioSource> DemoStrike()
{
    const size_t uPulse = DEMO_SAMPLE_RATE * 4 / 10000; // 0.4 ms
    const size_t uTick = DEMO_SAMPLE_RATE * 3 / 1000;   // 3 ms
    const size_t uFrames = DEMO_SAMPLE_RATE / 20;       // 50 ms in all
    std::vector<float> Samples(uFrames * DEMO_CHANNELS, 0.0f);
    uint32_t uNoise = 0x2545F491u;
    for (size_t n = 0; n < uFrames; ++n)
    {
        double dValue = 0.0;
        if (n < uPulse)
            dValue += std::sin(zounits::kPi * static_cast<double>(n) / uPulse);
        if (n < uTick)
        {
            uNoise = uNoise * 1664525u + 1013904223u;
            const double dWhite = static_cast<double>(uNoise >> 8) / 8388608.0 - 1.0;
            dValue += 0.3 * dWhite * std::exp(-static_cast<double>(n) / (uTick / 4.0));
        }
        for (unsigned c = 0; c < DEMO_CHANNELS; ++c)
            Samples[n * DEMO_CHANNELS + c] = static_cast<float>(dValue);
    }
    return std::make_unique<CMemorySource>(std::move(Samples), DEMO_CHANNELS, DEMO_SAMPLE_RATE);
}
} // namespace zotambrel
