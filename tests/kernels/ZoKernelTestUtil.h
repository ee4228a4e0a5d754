// Shared by the kernel tests: the bank paths, buffers aligned like the host
// allocator's blocks, and the instance the whole-Execute tests compare.
#pragma once

#include <ZoTestBits.h>
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include "ZoModalSynthDSPPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ZoKernelTest
{
using ZoModalSynthDSP::BankPath;

using ZoTest::Bits;
using ZoTest::CZoTestBuffer;
using ZoTest::Noise;

// Every fast path, each of which must give the straightforward bits.
const BankPath FAST_PATHS[] = {ZoModalSynthDSP::BANK_PATH_PORTABLE,
                               ZoModalSynthDSP::BANK_PATH_AVX2};

inline std::string PathName(BankPath in_ePath)
{
    switch (in_ePath)
    {
    case ZoModalSynthDSP::BANK_PATH_STRAIGHT:
        return "Straight";
    case ZoModalSynthDSP::BANK_PATH_PORTABLE:
        return "Portable";
    case ZoModalSynthDSP::BANK_PATH_AVX2:
        return "Avx2";
    default:
        return "Auto";
    }
}

// Skips the test when this processor cannot run the path: forcing it would
// quietly test another one.
#define ZO_REQUIRE_PATH(path)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!ZoModalSynthDSP::BankPathSupported(path))                                             \
            GTEST_SKIP() << ZoKernelTest::PathName(path) << " not supported here";                 \
    } while (0)

// Forces a path for one scope, then gives the choice back to the processor.
class CForcedPath
{
public:
    explicit CForcedPath(BankPath in_ePath) { ZoModalSynthDSP::ForceBankPath(in_ePath); }
    ~CForcedPath() { ZoModalSynthDSP::ForceBankPath(ZoModalSynthDSP::BANK_PATH_AUTO); }
    CForcedPath(const CForcedPath&) = delete;
    CForcedPath& operator=(const CForcedPath&) = delete;
};

// n modes spread over the band from a seed, a direct level of -3 dB and an
// output level of +2 dB, started at 48 kHz.
inline bool StartSpread(ZoTest::CZoTestInstance& io_rFX, uint32_t in_uModes, uint32_t in_uChannels,
                        uint64_t in_uSeed)
{
    ZoHost::ZoUserValues Values;
    Values.fDirectLevel = -3.0f;
    Values.fOutputLevel = 2.0f;
    return io_rFX.SetBlock(Values, ZoTest::SpreadModel(in_uModes, in_uSeed)) == RESULT_SUCCESS &&
           io_rFX.Start(0x4000u | in_uChannels) && io_rFX.pFX->uNumModes == in_uModes;
}

// Floats on a 16-byte boundary, as the host allocator gives them.
class CAlignedFloats
{
public:
    explicit CAlignedFloats(size_t in_uCount)
        : m_uCount(in_uCount),
          m_pData(static_cast<float*>(std::aligned_alloc(16, (in_uCount * 4 + 15) / 16 * 16 + 16)))
    {
    }
    ~CAlignedFloats() { std::free(m_pData); }
    CAlignedFloats(const CAlignedFloats&) = delete;
    CAlignedFloats& operator=(const CAlignedFloats&) = delete;
    float* Data() { return m_pData; }
    float& operator[](size_t i) { return m_pData[i]; }
    size_t Size() const { return m_uCount; }

private:
    size_t m_uCount;
    float* m_pData;
};
} // namespace ZoKernelTest
