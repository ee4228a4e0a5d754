// A whole life of a node and an effect instance, run once to count its
// allocations and then again with each of them failing in turn (and with
// every allocation from some point on failing). Every call must give its
// documented result and the allocator must hold nothing at the end.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <string>

using namespace ZoTest;
using ZoHost::CZoCountingAllocator;

namespace
{
const uint32_t NUM_MODES = 7;
const uint32_t SAMPLE_RATE = 48000;

// The buffers of the life: input, short input, a gain change, then the tail.
struct BufferPlan
{
    uint16_t uMaxFrames;
    uint16_t uValidFrames;
    int32_t eState;
    float fOutputLevel; // set through SetParam before the buffer
};
const BufferPlan BUFFERS[] = {
    {256, 256, RESULT_DATA_READY, 0.0f},  {256, 100, RESULT_DATA_READY, 0.0f},
    {128, 128, RESULT_DATA_READY, -6.0f}, {256, 0, RESULT_NO_MORE_DATA, -6.0f},
    {512, 0, RESULT_NO_MORE_DATA, 3.0f},  {1, 0, RESULT_NO_MORE_DATA, 3.0f},
    {512, 0, RESULT_NO_MORE_DATA, 3.0f},
};
const uint32_t NUM_BUFFERS = sizeof(BUFFERS) / sizeof(BUFFERS[0]);
// Node + its list, new model, clone + its list, instance, state + coefficients,
// one scratch buffer per Execute.
const uint32_t LIFE_ALLOCATIONS = 8 + NUM_BUFFERS;

// Allocations made since a mark, and whether one of them failed.
struct StepAllocs
{
    uint32_t uCount = 0;
    bool bFailed = false;
};
StepAllocs Since(const CZoCountingAllocator& in_rAlloc, size_t in_uMark)
{
    StepAllocs steps;
    const auto& log = in_rAlloc.Log();
    for (size_t i = in_uMark; i < log.size(); ++i)
        if (log[i].eKind == ZoHost::ZoAllocEvent::ALLOCATE)
        {
            ++steps.uCount;
            steps.bFailed = steps.bFailed || log[i].pBlock == nullptr;
        }
    return steps;
}

// Runs the life, checking every result against what the failures in its
// own step call for. Returns the output of every buffer that was run.
std::vector<CZoTestBuffer> RunLife(CZoCountingAllocator& io_rAlloc)
{
    std::vector<CZoTestBuffer> outputs;
    ZoHost::CZoScriptedRandom random;
    ZoHost::CZoEffectContext context(&random);

    size_t uMark = io_rAlloc.Log().size();
    ZO::IZoPluginParam* pNode = CreateZoTambrelFXParams(&io_rAlloc);
    if (Since(io_rAlloc, uMark).bFailed)
    {
        EXPECT_EQ(pNode, nullptr);
        return outputs;
    }
    EXPECT_NE(pNode, nullptr);
    CZoModalSynthParams* pSource = static_cast<CZoModalSynthParams*>(pNode);

    // Init with a block that carries a model, with the magnitude pass on.
    ZoHost::ZoUserValues values;
    values.fMagRandom = 6.0f;
    const std::vector<uint8_t> block = ZoHost::BuildParamsBlock(values, SpreadModel(NUM_MODES, 1));
    uMark = io_rAlloc.Log().size();
    ZORESULT eResult = pNode->Init(&io_rAlloc, block.data(), static_cast<uint32_t>(block.size()));
    const bool bInitFailed = Since(io_rAlloc, uMark).bFailed;
    EXPECT_EQ(eResult, bInitFailed ? RESULT_INSUFFICIENT_MEMORY : RESULT_SUCCESS);
    EXPECT_EQ(pSource->uNumModes, bInitFailed ? 0u : NUM_MODES);
    EXPECT_EQ(pSource->pModes == nullptr, bInitFailed);

    const std::vector<uint8_t> data = ZoHost::BuildModelData(SpreadModel(NUM_MODES, 2));
    uMark = io_rAlloc.Log().size();
    eResult =
        pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, data.data(), static_cast<uint32_t>(data.size()));
    const bool bModelFailed = Since(io_rAlloc, uMark).bFailed;
    EXPECT_EQ(eResult, bModelFailed ? RESULT_INSUFFICIENT_MEMORY : RESULT_SUCCESS);
    EXPECT_EQ(pSource->uNumModes, bModelFailed ? 0u : NUM_MODES);
    EXPECT_EQ(pSource->pModes == nullptr, bModelFailed);

