// GoogleTest side of the rig: buffer comparisons that say where and how two
// renders part, and an instance on counting allocators that must balance.
#pragma once

#include "ZoTestBits.h"
#include "ZoTestBuffer.h"
#include "ZoTestInstance.h"

#include <gtest/gtest.h>

namespace ZoTest
{
// Samples (as bits), valid frames and state all equal.
testing::AssertionResult SameBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want);
// The same, but samples may differ by a relative 1e-5: for gain ramps,
// whose steps may round differently from the model's.
testing::AssertionResult CloseBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Want);
// No sample is NaN or infinite.
testing::AssertionResult AllFinite(const CZoTestBuffer& in_Buffer);

// Executes the buffer, and the reference on a copy at the node's gains:
// success when both give the same bits and every sample is finite.
testing::AssertionResult RendersAsReference(CZoTestInstance& io_rFX, ZoRef::CRefEffect& io_rRef,
                                            CZoTestBuffer& io_rBuffer);

struct ZoCountedHost
{
    CZoPoisonAllocator Alloc;
    ZoHost::CZoCountingAllocator NodeAlloc;
    ZoHost::CZoScriptedRandom Random;
    ZoHost::CZoSeededRandom Seeded{42};
};

// An instance whose blocks come poisoned from a counting allocator, its node
// on another counting allocator, and a scripted random source (or, when
// asked, a seeded one for transforms that should draw varied values). When
// it ends, both allocators must hold nothing and have seen no stray Free.
class CZoCountedInstance : public ZoCountedHost, public CZoTestInstance
{
public:
    enum RandomKind
    {
        SCRIPTED,
        SEEDED
    };
    explicit CZoCountedInstance(RandomKind in_eRandom = SCRIPTED)
        : CZoTestInstance(Alloc, NodeAlloc,
                          in_eRandom == SEEDED ? static_cast<ZO::IZoGlobalPluginContext&>(Seeded)
                                               : Random)
    {
    }
    ~CZoCountedInstance()
    {
        if (pFX)
            pFX->Term(&Alloc);
        pFX = nullptr;
        if (pNode)
            pNode->Term(&NodeAlloc);
        pNode = nullptr;
        EXPECT_EQ(Alloc.Outstanding(), 0u);
        EXPECT_EQ(Alloc.BadFrees(), 0u);
        EXPECT_EQ(NodeAlloc.Outstanding(), 0u);
        EXPECT_EQ(NodeAlloc.BadFrees(), 0u);
    }
};
} // namespace ZoTest
