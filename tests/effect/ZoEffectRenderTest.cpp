// Execute against the independent scalar model, bit for bit where the
// arithmetic is fixed, and the render's special paths: the gain ramp, the
// tail stage and its threshold, empty buffers, a failed scratch allocation
// and instances with nothing to render.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace ZoTest;

namespace
{
// A model whose every gain is 0 (level far beyond any attenuation): the
// output is the dry signal alone, so gains and the tail stage show plainly.
const float SILENT_LEVEL = 1000.0f;

std::vector<int32_t> RandomScript(uint64_t in_uSeed, size_t in_uCount)
{
    uint64_t uState = in_uSeed;
    std::vector<int32_t> Values;
    for (size_t i = 0; i < in_uCount; ++i)
        Values.push_back(int32_t(ZoHost::SplitMix64(uState) & 0x7FFFFFFF));
    return Values;
}
} // namespace

TEST(EffectRender, MatchesTheReferenceOverModelsSizesAndConsecutiveBuffers)
{
    const uint16_t aSizes[] = {1, 2, 3, 4, 5, 8, 13, 64, 127, 128, 256, 480, 1000, 1024};
    // A fresh seed each run; ZOTAMBREL_SEED replays one.
    const char* pSeed = std::getenv("ZOTAMBREL_SEED");
    const uint64_t uSeed = pSeed ? std::strtoull(pSeed, nullptr, 10) : std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << uSeed);
    for (uint32_t uModes : {1u, 5u, 8u, 300u})
    {
        for (uint32_t uChannels : {1u, 2u})
        {
            SCOPED_TRACE(testing::Message() << uModes << " modes, " << uChannels << " channels");
            CZoCountedInstance Rig;
            Rig.SetModel(-6.0f, SpreadModes(uModes, uSeed + uModes));
            Rig.pNode->fDirectGain = 0.7f;
            Rig.pNode->fOutputGain = 1.3f;
            if (uModes == 300)
            {
                // The transforms too, from a scripted random source.
                Rig.pNode->fFreqStretch = 30.0f;
                Rig.pNode->fFreqRandom = 20.0f;
                Rig.pNode->fBWRandom = 50.0f;
                Rig.pNode->fMagRandom = 6.0f;
                Rig.Random.Script(RandomScript(uSeed, 200));
            }
            ASSERT_TRUE(Rig.Start(uChannels == 1 ? ONE_CHANNEL : TWO_CHANNELS));
            ZoRef::CRefEffect Ref = Rig.Reference();

            uint64_t uBufferSeed = uSeed;
            auto RunSequence = [&](size_t in_uCount)
            {
                for (size_t k = 0; k < in_uCount; ++k)
                {
                    const uint16_t uMax = aSizes[k % (sizeof(aSizes) / sizeof(aSizes[0]))];
                    const uint16_t uValid = k % 3 == 0 ? uMax : (k % 3 == 1 ? uMax / 2 : 0);
                    // The input ends for the second half: the tail stage runs.
                    const int32_t eState =
                        k < in_uCount / 2 ? RESULT_DATA_READY : RESULT_NO_MORE_DATA;
                    CZoTestBuffer Buffer(uChannels, uMax, uValid, eState);
                    Buffer.FillNoise(++uBufferSeed);
                    const CZoTestBuffer Expected = Rig.RunReference(Ref, Buffer);
                    Rig.pFX->Execute(Buffer.Get());
                    SCOPED_TRACE(testing::Message() << "buffer " << k << ": " << uValid << " of "
                                                    << uMax << " frames");
                    EXPECT_TRUE(SameBuffer(Buffer, Expected));
                    if (testing::Test::HasFailure())
                        return;
                }
            };
            RunSequence(28);
            // Reset clears the same state in both.
            Rig.pFX->Reset();
            Ref.Reset();
            RunSequence(14);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(EffectRender, RampStepsFromThePreviousGainsOnEveryChannel)
{
    // Silent resonators, input 1.0 and output gain 1: each sample is the
    // direct gain in force at it.
    CZoCountedInstance Rig;
    Rig.SetModel(SILENT_LEVEL, SpreadModes(3, 32));
    ASSERT_TRUE(Rig.Start(TWO_CHANNELS));
    auto Run = [&](float in_fDirect, uint16_t in_uFrames)
    {
        Rig.pNode->fDirectGain = in_fDirect;
        CZoTestBuffer Buffer(2, in_uFrames, in_uFrames);
        std::fill(Buffer.Samples.begin(), Buffer.Samples.end(), 1.0f);
        Rig.pFX->Execute(Buffer.Get());
        return Buffer;
    };

    // Two changes in a row, each from the gain the buffer before ended on.
    const float fRecip = 1.0f / 3.0f;
    float fD0 = 1.0f;
    for (float fD1 : {0.2f, 0.7f})
    {
        SCOPED_TRACE(fD1);
        const CZoTestBuffer Out = Run(fD1, 3);
        const float fStep = (fD1 - fD0) * fRecip;
        float fGain = fD0;
        for (uint32_t n = 0; n < 3; ++n)
        {
            fGain = fGain + fStep;
            EXPECT_NEAR(Out.Samples[n], fGain, 1e-7f) << n;
            EXPECT_EQ(Bits(Out.Samples[3 + n]), Bits(Out.Samples[n])) << "channel 1 restarts";
        }
        EXPECT_NEAR(Out.Samples[0], fD0 + fStep, 1e-7f);
        EXPECT_NEAR(Out.Samples[2], fD1, 1e-6f);
        EXPECT_EQ(Rig.pFX->fPrevDirectGain, fD1);
        fD0 = fD1;
    }
    // No change: the node's value exactly, not the last ramped one.
    const CZoTestBuffer Steady = Run(0.7f, 3);
    for (float fSample : Steady.Samples)
        EXPECT_EQ(fSample, 0.7f);
}

namespace
{
// One buffer of a render case: its shape, the node's gains at it, the input
// scale (0: silence) and whether the gains may ramp with other rounding.
struct RenderStep
{
    uint32_t uBufferChannels;
    uint16_t uMaxFrames;
    uint16_t uValidFrames;
    int32_t eState;
    float fDirect;
    float fOutput;
    float fScale;
    bool bClose;
    uint16_t uHostValid; // what the record claims, where it differs from uValidFrames
};

struct RenderCase
{
    const char* pName;
    uint32_t uWord;
    uint32_t uModes;
    std::vector<RenderStep> Steps; // the first step's gains are the starting gains
};

const RenderCase RENDER_CASES[] = {
    // Silent input: each sample is (0 * gD + s) * O, so a ramp of the direct
    // gain alone must give s * O to the bit, whatever the ramp's rounding.
    {"a ramp of one gain leaves the other exact",
     ONE_CHANNEL,
     8,
     {{1, 256, 256, RESULT_DATA_READY, 1.0f, 1.7f, 0.5f, false, 0},
      {1, 256, 256, RESULT_DATA_READY, 0.3f, 1.7f, 0.0f, false, 0},
      {1, 100, 100, RESULT_DATA_READY, 0.9f, 0.4f, 0.5f, true, 0}}},
    // More buffer channels than the instance renders: all of them are zeroed
    // past the valid frames; the extra one is not processed.
    {"the zero fill covers every channel of the buffer",
     ONE_CHANNEL,
     4,
     {{2, 16, 5, RESULT_DATA_READY, 1.0f, 1.0f, 0.5f, false, 0}}},
    // A faulty host's count beyond uMaxFrames must not send the zero fill
    // past the buffer (the samples are exactly the buffer's size).
    {"a valid count above the buffer counts as full",
     ONE_CHANNEL,
     4,
     {{1, 16, 16, RESULT_DATA_READY, 1.0f, 1.0f, 0.5f, false, 40000}}},
    {"the tail of two channels after a partial buffer",
     TWO_CHANNELS,
     5,
     {{2, 64, 30, RESULT_DATA_READY, 0.5f, 2.0f, 0.5f, false, 0},
      {2, 64, 0, RESULT_NO_MORE_DATA, 0.5f, 2.0f, 0.0f, false, 0}}},
};
} // namespace

TEST(EffectRender, MatchesTheReferenceOnEachBufferShape)
{
    for (const RenderCase& rCase : RENDER_CASES)
    {
        SCOPED_TRACE(rCase.pName);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(rCase.uModes, 33));
        Rig.pNode->fDirectGain = rCase.Steps[0].fDirect;
        Rig.pNode->fOutputGain = rCase.Steps[0].fOutput;
        ASSERT_TRUE(Rig.Start(rCase.uWord));
        ZoRef::CRefEffect Ref = Rig.Reference();
        uint64_t uSeed = 34;
        for (const RenderStep& rStep : rCase.Steps)
        {
            Rig.pNode->fDirectGain = rStep.fDirect;
            Rig.pNode->fOutputGain = rStep.fOutput;
            CZoTestBuffer Buffer(rStep.uBufferChannels, rStep.uMaxFrames, rStep.uValidFrames,
                                 rStep.eState);
            if (rStep.fScale != 0.0f)
                Buffer.FillNoise(++uSeed, rStep.fScale);
            const CZoTestBuffer Expected = Rig.RunReference(Ref, Buffer);
            if (rStep.uHostValid != 0)
                Buffer.Record.uValidFrames = rStep.uHostValid;
            Rig.Execute(Buffer);
            EXPECT_TRUE(rStep.bClose ? CloseBuffer(Buffer, Expected)
                                     : SameBuffer(Buffer, Expected));
        }
    }
}

TEST(EffectRender, TailThresholdCountsAnExactMeanSquareAsAudible)
{
    const float fThreshold = 6.309573e-8f;
    ASSERT_EQ(Bits(fThreshold), 0x33877F3Fu);
    // One frame from rest: the DC blocker passes x, the mean square is x*x.
    const float fAtThreshold = sqrtf(fThreshold);
    ASSERT_EQ(fAtThreshold * fAtThreshold, fThreshold);
    const float fBelow = nextafterf(fAtThreshold, 0.0f);
    ASSERT_LT(fBelow * fBelow, fThreshold);

    struct Case
    {
        float fSample;
        int32_t eExpected;
    };
    for (const Case& rCase : {Case{fAtThreshold, RESULT_DATA_READY},
                              Case{fBelow, RESULT_NO_MORE_DATA}, Case{0.0f, RESULT_NO_MORE_DATA}})
    {
        SCOPED_TRACE(rCase.fSample);
        CZoCountedInstance Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(1, 36));
        ASSERT_TRUE(Rig.Start(ONE_CHANNEL));
        CZoTestBuffer Buffer(1, 1, 1, RESULT_NO_MORE_DATA);
        Buffer.Samples[0] = rCase.fSample;
        Rig.pFX->Execute(Buffer.Get());
        EXPECT_EQ(Buffer.Record.eState, rCase.eExpected);
        EXPECT_EQ(Buffer.Samples[0], rCase.fSample);
        EXPECT_EQ(Rig.pFX->fDCPrevIn, rCase.fSample);
    }
}