    uMark = io_rAlloc.Log().size();
    ZO::IZoPluginParam* pClone = pNode->Clone(&io_rAlloc);
    const StepAllocs cloneAllocs = Since(io_rAlloc, uMark);
    const bool bCloneObjectFailed = io_rAlloc.Log()[uMark].pBlock == nullptr;
    CZoModalSynthParams* pOwn = static_cast<CZoModalSynthParams*>(pClone);
    if (bCloneObjectFailed)
    {
        EXPECT_EQ(pClone, nullptr);
        EXPECT_EQ(cloneAllocs.uCount, 1u);
    }
    else
    {
        EXPECT_NE(pClone, nullptr);
        const bool bListExpected = !bModelFailed && !cloneAllocs.bFailed;
        EXPECT_EQ(pOwn->uNumModes, bListExpected ? NUM_MODES : 0u);
        EXPECT_EQ(pOwn->pModes == nullptr, !bListExpected);
    }

    ZO::IZoPlugin* pPlugin = nullptr;
    if (pClone)
    {
        uMark = io_rAlloc.Log().size();
        pPlugin = CreateZoTambrelFX(&io_rAlloc);
        EXPECT_EQ(pPlugin == nullptr, Since(io_rAlloc, uMark).bFailed);
    }
    if (pPlugin)
    {
        auto* pFX = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
        auto* pImpl = static_cast<CZoModalSynth*>(pPlugin);
        ZoAudioFormat format = {SAMPLE_RATE, ONE_CHANNEL};
        uMark = io_rAlloc.Log().size();
        eResult = pFX->Init(&io_rAlloc, &context, pClone, format);
        const StepAllocs initAllocs = Since(io_rAlloc, uMark);
        EXPECT_EQ(eResult, initAllocs.bFailed ? RESULT_INSUFFICIENT_MEMORY : RESULT_SUCCESS);
        // An empty model means no buffers at all.
        const bool bStateFailed = initAllocs.uCount != 0 && !io_rAlloc.Log()[uMark].pBlock;
        EXPECT_EQ(initAllocs.uCount, pOwn->uNumModes == 0 ? 0u : bStateFailed ? 1u : 2u);
        if (eResult == RESULT_SUCCESS)
        {
            EXPECT_EQ(pFX->Reset(), RESULT_SUCCESS);
            for (uint32_t b = 0; b < NUM_BUFFERS; ++b)
            {
                const BufferPlan& rPlan = BUFFERS[b];
                pClone->SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, &rPlan.fOutputLevel, sizeof(float));
                CZoTestBuffer buffer(1, rPlan.uMaxFrames, rPlan.uValidFrames, rPlan.eState);
                buffer.FillNoise(100 + b, 1.0f);
                const CZoTestBuffer input(buffer);
                uMark = io_rAlloc.Log().size();
                pFX->Execute(buffer.Get());
                const StepAllocs execAllocs = Since(io_rAlloc, uMark);
                EXPECT_EQ(execAllocs.uCount, pImpl->uNumModes == 0 ? 0u : 1u);
                if (execAllocs.bFailed || pImpl->uNumModes == 0)
                {
                    EXPECT_TRUE(SameBuffer(buffer, input))
                        << "buffer " << b << " must pass untouched";
                }
                else
                {
                    EXPECT_EQ(buffer.Record.uValidFrames, rPlan.uMaxFrames) << "buffer " << b;
                }
                outputs.push_back(buffer);
            }
        }
        EXPECT_EQ(pPlugin->Term(&io_rAlloc), RESULT_SUCCESS);
    }
    if (pClone)
    {
        EXPECT_EQ(pClone->Term(&io_rAlloc), RESULT_SUCCESS);
    }
    EXPECT_EQ(pNode->Term(&io_rAlloc), RESULT_SUCCESS);
    return outputs;
}

