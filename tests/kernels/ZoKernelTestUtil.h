// Shared by the kernel tests: the bank paths, float bits, and buffers
// aligned like the host allocator's blocks.
#pragma once

#include <ZoTestBits.h>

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
