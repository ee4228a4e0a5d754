// Bit patterns of floats, for exact comparisons that also hold for NaN
// payloads and signed zeros.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZoTest
{
inline uint32_t Bits(float in_f)
{
    uint32_t u;
    memcpy(&u, &in_f, sizeof(u));
    return u;
}

inline float FromBits(uint32_t in_u)
{
    float f;
    memcpy(&f, &in_u, sizeof(f));
    return f;
}
} // namespace ZoTest