void ExpectBalanced(const CZoCountingAllocator& in_rAlloc, const std::string& in_What)
{
    EXPECT_EQ(in_rAlloc.Outstanding(), 0u) << in_What;
    EXPECT_EQ(in_rAlloc.BadFrees(), 0u) << in_What;
    uint32_t uHandedOut = 0;
    for (const auto& rEvent : in_rAlloc.Log())
        uHandedOut += rEvent.eKind == ZoHost::ZoAllocEvent::ALLOCATE && rEvent.pBlock;
    EXPECT_EQ(in_rAlloc.FreeCalls(), uHandedOut)
        << in_What << ": every block handed out is freed exactly once";
}
} // namespace

TEST(AllocFaultSweep, EveryAllocationOfALifeFailsInTurn)
{
    CZoCountingAllocator baselineAlloc;
    const std::vector<CZoTestBuffer> baseline = RunLife(baselineAlloc);
    ASSERT_EQ(baselineAlloc.AllocCalls(), LIFE_ALLOCATIONS) << "the life reaches every allocation";
    ASSERT_EQ(baseline.size(), NUM_BUFFERS);
    ExpectBalanced(baselineAlloc, "baseline");
    // The tail is still audible at the first tail buffer.
    EXPECT_EQ(baseline[3].Record.eState, RESULT_DATA_READY);

    for (uint32_t k = 1; k <= LIFE_ALLOCATIONS + 1; ++k)
    {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        CZoCountingAllocator alloc;
        alloc.FailNth(k);
        const std::vector<CZoTestBuffer> outputs = RunLife(alloc);
        ExpectBalanced(alloc, "FailNth");
        if (k > LIFE_ALLOCATIONS)
        {
            // Nothing failed: the life is the baseline, bit for bit.
            ASSERT_EQ(outputs.size(), baseline.size());
            for (size_t b = 0; b < outputs.size(); ++b)
                EXPECT_TRUE(SameBuffer(outputs[b], baseline[b])) << "buffer " << b;
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(AllocFaultSweep, EveryAllocationFromSomePointOnFails)
{
    for (uint32_t k = 1; k <= LIFE_ALLOCATIONS; ++k)
    {
        SCOPED_TRACE("allocations from " + std::to_string(k) + " on fail");
        CZoCountingAllocator alloc;
        alloc.FailFrom(k);
        RunLife(alloc);
        ExpectBalanced(alloc, "FailFrom");
        if (::testing::Test::HasFailure())
            break;
    }
}

// A scratch failure drops the gains read for that buffer: the next buffer
// that succeeds ramps from the gains before the failure.
TEST(AllocFaultSweep, FailedScratchKeepsTheInstanceAsItWas)
{
    CZoCountedInstance rig;
    rig.SetModel(SpreadModel(5, 3));
    ASSERT_TRUE(rig.Start(ONE_CHANNEL));
    ZoRef::CRefEffect ref = rig.Reference();

    const float fLevels[] = {-3.0f, -9.0f, 6.0f};
    for (uint32_t b = 0; b < 3; ++b)
    {
        rig.SetValue(MODALSYNTH_OUTPUT_LEVEL_ID, fLevels[b]);
        CZoTestBuffer buffer(1, 64, b == 2 ? 10 : 64,
                             b == 2 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        buffer.FillNoise(b + 7, 1.0f);
        CZoTestBuffer expected(buffer);
        if (b == 1)
            rig.Alloc.FailNth(1);
        else
            expected = rig.RunReference(ref, buffer);
        rig.Execute(buffer);
        EXPECT_TRUE(SameBuffer(buffer, expected)) << "buffer " << b;
    }
    rig.pFX->Term(&rig.Alloc);
    rig.pFX = nullptr;
    ExpectBalanced(rig.Alloc, "scratch failure");
}