TEST(EffectRender, OnlyTheEndedStateRunsTheTailStage)
{
    for (int32_t eState : {int32_t(RESULT_DATA_READY), int32_t(RESULT_SUCCESS), 0, 16, 18})
    {
        SCOPED_TRACE(eState);
        CZoCountedInstance Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(2, 37));
        ASSERT_TRUE(Rig.Start(ONE_CHANNEL));
        CZoTestBuffer Buffer(1, 64, 64, eState);
        Buffer.FillNoise(38);
        const std::vector<float> Input = Buffer.Samples;
        Rig.pFX->Execute(Buffer.Get());
        // Dry signal at unit gains, not DC-blocked, state as it came.
        EXPECT_EQ(memcmp(Buffer.Samples.data(), Input.data(), 64 * sizeof(float)), 0);
        EXPECT_EQ(Buffer.Record.eState, eState);
        EXPECT_EQ(Rig.pFX->fDCPrevIn, 0.0f);
        EXPECT_EQ(Rig.pFX->fDCPrevOut, 0.0f);
    }
}

TEST(EffectRender, TailStageCarriesOnePairAcrossChannelsAndStopsWhenAudible)
{
    // Channel scales: quiet is far below -72 dB, loud far above.
    struct Case
    {
        float fScale0;
        float fScale1;
        int32_t eExpected;
        bool bSecondFiltered;
    };
    const float QUIET = 1e-5f, LOUD = 0.5f;
    for (const Case& rCase :
         {Case{LOUD, LOUD, RESULT_DATA_READY, false}, Case{QUIET, LOUD, RESULT_DATA_READY, true},
          Case{QUIET, QUIET, RESULT_NO_MORE_DATA, true}})
    {
        SCOPED_TRACE(testing::Message() << rCase.fScale0 << " / " << rCase.fScale1);
        CZoCountedInstance Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(2, 39));
        ASSERT_TRUE(Rig.Start(TWO_CHANNELS));
        ZoRef::CRefEffect Ref = Rig.Reference();
        for (int iBuffer = 0; iBuffer < 2; ++iBuffer)
        {
            CZoTestBuffer Buffer(2, 32, 32, RESULT_NO_MORE_DATA);
            Buffer.FillNoise(40 + iBuffer);
            for (uint32_t n = 0; n < 32; ++n)
            {
                Buffer.Samples[n] *= rCase.fScale0 / 0.5f;
                Buffer.Samples[32 + n] *= rCase.fScale1 / 0.5f;
            }
            const std::vector<float> Input = Buffer.Samples;
            const CZoTestBuffer Expected = Rig.RunReference(Ref, Buffer);
            Rig.pFX->Execute(Buffer.Get());
            EXPECT_TRUE(SameBuffer(Buffer, Expected));
            EXPECT_NE(memcmp(Buffer.Samples.data(), Input.data(), 32 * sizeof(float)), 0);
            // The second buffer starts channel 0 from the pair channel 1
            // left, so only the first shows the case plainly.
            if (iBuffer == 0)
            {
                EXPECT_EQ(Buffer.Record.eState, rCase.eExpected);
                EXPECT_EQ(
                    memcmp(Buffer.Samples.data() + 32, Input.data() + 32, 32 * sizeof(float)) != 0,
                    rCase.bSecondFiltered);
            }
        }
    }
}

