// Bit patterns of floats, for exact comparisons that also hold for NaN
// payloads and signed zeros, and the marker a test host leaves in samples
// nobody should read or that should have been written.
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

// A quiet NaN with a payload no arithmetic makes: where it shows in output,
// a sample was passed through unwritten.
const uint32_t MARKER_BITS = 0x7FC0DEADu;
inline float Marker() { return FromBits(MARKER_BITS); }
} // namespace ZoTest
