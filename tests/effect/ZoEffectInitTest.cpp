// Effect instance outside the render: format test, active modes, buffers and
// their failures, Term, Reset, plug-in info and TimeSkip.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZoTest;
using ZoHost::ZoAllocEvent;

namespace
{
// Everything of an instance that an operation could change after Init.
struct Snapshot
{
    // Copies the buffer contents instead of keeping the pointers, so a snapshot taken before a
    // call can be compared with one taken after it. A null buffer leaves its vector empty, which
    // lets an instance without channels or active modes be captured too.
    explicit Snapshot(const CZoModalSynth& in_rFX)
    {
        // Both buffers are sized by the padded count, not by uNumModes: two floats per mode and
        // channel for the state, three floats per mode for the coefficients. With 6 modes padded
        // to 8 and two channels that is 32 and 24 floats.
        const uint32_t uPadded = in_rFX.PaddedModeCount();
        if (in_rFX.pState)
            State.assign(in_rFX.pState, in_rFX.pState + size_t(in_rFX.uNumChannels) * 2 * uPadded);
        if (in_rFX.pCoefs)
            Coefs.assign(in_rFX.pCoefs, in_rFX.pCoefs + size_t(uPadded) * 3);
        // The order matters to callers that index Scalars: the DC coefficient comes last, at index
        // 4, and the Reset test reads it there. Bit patterns are stored so that 0.0 and -0.0 count
        // as different and a NaN equals itself.
        for (float f : {in_rFX.fPrevDirectGain, in_rFX.fPrevOutputGain, in_rFX.fDCPrevIn,
                        in_rFX.fDCPrevOut, in_rFX.fDCCoef})
            Scalars.push_back(Bits(f));
    }
    bool operator==(const Snapshot& in_rOther) const
    {
        return memcmp(State.data(), in_rOther.State.data(), State.size() * sizeof(float)) == 0 &&
               State.size() == in_rOther.State.size() && Coefs == in_rOther.Coefs &&
               Scalars == in_rOther.Scalars;
    }
    std::vector<float> State;
    std::vector<float> Coefs;
    std::vector<uint32_t> Scalars;
};

// Returns a copy because Init transforms the node's modes in place. A pointer to them would show
// the changed values on both sides of a comparison.
std::vector<ModalSynthMode> NodeModes(const CZoModalSynthParams& in_rNode)
{
    return std::vector<ModalSynthMode>(in_rNode.pModes, in_rNode.pModes + in_rNode.uNumModes);
}

// The sizes are compared first, so memcmp never reads past the shorter vector. Comparing bytes
// makes even a change in the last bit of one mode count as a difference.
bool SameModes(const std::vector<ModalSynthMode>& in_A, const std::vector<ModalSynthMode>& in_B)
{
    return in_A.size() == in_B.size() &&
           memcmp(in_A.data(), in_B.data(), in_A.size() * sizeof(ModalSynthMode)) == 0;
}
} // namespace

TEST(EffectFactory, ConstructsWithNullPointersAndFailsCleanly)
{
    ZoHost::CZoCountingAllocator Alloc;
    ZO::IZoPlugin* pPlugin = CreateZoTambrelFX(&Alloc);
    ASSERT_NE(pPlugin, nullptr);
    EXPECT_EQ(Alloc.SizeOf(pPlugin), sizeof(CZoModalSynth));
    const CZoModalSynth* pFX = static_cast<CZoModalSynth*>(pPlugin);
    EXPECT_EQ(pFX->pParams, nullptr);
    EXPECT_EQ(pFX->pAllocator, nullptr);
    EXPECT_EQ(pFX->pState, nullptr);
    EXPECT_EQ(pFX->pCoefs, nullptr);
    // Term has to work on an instance that never saw Init. Its stored allocator is still null
    // here, so the object can be returned only through the allocator passed in.
    EXPECT_EQ(pPlugin->Term(&Alloc), RESULT_SUCCESS);
    EXPECT_EQ(Alloc.Outstanding(), 0u);

    // The count given to FailNth starts at this call, so 1 means the very next allocation,
    // although the allocator has already served one above.
    Alloc.FailNth(1);
    EXPECT_EQ(CreateZoTambrelFX(&Alloc), nullptr);
    EXPECT_EQ(Alloc.Outstanding(), 0u);
}

