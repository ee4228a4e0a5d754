// Seeded test signals: uniform noise and models of modes spread over a
// band. The same seed gives the same values on every machine (the draws
// come from the host's splitmix64, not from a library distribution).
#pragma once

#include <ZoHost/ZoParamBlock.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZoTest
{
// Uniform in [0, 1), 24 bits, advancing io_uState.
float Unit(uint64_t& io_uState);

// Uniform noise in [-in_fScale, in_fScale), seeded.
std::vector<float> Noise(size_t in_uCount, float in_fScale, uint64_t in_uSeed);

// Where a spread of modes lies: frequencies and bandwidths both spread
// evenly in octaves between their ends.
struct ZoModeSpread
{
    float fLowHz = 20.0f;
    float fHighHz = 20000.0f;
    float fLowBW = 0.5f;
    float fHighBW = 300.0f;
};

// in_uCount modes from the seed; fValue2 of mode i is i, so that a moved
// record shows.
std::vector<ZoHost::ZoModeTriple> SpreadModes(uint32_t in_uCount, uint64_t in_uSeed,
                                              const ZoModeSpread& in_Spread = ZoModeSpread());

// The same as a model at a level in dB.
ZoHost::ZoModel SpreadModel(uint32_t in_uCount, uint64_t in_uSeed, float in_fLevel = 0.0f,
                            const ZoModeSpread& in_Spread = ZoModeSpread());
} // namespace ZoTest