TEST(EffectRender, EmptyBufferTakesTheNewGainsOnlyWhenScratchIsHad)
{
    for (bool bScratch : {true, false})
    {
        SCOPED_TRACE(bScratch);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(5, 41));
        ASSERT_TRUE(Rig.Start(ONE_CHANNEL));
        Rig.pNode->fDirectGain = 0.5f;
        Rig.pNode->fOutputGain = 2.0f;
        float fDummy = Marker();
        ZoAudioBuffer Record = {};
        Record.pData = &fDummy;
        Record.uBufferChannels = 1;
        Record.eState = RESULT_NO_MORE_DATA;
        if (!bScratch)
            Rig.Alloc.FailNth(1);
        Rig.pFX->Execute(&Record);
        EXPECT_EQ(Record.eState, RESULT_NO_MORE_DATA); // 0/0 is not audible
        EXPECT_EQ(Record.uValidFrames, 0u);
        EXPECT_EQ(Bits(fDummy), Bits(Marker()));
        EXPECT_EQ(Rig.pFX->fPrevDirectGain, bScratch ? 0.5f : 1.0f);
        EXPECT_EQ(Rig.pFX->fPrevOutputGain, bScratch ? 2.0f : 1.0f);
        EXPECT_EQ(Rig.Alloc.Outstanding(), 3u);
    }
}

