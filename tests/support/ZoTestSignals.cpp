/*
 * Turns a seed into noise samples or random modes, with each draw taken through Unit, which
 * advances the caller's state.
 */
#include "ZoTestSignals.h"

#include <ZoHost/ZoHostContexts.h>

#include <cmath>

namespace ZoTest
{
float Unit(uint64_t& io_uState)
{
    // The top 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and rounding never
    // gives 1.
    return static_cast<float>(ZoHost::SplitMix64(io_uState) >> 40) * 0x1p-24f;
}

std::vector<float> Noise(size_t in_uCount, float in_fScale, uint64_t in_uSeed)
{
    uint64_t uState = in_uSeed;
    std::vector<float> Samples(in_uCount);
    for (float& f : Samples)
        f = (Unit(uState) * 2.0f - 1.0f) * in_fScale;
    return Samples;
}

std::vector<ZoHost::ZoModeTriple> SpreadModes(uint32_t in_uCount, uint64_t in_uSeed,
                                              const ZoModeSpread& in_Spread)
{
    const float fFreqOctaves = std::log2(in_Spread.fHighHz / in_Spread.fLowHz);
    const float fBWOctaves = std::log2(in_Spread.fHighBW / in_Spread.fLowBW);
    uint64_t uState = in_uSeed;
    std::vector<ZoHost::ZoModeTriple> Modes;
    for (uint32_t i = 0; i < in_uCount; ++i)
    {
        // A draw of 0.5 between 20 and 20000 Hz gives about 632 Hz. Each mode takes two draws,
        // frequency first, so a larger count keeps the earlier modes.
        const float fFreq = in_Spread.fLowHz * std::exp2(Unit(uState) * fFreqOctaves);
        const float fBW = in_Spread.fLowBW * std::exp2(Unit(uState) * fBWOctaves);
        Modes.push_back({fFreq, static_cast<float>(i), fBW});
    }
    return Modes;
}

ZoHost::ZoModel SpreadModel(uint32_t in_uCount, uint64_t in_uSeed, float in_fLevel,
                            const ZoModeSpread& in_Spread)
{
    ZoHost::ZoModel Model;
    Model.fLevel = in_fLevel;
    Model.Modes = SpreadModes(in_uCount, in_uSeed, in_Spread);
    return Model;
}
} // namespace ZoTest
