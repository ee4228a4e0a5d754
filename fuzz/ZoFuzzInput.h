// Reads a fuzzer's bytes as the values that drive a run. Once the bytes are
// used up every read returns zeros, so a run always ends in a defined way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken invariant: report it and abort, which the fuzzer records as a crash.
#define ZO_FUZZ_CHECK(cond, what)                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!(cond))                                                                               \
        {                                                                                          \
            fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #cond);                  \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

namespace ZoFuzz
{
class CZoFuzzInput
{
public:
    CZoFuzzInput(const uint8_t* in_pData, size_t in_uSize) : m_pData(in_pData), m_uLeft(in_uSize) {}

    bool Empty() const { return m_uLeft == 0; }
    size_t Left() const { return m_uLeft; }

    uint8_t Byte()
    {
        uint8_t u = 0;
        Read(&u, 1);
        return u;
    }
    uint16_t U16()
    {
        uint8_t a[2] = {};
        Read(a, 2);
        return static_cast<uint16_t>(a[0] | (a[1] << 8));
    }
    uint32_t U32()
    {
        const uint32_t uLow = U16();
        return uLow | (uint32_t(U16()) << 16);
    }
    uint64_t U64()
    {
        const uint64_t uLow = U32();
        return uLow | (uint64_t(U32()) << 32);
    }
    // Any 32-bit pattern, NaN payloads and infinities included.
    float RawFloat()
    {
        const uint32_t u = U32();
        float f;
        memcpy(&f, &u, sizeof(f));
        return f;
    }
    // in_fLow .. in_fHigh in 65536 steps, both ends included.
    float Range(float in_fLow, float in_fHigh)
    {
        return in_fLow + (in_fHigh - in_fLow) * (static_cast<float>(U16()) / 65535.0f);
    }
    // Hands out up to in_uWant of the remaining bytes.
    size_t Take(size_t in_uWant, const uint8_t*& out_pBytes)
    {
        const size_t uTaken = in_uWant < m_uLeft ? in_uWant : m_uLeft;
        out_pBytes = m_pData;
        m_pData += uTaken;
        m_uLeft -= uTaken;
        return uTaken;
    }

private:
    void Read(uint8_t* out_pBytes, size_t in_uCount)
    {
        const uint8_t* pBytes;
        const size_t uTaken = Take(in_uCount, pBytes);
        if (uTaken != 0)
            memcpy(out_pBytes, pBytes, uTaken);
    }

    const uint8_t* m_pData;
    size_t m_uLeft;
};

// A heap block of exactly the size a host declares, filled from the bytes
// given: any read past its end is a sanitizer report.
class CZoExactBlock
{
public:
    CZoExactBlock(const uint8_t* in_pBytes, size_t in_uSize) : m_pBlock(new uint8_t[in_uSize])
    {
        if (in_uSize != 0)
            memcpy(m_pBlock, in_pBytes, in_uSize);
    }
    ~CZoExactBlock() { delete[] m_pBlock; }
    CZoExactBlock(const CZoExactBlock&) = delete;
    CZoExactBlock& operator=(const CZoExactBlock&) = delete;

    const uint8_t* Get() const { return m_pBlock; }

private:
    uint8_t* m_pBlock;
};
} // namespace ZoFuzz
