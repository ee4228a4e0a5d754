// How the node uses its allocators: the order of a reload, failed
// allocations, Clone and Term.
#include "ZoParamsTestSupport.h"

#include <string>

using namespace ZoParamsTest;
using ZoHost::CZoCountingAllocator;
using ZoHost::ZoAllocEvent;

namespace
{
// Checks which allocator a node uses, in what order, and what it holds after an allocation fails.
// The tests give a node a model, clear the allocator's log or note its call count, run one load,
// Clone or Term, and compare the log and the node's fields with what is expected. A node taken
// from m_Alloc goes into m_Owned, so TearDown ends it and checks the balance. A node taken from a
// test's own allocator has to be ended with Term inside that test, before the allocator goes out
// of scope.
class ParamMemoryTest : public CParamsTest
{
};

// Three old modes against two new ones let the size in the log tell the new list from the old one.
const std::vector<Triple> THREE_MODES = {
    {110.0f, -1.5f, 2.25f}, {1234.5f, 7.0f, 30.0f}, {9000.0f, 0.125f, 400.0f}};
const std::vector<Triple> TWO_MODES = {{300.0f, 1.0f, 9.0f}, {600.0f, 2.0f, 8.0f}};

// Counting allocators that also write their Free calls, named, to one
// shared log, so the order across two allocators shows.
class CNamedAllocator : public CZoCountingAllocator
{
public:
    // Keeps a reference to the log, so the log must be declared before the allocators and outlive
    // them.
    CNamedAllocator(std::string in_Name, std::vector<std::string>& io_rLog)
        : m_Name(std::move(in_Name)), m_rLog(io_rLog)
    {
    }
    void Free(void* in_pBlock) override
    {
        // The name is written before the base class looks at the pointer, so even a Free of null
        // would leave an entry.
        m_rLog.push_back(m_Name);
        CZoCountingAllocator::Free(in_pBlock);
    }

private:
    std::string m_Name;
    std::vector<std::string>& m_rLog;
};

// Each of the three ways of loading a model, on the same node.
enum class ELoad
{
    INIT_BLOCK,
    SET_BLOCK,
    MODEL_DATA
};

// in_pAlloc matters for INIT_BLOCK alone; the other two ways rely on the allocator from an earlier
// Init. in_Values is ignored for MODEL_DATA, which carries a level and modes but no user values.
ZORESULT Load(CZoModalSynthParams& io_rNode, ZO::IZoPluginMemAlloc* in_pAlloc, ELoad in_eLoad,
              const BlockValues& in_Values, float in_fLevel, const std::vector<Triple>& in_Modes)
{
    if (in_eLoad == ELoad::MODEL_DATA)
    {
        // These bytes are gone when Load returns, so the node needs its own copy of the modes.
        const std::vector<uint8_t> Model = ModelBytes(in_fLevel, in_Modes);
        return io_rNode.SetParam(MODALSYNTH_MODEL_DATA_ID, Model.data(),
                                 static_cast<uint32_t>(Model.size()));
    }
    // Two modes give 35 bytes of user values plus 6 + 2 * 12 of model data, 65 in all.
    const std::vector<uint8_t> Block = BlockBytes(in_Values, in_fLevel, in_Modes);
    const uint32_t uSize = static_cast<uint32_t>(Block.size());
    return in_eLoad == ELoad::INIT_BLOCK ? io_rNode.Init(in_pAlloc, Block.data(), uSize)
                                         : io_rNode.SetParamsBlock(Block.data(), uSize);
}

const ELoad ALL_LOADS[] = {ELoad::INIT_BLOCK, ELoad::SET_BLOCK, ELoad::MODEL_DATA};

TEST_F(ParamMemoryTest, ReloadFreesTheOldListBeforeAllocating)
{
    for (ELoad eLoad : ALL_LOADS)
    {
        SCOPED_TRACE(testing::Message() << "load " << int(eLoad));
        // A new node for each way, so every pass starts from a three-mode list.
        CZoModalSynthParams* pNode = NodeWithModes(-6.0f, THREE_MODES);
        // Kept for comparison only; the block it points to is freed by the load.
        const void* pOld = pNode->pModes;
        // Drops the events of creating the node and loading its first list, leaving just those of
        // the reload.
        m_Alloc.ClearLog();
        ASSERT_EQ(Load(*pNode, &m_Alloc, eLoad, BlockValues(), 1.0f, TWO_MODES), RESULT_SUCCESS);
        const std::vector<ZoAllocEvent>& rLog = m_Alloc.Log();
        ASSERT_EQ(rLog.size(), 2u);
        // Freeing first means the two lists never exist together. It also means that a failed
        // allocation cannot bring the old model back, which the next test relies on.
        EXPECT_EQ(rLog[0].eKind, ZoAllocEvent::FREE);
        EXPECT_EQ(rLog[0].pBlock, pOld);
        EXPECT_EQ(rLog[1].eKind, ZoAllocEvent::ALLOCATE);
        EXPECT_EQ(rLog[1].uSize, 2 * sizeof(ModalSynthMode));
        EXPECT_EQ(rLog[1].pBlock, pNode->pModes);
    }
}

// The old list is gone, the new level (and a block's user values) stored,
// the model empty; Term then balances the allocator.
TEST_F(ParamMemoryTest, FailedListAllocationLeavesTheNodeConsistent)
{
    // Index 2 is the frequency stretch, 7 the percentage and switch 1 the bandwidth transform.
    // 5000 and 250 lie beyond the limits SetParam applies (800 and 100), so the checks below also
    // show that a block's values are stored as they come.
    BlockValues Values;
    Values.aFloats[2] = 5000.0f;
    Values.aFloats[7] = 250.0f;
    Values.aSwitches[1] = 0;
    for (ELoad eLoad : ALL_LOADS)
    {
        SCOPED_TRACE(testing::Message() << "load " << int(eLoad));
        CZoModalSynthParams* pNode = NodeWithModes(-6.0f, THREE_MODES);
        // Counts from here, so the node and its first list are already made and the new list is
        // the allocation that fails.
        m_Alloc.FailNth(1);
        EXPECT_EQ(Load(*pNode, &m_Alloc, eLoad, Values, -40.0f, TWO_MODES),
                  RESULT_INSUFFICIENT_MEMORY);
        m_Alloc.FailNone();
        EXPECT_EQ(pNode->pModes, nullptr);
        EXPECT_EQ(pNode->uNumModes, 0u);
        // -40 instead of the earlier -6 shows that the level is stored even though the modes are
        // lost.
        EXPECT_EQ(Bits(pNode->fModelLevel), Bits(-40.0f));
        EXPECT_EQ(m_Alloc.SizeOf(pNode), sizeof(CZoModalSynthParams));
        // One block per node made so far: 1, 2, then 3. A list left behind by a pass would raise
        // the number.
        EXPECT_EQ(m_Alloc.Outstanding(), m_Owned.size());
        // Model data leaves the user values at their defaults of 0, 100 and on; a block replaces
        // them even when its list fails.
        const bool bBlock = eLoad != ELoad::MODEL_DATA;
        EXPECT_EQ(Bits(pNode->fFreqStretch), Bits(bBlock ? 5000.0f : 0.0f));
        EXPECT_EQ(Bits(pNode->fModePercent), Bits(bBlock ? 250.0f : 100.0f));
        EXPECT_EQ(pNode->bBWTransform, !bBlock);
    }
}

TEST_F(ParamMemoryTest, CloneCopiesEverythingIntoItsOwnArray)
{
    // A second allocator, so the origin of the object and that of the array can be told apart.
    CZoCountingAllocator CloneAlloc;
    CZoModalSynthParams* pSource = NodeWithModes(-7.5f, THREE_MODES);
    const float fStretch = -123.0f;
    ASSERT_EQ(pSource->SetParam(MODALSYNTH_FREQ_STRETCH_ID, &fStretch, 4), RESULT_SUCCESS);
    pSource->bMagTransform = false;
    // Written straight to the field, because SetParam would turn a NaN into the upper limit of 96.
    pSource->fMagRandom = FromBits(0x7FC00ABCu); // a NaN payload is copied bit for bit
    // Model data has no value for fMagOffset, so -2, -4 and -6 are set by hand; a clone rebuilt
    // from the three loaded values would miss them.
    for (uint32_t i = 0; i < 3; ++i)
        pSource->pModes[i].fMagOffset = -2.0f * float(i + 1);
    const NodeState Source = StateOf(*pSource);
    const uint32_t uSourceAllocs = m_Alloc.AllocCalls();

    auto* pClone = static_cast<CZoModalSynthParams*>(pSource->Clone(&CloneAlloc));
    ASSERT_NE(pClone, nullptr);
    // The object from the allocator given to Clone, the array from the source's.
    EXPECT_TRUE(CloneAlloc.Owns(pClone));
    EXPECT_EQ(CloneAlloc.AllocCalls(), 1u);
    EXPECT_TRUE(m_Alloc.Owns(pClone->pModes));
    EXPECT_EQ(m_Alloc.SizeOf(pClone->pModes), 3 * sizeof(ModalSynthMode));
    EXPECT_EQ(m_Alloc.AllocCalls(), uSourceAllocs + 1);
    // The clone keeps the source's allocator, so that allocator must outlive the clone as well.
    EXPECT_EQ(pClone->pAllocator, &m_Alloc);

    // The array address is the one field that must differ. It is checked, then replaced by the
    // source's, so that a single comparison covers the rest.
    NodeState Copy = StateOf(*pClone);
    EXPECT_NE(Copy.pModes, Source.pModes);
    Copy.pModes = Source.pModes;
    EXPECT_EQ(Copy, Source);

    // A write to the clone's array must not show in the source.
    pClone->pModes[1].fFreq = 1.0f;
    EXPECT_EQ(StateOf(*pSource), Source);

    // Term: the list through pAllocator, then the object through CloneAlloc.
    m_Alloc.ClearLog();
    // The clone is not in m_Owned, since TearDown would hand its object to m_Alloc.
    EXPECT_EQ(pClone->Term(&CloneAlloc), RESULT_SUCCESS);
    ASSERT_EQ(m_Alloc.Log().size(), 1u);
    EXPECT_EQ(m_Alloc.Log()[0].eKind, ZoAllocEvent::FREE);
    EXPECT_EQ(CloneAlloc.FreeCalls(), 1u);
    EXPECT_EQ(CloneAlloc.Outstanding(), 0u);
    EXPECT_EQ(CloneAlloc.BadFrees(), 0u);
}

TEST_F(ParamMemoryTest, CloneFailures)
{
    CZoModalSynthParams* pSource = NodeWithModes(-7.5f, THREE_MODES);
    const NodeState Source = StateOf(*pSource);
    CZoCountingAllocator CloneAlloc;

    // No memory for the object: none, and nothing else allocated.
    const uint32_t uSourceAllocs = m_Alloc.AllocCalls();
    CloneAlloc.FailNth(1);
    EXPECT_EQ(pSource->Clone(&CloneAlloc), nullptr);
    // A failed call is counted too, hence 1.
    EXPECT_EQ(CloneAlloc.AllocCalls(), 1u);
    EXPECT_EQ(m_Alloc.AllocCalls(), uSourceAllocs);

    // No memory for the list: a node with every value and an empty model.
    m_Alloc.FailNth(1);
    auto* pClone = static_cast<CZoModalSynthParams*>(pSource->Clone(&CloneAlloc));
    m_Alloc.FailNone();
    // A lost list is not reported by a null result; a caller can tell from the count of 0.
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(m_Alloc.AllocCalls(), uSourceAllocs + 1);
    NodeState Copy = StateOf(*pClone);
    EXPECT_EQ(Copy.pModes, nullptr);
    EXPECT_EQ(Copy.uNumModes, 0u);
    EXPECT_EQ(Copy.UserBits, Source.UserBits);
    EXPECT_EQ(Copy.pAllocator, &m_Alloc);
    EXPECT_EQ(StateOf(*pSource), Source);
    pClone->Term(&CloneAlloc);
    EXPECT_EQ(CloneAlloc.Outstanding(), 0u);
    EXPECT_EQ(CloneAlloc.BadFrees(), 0u);
}

// A transform may lower the count below the array's length, down to 0; a
// clone copies only what counts.
TEST_F(ParamMemoryTest, CloneTakesTheCountNotTheArrayLength)
{
    ZoHost::CZoScriptedRandom Random;
    // Every frequency doubles and must stay below 24000. The first case gives 200, 60000 and 400,
    // so two modes remain; the second gives 60000 alone, so none does.
    const struct
    {
        std::vector<Triple> Modes;
        uint32_t uKept;
    } aCases[] = {
        {{{100.0f, 1.0f, 2.0f}, {30000.0f, 3.0f, 4.0f}, {200.0f, 5.0f, 6.0f}}, 2},
        {{{30000.0f, 3.0f, 4.0f}}, 0},
    };
    for (const auto& rCase : aCases)
    {
        const uint32_t uKept = rCase.uKept;
        SCOPED_TRACE(testing::Message() << uKept << " kept");
        CZoModalSynthParams* pSource = NodeWithModes(0.0f, rCase.Modes);
        pSource->fFreqStretch = 100.0f; // F = 2 at 48 kHz drops every mode at 12 kHz or above
        pSource->DoModelTransforms(&Random, 48000.0f);
        ASSERT_EQ(pSource->uNumModes, uKept);

        const uint32_t uSourceAllocs = m_Alloc.AllocCalls();
        auto* pClone = static_cast<CZoModalSynthParams*>(pSource->Clone(&m_Alloc));
        ASSERT_NE(pClone, nullptr);
        // Handed over at once, so TearDown ends the clone even if a later check fails. Object and
        // array both come from m_Alloc here.
        m_Owned.push_back(pClone);
        EXPECT_EQ(pClone->uNumModes, uKept);
        if (uKept == 0)
        {
            EXPECT_EQ(pClone->pModes, nullptr);
            // The object is the one allocation; no list of size 0 is requested.
            EXPECT_EQ(m_Alloc.AllocCalls(), uSourceAllocs + 1);
        }
        else
        {
            EXPECT_EQ(m_Alloc.SizeOf(pClone->pModes), uKept * sizeof(ModalSynthMode));
            EXPECT_EQ(StateOf(*pClone).ModeBits, StateOf(*pSource).ModeBits);
        }
    }
}

TEST_F(ParamMemoryTest, TermFreesTheListThroughItsAllocatorThenTheNode)
{
    std::vector<std::string> Log;
    CNamedAllocator Model("model", Log);
    CNamedAllocator Object("object", Log);
    for (bool bWithList : {true, false})
    {
        SCOPED_TRACE(testing::Message() << "with list " << bWithList);
        // Both passes share the log, so the first pass's entries must go.
        Log.clear();
        auto* pNode = static_cast<CZoModalSynthParams*>(CreateZoTambrelFXParams(&Object));
        ASSERT_NE(pNode, nullptr);
        // From here the list belongs to Model, while the object itself came from Object.
        ASSERT_EQ(pNode->Init(&Model, nullptr, 0), RESULT_SUCCESS);
        if (bWithList)
        {
            const std::vector<uint8_t> Data = ModelBytes(0.0f, TWO_MODES);
            // 30 is 6 bytes of level and count plus 12 for each of the two modes.
            ASSERT_EQ(pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Data.data(), 30), RESULT_SUCCESS);
        }
        EXPECT_EQ(pNode->Term(&Object), RESULT_SUCCESS);
        // Without a list, Model gets no Free call at all, not even one with null. With one, the
        // list goes first, because its address is held in the object.
        const std::vector<std::string> Expected = bWithList
                                                      ? std::vector<std::string>{"model", "object"}
                                                      : std::vector<std::string>{"object"};
        EXPECT_EQ(Log, Expected);
    }
    EXPECT_EQ(Model.Outstanding(), 0u);
    EXPECT_EQ(Object.Outstanding(), 0u);
    EXPECT_EQ(Model.BadFrees() + Object.BadFrees(), 0u);
}
} // namespace