TEST(EffectRender, FailedScratchLeavesEverythingAndTheNextCallRamps)
{
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, SpreadModes(6, 42));
    ASSERT_TRUE(Rig.Start(TWO_CHANNELS));
    ZoRef::CRefEffect Ref = Rig.Reference();
    CZoTestBuffer Excite(2, 128, 128);
    Excite.FillNoise(43);
    const CZoTestBuffer ExciteRef = Rig.RunReference(Ref, Excite);
    Rig.pFX->Execute(Excite.Get());
    EXPECT_TRUE(SameBuffer(Excite, ExciteRef));

    const size_t uStateFloats = size_t(2) * 2 * Rig.pFX->PaddedModeCount();
    const std::vector<float> StateBefore(Rig.pFX->pState, Rig.pFX->pState + uStateFloats);
    Rig.pNode->fDirectGain = 0.25f;
    CZoTestBuffer Failed(2, 128, 40, RESULT_NO_MORE_DATA);
    Failed.FillNoise(44);
    const CZoTestBuffer Untouched = Failed;
    Rig.Alloc.FailNth(1);
    Rig.pFX->Execute(Failed.Get());
    EXPECT_TRUE(SameBuffer(Failed, Untouched));
    EXPECT_EQ(memcmp(Rig.pFX->pState, StateBefore.data(), uStateFloats * sizeof(float)), 0);
    EXPECT_EQ(Rig.pFX->fPrevDirectGain, 1.0f);
    EXPECT_EQ(Rig.pFX->fDCPrevIn, 0.0f);
    EXPECT_EQ(Rig.pFX->fDCPrevOut, 0.0f);

    // The model never saw the failed call: both ramp from the old gains.
    Rig.pNode->fOutputGain = 0.5f;
    CZoTestBuffer Next(2, 128, 128, RESULT_NO_MORE_DATA);
    Next.FillNoise(45);
    const CZoTestBuffer NextRef = Rig.RunReference(Ref, Next);
    Rig.pFX->Execute(Next.Get());
    EXPECT_TRUE(CloseBuffer(Next, NextRef));
    EXPECT_EQ(Rig.pFX->fPrevDirectGain, 0.25f);
}