TEST(EffectInit, AcceptsTheFrontCentreMaskWhateverTheLowBits)
{
    struct Case
    {
        uint32_t uWord;
        uint32_t uChannels;
    };
    // The channel count follows the low byte: 0x4F01 still gives 1, so bits 8 to 11 are ignored. A
    // count of 0 is accepted as well, and such an instance gets no buffers.
    for (const Case& rCase : {Case{0x4001, 1}, Case{0x4F01, 1}, Case{0x4002, 2}, Case{0x4000, 0}})
    {
        SCOPED_TRACE(rCase.uWord);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(6, 1));
        ASSERT_EQ(Rig.Init(rCase.uWord), RESULT_SUCCESS);
        EXPECT_EQ(Rig.pFX->uNumChannels, rCase.uChannels);
        EXPECT_EQ(Rig.pFX->uSampleRate, 48000u);
        EXPECT_EQ(Rig.pFX->pParams, Rig.pNode);
        EXPECT_EQ(Rig.pFX->pAllocator, &Rig.Alloc);
        EXPECT_EQ(Rig.pFX->uNumModes, 6u);
        EXPECT_EQ(Rig.Context.Calls(), 1u);
        const bool bBuffers = rCase.uChannels != 0;
        EXPECT_EQ(Rig.pFX->pState != nullptr, bBuffers);
        EXPECT_EQ(Rig.pFX->pCoefs != nullptr, bBuffers);
        // The object, plus the two buffers when there is a channel.
        EXPECT_EQ(Rig.Alloc.AllocCalls(), bBuffers ? 3u : 1u);
        EXPECT_EQ(Rig.pFX->fDCCoef, ZoRef::DCCoef(48000));
    }
}

TEST(EffectInit, RefusesOtherMasksAndTooLowRatesBeforeTouchingAnything)
{
    struct Case
    {
        uint32_t uWord;
        uint32_t uRate;
    };
    // 0x14001 differs from the accepted 0x4001 only above bit 15, so a mask check cut to 16 bits
    // would let it through. The last two cases have a good mask and fail on the rate alone; 125 is
    // the highest rate refused, since 126 is accepted below.
    for (const Case& rCase : {Case{0x3001, 48000}, Case{0x14001, 48000}, Case{0x0001, 48000},
                              Case{0x4001, 0}, Case{0x4001, 125}})
    {
        SCOPED_TRACE(testing::Message()
                     << std::hex << rCase.uWord << std::dec << " at " << rCase.uRate);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(6, 2));
        // Transforms that would redraw the whole model if they ran.
        Rig.pNode->fFreqStretch = 100.0f;
        Rig.pNode->fBWRandom = 50.0f;
        Rig.pNode->fMagRandom = 6.0f;
        const std::vector<ModalSynthMode> Before = NodeModes(*Rig.pNode);

        EXPECT_EQ(Rig.Init(rCase.uWord, rCase.uRate), RESULT_UNSUPPORTED_FORMAT);
        EXPECT_TRUE(SameModes(NodeModes(*Rig.pNode), Before));
        // Neither the context nor the random source may be consulted before the format is
        // accepted. A draw here would shift the random sequence for whatever uses the source next.
        EXPECT_EQ(Rig.Context.Calls(), 0u);
        EXPECT_EQ(Rig.Random.Draws(), 0u);
        EXPECT_EQ(Rig.pFX->pParams, nullptr);
        EXPECT_EQ(Rig.pFX->pAllocator, nullptr);
        EXPECT_EQ(Rig.Alloc.AllocCalls(), 1u);

        // Term after a refusal frees the object alone.
        Rig.Alloc.ClearLog();
        Rig.pFX->Term(&Rig.Alloc);
        // The object is gone after Term, so the rig's pointer is cleared to keep it from being
        // used again.
        Rig.pFX = nullptr;
        ASSERT_EQ(Rig.Alloc.Log().size(), 1u);
        EXPECT_EQ(Rig.Alloc.Log()[0].uSize, sizeof(CZoModalSynth));
    }
}

