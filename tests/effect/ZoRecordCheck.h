// The effect's registration record as its 112 bytes should read once the
// library is loaded, checked byte by byte rather than through the struct.
#pragma once

#include <ZO/SoundEngine/Common/IZoPlugin.h>

#include <gtest/gtest.h>

#include <cstring>

namespace ZoEffectTest
{
inline void ExpectEffectRecord(const ZoRegistrationRecord* in_pRecord,
                               const ZoRegistrationRecord* in_pExpectedNext)
{
    uint8_t aBytes[112];
    static_assert(sizeof(aBytes) == sizeof(ZoRegistrationRecord), "record size");
    memcpy(aBytes, in_pRecord, sizeof(aBytes));
    auto Read64 = [&](size_t in_uOffset)
    {
        uint64_t u;
        memcpy(&u, aBytes + in_uOffset, sizeof(u));
        return u;
    };
    auto Read32 = [&](size_t in_uOffset)
    {
        uint32_t u;
        memcpy(&u, aBytes + in_uOffset, sizeof(u));
        return u;
    };
    EXPECT_EQ(Read64(0), reinterpret_cast<uintptr_t>(in_pExpectedNext));
    EXPECT_EQ(Read32(8), 3u);    // effect
    EXPECT_EQ(Read32(12), 0u);   // vendor
    EXPECT_EQ(Read32(16), 116u); // plug-in ID
    EXPECT_EQ(Read32(20), 0u);   // alignment
    EXPECT_NE(Read64(24), 0u);   // effect factory
    EXPECT_NE(Read64(32), 0u);   // parameter factory
    EXPECT_NE(Read64(24), Read64(32));
    for (size_t uOffset = 40; uOffset < 112; ++uOffset)
        EXPECT_EQ(aBytes[uOffset], 0u) << "reserved byte " << uOffset;
}
} // namespace ZoEffectTest
