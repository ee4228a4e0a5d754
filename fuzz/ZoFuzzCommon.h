// What the plug-in's fuzzers share: the check (ZoFuzzCheck.h), values read
// as raw bit patterns, and blocks handed over in exactly their size.
#pragma once

#include "ZoFuzzCheck.h"

#include <ZoTestBits.h>
#include <ZoTestBytes.h>

#include <ZoHost/ZoHostAllocators.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZoFuzz
{
// Any 32-bit pattern, NaN payloads and infinities included.
inline float RawFloat(FuzzedDataProvider& io_rIn)
{
    return ZoTest::FromBits(io_rIn.ConsumeIntegral<uint32_t>());
}

// The allocation failures a plan byte asks for: none below in_uNoneBelow,
// then (below in_uNthBelow) the k-th allocation from now, otherwise every
// one from the k-th on, with k in 1 .. in_uSpan.
inline void ApplyFailPlan(ZoHost::CZoCountingAllocator& io_rAlloc, uint8_t in_uPlan,
                          uint8_t in_uNoneBelow, uint8_t in_uNthBelow, uint32_t in_uSpan)
{
    if (in_uPlan < in_uNoneBelow)
        io_rAlloc.FailNone();
    else if (in_uPlan < in_uNthBelow)
        io_rAlloc.FailNth(in_uPlan % in_uSpan + 1);
    else
        io_rAlloc.FailFrom(in_uPlan % in_uSpan + 1);
}

// One input through a run: TRun reads its choices from the input in its
// constructor's argument and checks its invariants in Run().
template <class TRun>
int RunInput(const uint8_t* in_pData, size_t in_uSize)
{
    FuzzedDataProvider input(in_pData, in_uSize);
    TRun(input).Run();
    return 0;
}

// Up to in_uWant of the input's bytes, in a heap block of exactly the size
// taken (at its start), so that a read past what a host declares is a
// sanitizer report.
class CZoTakenBytes
{
public:
    CZoTakenBytes(FuzzedDataProvider& io_rIn, size_t in_uWant)
        : Bytes(io_rIn.ConsumeBytes<uint8_t>(in_uWant)), m_Exact(Bytes, 0)
    {
    }
    const uint8_t* Get() const { return m_Exact.Data(); }
    uint32_t Size() const { return static_cast<uint32_t>(Bytes.size()); }

    const std::vector<uint8_t> Bytes;

private:
    ZoTest::CZoExactBytes m_Exact;
};
} // namespace ZoFuzz