TEST(EffectInit, LowestAcceptedRateKeepsTheDCPoleNonNegative)
{
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, {{20.0f, 0.0f, 5.0f}});
    // The coefficient behaves as 1 - 125.66 / rate. At 126 that is about 0.0027, just above zero,
    // while 125 would give about -0.005, which is why the limit lies between them.
    ASSERT_EQ(Rig.Init(ONE_CHANNEL, 126), RESULT_SUCCESS);
    EXPECT_GE(Rig.pFX->fDCCoef, 0.0f);
    EXPECT_LT(Rig.pFX->fDCCoef, 0.01f);
}

TEST(EffectInit, ActiveModeCount)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        uint32_t uModes;
        float fPercent;
        uint32_t uActive;
    };
    // Halves do not follow one simple rule: 3.5 gives 3 for 10 modes at 35 % but 4 for 7 modes at
    // 50 %. The result therefore depends on the floating-point steps, and reordering them can
    // break rows. NaN and anything above 100 % select all modes, negatives select none, and 1e30
    // must be limited before it becomes an integer.
    const Case aCases[] = {
        {10, 100.0f, 10},       {10, 50.0f, 5},   {10, 35.0f, 3},  {10, 25.0f, 2},  {10, 15.0f, 1},
        {10, 0.0f, 0},          {3, 50.0f, 2},    {7, 50.0f, 4},   {100, 0.5f, 1},  {100, 0.4f, 0},
        {65535, 100.0f, 65535}, {10, 150.0f, 10}, {10, NaN, 10},   {10, 1e30f, 10}, {10, -1e30f, 0},
        {10, -10.0f, 0},        {10, -15.0f, 0},  {100, -1.5f, 0}, {0, 100.0f, 0},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << rCase.uModes << " modes at " << rCase.fPercent << " %");
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(rCase.uModes, 3));
        Rig.pNode->fModePercent = rCase.fPercent;
        ASSERT_EQ(Rig.Init(ONE_CHANNEL), RESULT_SUCCESS);
        EXPECT_EQ(Rig.pFX->uNumModes, rCase.uActive);
        // The reference model is held to the same table, so an error shared by the effect and the
        // reference would still show against the written counts.
        EXPECT_EQ(ZoRef::ActiveCount(rCase.uModes, rCase.fPercent), rCase.uActive);
        // The active count belongs to the instance; the node keeps its full number of modes.
        EXPECT_EQ(Rig.pNode->uNumModes, rCase.uModes);
        if (rCase.uActive == 0)
        {
            EXPECT_EQ(Rig.pFX->pState, nullptr);
            EXPECT_EQ(Rig.pFX->pCoefs, nullptr);
            EXPECT_EQ(Rig.Alloc.AllocCalls(), 1u);
        }
    }
}