TEST(EffectRender, NothingToRenderPassesEveryBufferUntouched)
{
    struct Case
    {
        uint32_t uWord;
        float fPercent;
        uint32_t uModes;
    };
    // No active mode; no mode at all; no channel.
    for (const Case& rCase :
         {Case{ONE_CHANNEL, 0.0f, 10}, Case{ONE_CHANNEL, 100.0f, 0}, Case{0x4000, 100.0f, 10}})
    {
        SCOPED_TRACE(testing::Message()
                     << rCase.uWord << " " << rCase.fPercent << " " << rCase.uModes);
        CZoCountedInstance Rig;
        Rig.SetModel(0.0f, SpreadModes(rCase.uModes, 46));
        Rig.pNode->fModePercent = rCase.fPercent;
        Rig.pNode->fDirectGain = 0.5f;
        ASSERT_TRUE(Rig.Start(rCase.uWord));
        Rig.pNode->fOutputGain = 3.0f; // a change would ramp
        const uint32_t uCalls = Rig.Alloc.AllocCalls();
        for (int32_t eState : {int32_t(RESULT_DATA_READY), int32_t(RESULT_NO_MORE_DATA)})
        {
            CZoTestBuffer Buffer(1, 64, 20, eState);
            Buffer.FillNoise(47);
            const CZoTestBuffer Before = Buffer;
            Rig.pFX->Execute(Buffer.Get());
            EXPECT_TRUE(SameBuffer(Buffer, Before));
        }
        EXPECT_EQ(Rig.Alloc.AllocCalls(), uCalls);
        EXPECT_EQ(Rig.pFX->fPrevOutputGain, 1.0f);
    }
}