TEST(EffectInit, BuffersAreSizedByThePaddedCountAndAligned)
{
    struct Case
    {
        uint32_t uWord;
        uint32_t uModes;
        size_t uStateBytes;
        size_t uCoefBytes;
    };
    // Mode counts are rounded up to a multiple of four. For 10 modes the padded count is 12, so
    // one channel needs 12 * 2 floats, or 96 bytes, of state and 12 * 3 floats, or 144 bytes, of
    // coefficients. A second channel doubles the state but not the coefficients, as the case of 5
    // modes shows.
    for (const Case& rCase : {Case{ONE_CHANNEL, 10, 96, 144}, Case{TWO_CHANNELS, 5, 128, 96},
                              Case{ONE_CHANNEL, 8, 64, 96}, Case{ONE_CHANNEL, 1, 32, 48}})
    {
        SCOPED_TRACE(rCase.uModes);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(rCase.uModes, 4));
        ASSERT_EQ(Rig.Init(rCase.uWord), RESULT_SUCCESS);
        const std::vector<ZoAllocEvent>& rLog = Rig.Alloc.Log();
        // Entry 0 is the object itself, so the state buffer is entry 1 and the coefficient buffer
        // entry 2.
        ASSERT_EQ(rLog.size(), 3u);
        EXPECT_EQ(rLog[1].pBlock, Rig.pFX->pState);
        EXPECT_EQ(rLog[1].uSize, rCase.uStateBytes);
        EXPECT_EQ(rLog[2].pBlock, Rig.pFX->pCoefs);
        EXPECT_EQ(rLog[2].uSize, rCase.uCoefBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Rig.pFX->pState) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Rig.pFX->pCoefs) % 16, 0u);
    }
}

TEST(EffectInit, AllocationFailureLeavesWhatTermFrees)
{
    // Allocation 1 of Init is the state buffer, 2 the coefficient buffer.
    for (uint32_t uFail : {1u, 2u})
    {
        SCOPED_TRACE(uFail);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(10, 5));
        Rig.pNode->fFreqStretch = 10.0f;
        Rig.pNode->fDirectGain = 0.5f;
        const std::vector<ModalSynthMode> Before = NodeModes(*Rig.pNode);
        // The object is created before the failure is armed. Otherwise its own allocation would be
        // number 1 and Init would never be reached.
        Rig.pFX = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&Rig.Alloc));
        // A marker that differs from the node's 0.5 and from any default gain, so it survives only
        // if Init fails before storing the starting gains.
        Rig.pFX->fPrevDirectGain = 7.0f;
        Rig.Alloc.FailNth(uFail);

        EXPECT_EQ(Rig.Init(TWO_CHANNELS), RESULT_INSUFFICIENT_MEMORY);
        // The node has been transformed already; channel count and active
        // count are stored; no coefficients or starting gains.
        EXPECT_FALSE(SameModes(NodeModes(*Rig.pNode), Before));
        EXPECT_EQ(Rig.pFX->uNumChannels, 2u);
        EXPECT_EQ(Rig.pFX->uNumModes, 10u);
        EXPECT_EQ(Rig.pFX->fPrevDirectGain, 7.0f);
        // Saved now because the object that holds the pointer is freed by Term.
        void* pHeldState = Rig.pFX->pState;
        EXPECT_EQ(pHeldState != nullptr, uFail == 2);
        EXPECT_EQ(Rig.pFX->pCoefs, nullptr);

        Rig.Alloc.ClearLog();
        Rig.pFX->Term(&Rig.Alloc);
        Rig.pFX = nullptr;
        std::vector<void*> Freed;
        for (const ZoAllocEvent& rEvent : Rig.Alloc.Log())
            Freed.push_back(rEvent.pBlock);
        // When the first allocation fails, the object is all there is to free. When the second
        // fails, the state buffer must go as well, and before the object.
        ASSERT_EQ(Freed.size(), uFail == 2 ? 2u : 1u);
        if (uFail == 2)
        {
            EXPECT_EQ(Freed[0], pHeldState);
        }
        EXPECT_EQ(Rig.Alloc.Outstanding(), 0u);
    }
}

TEST(EffectTerm, FreesStateThenCoefficientsThenTheObject)
{
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, SpreadModes(5, 6));
    ASSERT_TRUE(Rig.Start(ONE_CHANNEL));
    // The pointers are read before Term, since reading them from the object afterwards would touch
    // freed memory.
    void* aExpected[] = {Rig.pFX->pState, Rig.pFX->pCoefs, Rig.pFX};
    Rig.Alloc.ClearLog();
    EXPECT_EQ(Rig.pFX->Term(&Rig.Alloc), RESULT_SUCCESS);
    Rig.pFX = nullptr;
    const std::vector<ZoAllocEvent>& rLog = Rig.Alloc.Log();
    ASSERT_EQ(rLog.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rLog[i].eKind, ZoAllocEvent::FREE);
        EXPECT_EQ(rLog[i].pBlock, aExpected[i]);
    }
    // The node is the host's to end.
    EXPECT_EQ(Rig.NodeAlloc.FreeCalls(), 0u);
}

// Separate allocators for the object, the buffers and the node make a block returned to the wrong
// one show up as a bad free or an outstanding block. With one shared allocator the mix-up would go
// unnoticed.
TEST(EffectTerm, BuffersGoBackToInitsAllocatorAndTheObjectToTerms)
{
    ZoHost::CZoCountingAllocator ObjectAlloc, BufferAlloc, NodeAlloc;
    ZoHost::CZoScriptedRandom Random;
    ZoHost::CZoEffectContext Context(&Random);
    ZO::IZoPluginParam* pNode = CreateZoTambrelFXParams(&NodeAlloc);
    pNode->Init(&NodeAlloc, nullptr, 0);
    ZoHost::ZoModel Model;
    Model.Modes = SpreadModes(3, 7);
    const std::vector<uint8_t> Data = ZoHost::BuildModelData(Model);
    pNode->SetParam(MODALSYNTH_MODEL_DATA_ID, Data.data(), uint32_t(Data.size()));

    auto* pFX = static_cast<ZO::IZoInPlaceEffectPlugin*>(CreateZoTambrelFX(&ObjectAlloc));
    ZoAudioFormat Format = {44100, ONE_CHANNEL};
    ASSERT_EQ(pFX->Init(&BufferAlloc, &Context, pNode, Format), RESULT_SUCCESS);
    EXPECT_EQ(BufferAlloc.Outstanding(), 2u);
    // Term receives the object's allocator alone, so the instance must have kept the one from Init
    // to release its two buffers.
    EXPECT_EQ(pFX->Term(&ObjectAlloc), RESULT_SUCCESS);
    EXPECT_EQ(BufferAlloc.FreeCalls(), 2u);
    EXPECT_EQ(ObjectAlloc.FreeCalls(), 1u);
    EXPECT_EQ(BufferAlloc.Outstanding() + ObjectAlloc.Outstanding(), 0u);
    EXPECT_EQ(BufferAlloc.BadFrees() + ObjectAlloc.BadFrees(), 0u);
    pNode->Term(&NodeAlloc);
}

TEST(EffectInit, StartingGainsAndDCCoefficient)
{
    struct Case
    {
        uint32_t uRate;
        float fDCCoef;
    };
    for (const Case& rCase : {Case{48000, 0.99738199f}, Case{44100, 0.99715048f}})
    {
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(4, 8));
        Rig.pNode->fDirectGain = 0.25f;
        Rig.pNode->fOutputGain = 3.5f;
        ASSERT_EQ(Rig.Init(ONE_CHANNEL, rCase.uRate), RESULT_SUCCESS);
        EXPECT_EQ(Rig.pFX->fPrevDirectGain, 0.25f);
        EXPECT_EQ(Rig.pFX->fPrevOutputGain, 3.5f);
        // Neighbouring floats just below 1 lie about 6e-8 apart, so this tolerance accepts no
        // float but the expected one.
        EXPECT_NEAR(Rig.pFX->fDCCoef, rCase.fDCCoef, 1e-8f);
    }
}

// The pole is computed in double and rounded once. At these rates (found by
// a search) both a computation in single precision and a rounding of the
// quotient before the sum land on another float; the usual rates do not
// tell them apart.
TEST(EffectInit, DCCoefficientToTheBitAtAwkwardRates)
{
    for (uint32_t uRate : {126u, 127u, 1050u, 5250u, 22022u, 24021u, 44392u, 48348u, 101857u})
    {
        SCOPED_TRACE(uRate);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(1, 8));
        ASSERT_EQ(Rig.Init(ONE_CHANNEL, uRate), RESULT_SUCCESS);
        EXPECT_EQ(Bits(Rig.pFX->fDCCoef), Bits(ZoRef::DCCoef(uRate)));
    }
}

TEST(EffectReset, ClearsStateAndDCPairOnly)
{
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, SpreadModes(6, 9));
    ASSERT_EQ(Rig.Init(TWO_CHANNELS), RESULT_SUCCESS);
    CZoModalSynth& rFX = *Rig.pFX;
    const size_t uStateFloats = size_t(2) * 2 * rFX.PaddedModeCount();
    // The second round shows that Reset can be repeated on the same instance with the same effect.
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        // Bytes of 0xFF make each float a NaN, which would survive being multiplied by zero. The
        // state has to be overwritten to pass, and the bit comparison below also rejects -0.0.
        memset(rFX.pState, 0xFF, uStateFloats * sizeof(float));
        rFX.fDCPrevIn = 1.5f;
        rFX.fDCPrevOut = -2.5f;
        rFX.fPrevDirectGain = 0.75f;
        Snapshot Before(rFX);
        const uint32_t uCalls = Rig.Alloc.AllocCalls();

        EXPECT_EQ(rFX.Reset(), RESULT_SUCCESS);
        for (size_t i = 0; i < uStateFloats; ++i)
            ASSERT_EQ(Bits(rFX.pState[i]), 0u) << i;
        EXPECT_EQ(Bits(rFX.fDCPrevIn), 0u);
        EXPECT_EQ(Bits(rFX.fDCPrevOut), 0u);
        EXPECT_EQ(Snapshot(rFX).Coefs, Before.Coefs);
        EXPECT_EQ(rFX.fPrevDirectGain, 0.75f);
        EXPECT_EQ(Bits(rFX.fDCCoef), Before.Scalars[4]);
        EXPECT_EQ(Rig.Alloc.AllocCalls(), uCalls);
    }
}

TEST(EffectInfo, WritesTypeVersionAndInPlaceOnly)
{
    CZoCountedInstance Rig;
    // The instance is created without Init, so the plug-in info must not depend on parameters, a
    // format or buffers.
    Rig.pFX = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&Rig.Alloc));
    ZoPluginInfo Info;
    // Filling the record first makes untouched bytes visible: the last three expected bytes are
    // still 0xFF, so writing beyond the in-place flag would fail the comparison.
    memset(&Info, 0xFF, sizeof(Info));
    EXPECT_EQ(Rig.pFX->GetPluginInfo(Info), RESULT_SUCCESS);
    const uint8_t aExpected[12] = {0x03, 0x00, 0x00, 0x00, 0x02, 0xE3,
                                   0x07, 0x00, 0x01, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(&Info, aExpected, sizeof(aExpected)), 0);
}

TEST(EffectTimeSkip, ReportsDataReadyAndChangesNothing)
{
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, SpreadModes(7, 10));
    ASSERT_TRUE(Rig.Start(ONE_CHANNEL));
    // The ended state makes Execute run the tail stage, so the DC pair as well as the resonator
    // state has been in use before the snapshot is taken.
    CZoTestBuffer Buffer(1, 64, 64, RESULT_NO_MORE_DATA);
    Buffer.FillNoise(11);
    Rig.pFX->Execute(Buffer.Get());
    Rig.pNode->fDirectGain = 0.5f; // a pending gain change stays pending
    const Snapshot Before(*Rig.pFX);
    const uint32_t uCalls = Rig.Alloc.AllocCalls();
    // The extremes 0 and 0xFFFFFFFF show that the frame count has no influence on the result or on
    // the stored state.
    for (uint32_t uFrames : {0u, 1u, 1024u, 0xFFFFFFFFu})
        EXPECT_EQ(Rig.pFX->TimeSkip(uFrames), RESULT_DATA_READY);
    EXPECT_TRUE(Snapshot(*Rig.pFX) == Before);
    EXPECT_EQ(Rig.Alloc.AllocCalls(), uCalls);
}
