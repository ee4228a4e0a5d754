// Execute against the independent scalar model, bit for bit where the
// arithmetic is fixed, and the render's special paths: the gain ramp, the
// tail stage and its threshold, empty buffers, a failed scratch allocation
// and instances with nothing to render.
#include "ZoEffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace ZoEffectTest;

namespace
{
// Samples (as bits), valid frames and state all equal.
void ExpectSameBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Ref)
{
    ASSERT_EQ(in_Got.Samples.size(), in_Ref.Samples.size());
    size_t uDiffs = 0;
    for (size_t i = 0; i < in_Got.Samples.size(); ++i)
        if (Bits(in_Got.Samples[i]) != Bits(in_Ref.Samples[i]) && ++uDiffs <= 3)
            ADD_FAILURE() << "sample " << i << ": " << in_Got.Samples[i] << " vs "
                          << in_Ref.Samples[i];
    EXPECT_EQ(uDiffs, 0u);
    EXPECT_EQ(in_Got.Record.uValidFrames, in_Ref.Record.uValidFrames);
    EXPECT_EQ(in_Got.Record.eState, in_Ref.Record.eState);
}

// The ramp may round differently from the model: close, same state.
void ExpectCloseBuffer(const CZoTestBuffer& in_Got, const CZoTestBuffer& in_Ref)
{
    ASSERT_EQ(in_Got.Samples.size(), in_Ref.Samples.size());
    for (size_t i = 0; i < in_Got.Samples.size(); ++i)
        ASSERT_NEAR(in_Got.Samples[i], in_Ref.Samples[i],
                    1e-5f * std::max(1.0f, std::fabs(in_Ref.Samples[i])))
            << "sample " << i;
    EXPECT_EQ(in_Got.Record.uValidFrames, in_Ref.Record.uValidFrames);
    EXPECT_EQ(in_Got.Record.eState, in_Ref.Record.eState);
}

// A model whose every gain is 0 (level far beyond any attenuation): the
// output is the dry signal alone, so gains and the tail stage show plainly.
const float SILENT_LEVEL = 1000.0f;

std::vector<int32_t> RandomScript(uint64_t in_uSeed, size_t in_uCount)
{
    std::mt19937_64 Gen(in_uSeed);
    std::vector<int32_t> Values;
    for (size_t i = 0; i < in_uCount; ++i)
        Values.push_back(int32_t(Gen() & 0x7FFFFFFF));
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
            CZoEffectRig Rig;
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
            Rig.Start(uChannels == 1 ? ONE_CHANNEL : TWO_CHANNELS);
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
                    const CZoTestBuffer Expected =
                        CZoEffectRig::RunReference(Ref, Buffer, 0.7f, 1.3f);
                    Rig.pFX->Execute(Buffer.Get());
                    SCOPED_TRACE(testing::Message() << "buffer " << k << ": " << uValid << " of "
                                                    << uMax << " frames");
                    ExpectSameBuffer(Buffer, Expected);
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

#if defined(__x86_64__)
TEST(EffectRender, RestoresTheCallersFloatingPointControl)
{
    CZoEffectRig Rig;
    Rig.SetModel(0.0f, SpreadModes(4, 30));
    Rig.Start(ONE_CHANNEL);
    CZoTestBuffer Buffer(1, 32, 32);
    Buffer.FillNoise(31);
    const unsigned int uBefore = _mm_getcsr();
    Rig.pFX->Execute(Buffer.Get());
    EXPECT_EQ(_mm_getcsr(), uBefore);
}
#endif

TEST(EffectRender, RampStepsFromThePreviousGainsOnEveryChannel)
{
    // Silent resonators, input 1.0 and output gain 1: each sample is the
    // direct gain in force at it.
    CZoEffectRig Rig;
    Rig.SetModel(SILENT_LEVEL, SpreadModes(3, 32));
    Rig.Start(TWO_CHANNELS);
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

TEST(EffectRender, RampOfOneGainLeavesTheOtherExact)
{
    CZoEffectRig Rig;
    Rig.SetModel(0.0f, SpreadModes(8, 33));
    Rig.pNode->fOutputGain = 1.7f;
    Rig.Start(ONE_CHANNEL);
    ZoRef::CRefEffect Ref = Rig.Reference();
    CZoTestBuffer Excite(1, 256, 256);
    Excite.FillNoise(34);
    const CZoTestBuffer ExciteRef = CZoEffectRig::RunReference(Ref, Excite, 1.0f, 1.7f);
    Rig.pFX->Execute(Excite.Get());
    ExpectSameBuffer(Excite, ExciteRef);

    // Silent input: each sample is (0 * gD + s) * O, so a ramp of the
    // direct gain alone must give s * O to the bit, whatever the ramp's
    // rounding.
    Rig.pNode->fDirectGain = 0.3f;
    CZoTestBuffer Ring(1, 256, 256);
    const CZoTestBuffer RingRef = CZoEffectRig::RunReference(Ref, Ring, 0.3f, 1.7f);
    Rig.pFX->Execute(Ring.Get());
    ExpectSameBuffer(Ring, RingRef);

    // Both gains ramping, with input, against the model.
    Rig.pNode->fDirectGain = 0.9f;
    Rig.pNode->fOutputGain = 0.4f;
    CZoTestBuffer Both(1, 100, 100);
    Both.FillNoise(35);
    const CZoTestBuffer BothRef = CZoEffectRig::RunReference(Ref, Both, 0.9f, 0.4f);
    Rig.pFX->Execute(Both.Get());
    ExpectCloseBuffer(Both, BothRef);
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
        CZoEffectRig Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(1, 36));
        Rig.Start(ONE_CHANNEL);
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
        CZoEffectRig Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(2, 37));
        Rig.Start(ONE_CHANNEL);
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
        CZoEffectRig Rig;
        Rig.SetModel(SILENT_LEVEL, SpreadModes(2, 39));
        Rig.Start(TWO_CHANNELS);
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
            const CZoTestBuffer Expected = CZoEffectRig::RunReference(Ref, Buffer, 1.0f, 1.0f);
            Rig.pFX->Execute(Buffer.Get());
            ExpectSameBuffer(Buffer, Expected);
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

TEST(EffectRender, ZeroFillCoversEveryChannelOfTheBuffer)
{
    // A buffer with more channels than the instance renders: all of them
    // are zeroed past the valid frames; the extra one is not processed.
    CZoEffectRig Rig;
    Rig.SetModel(0.0f, SpreadModes(4, 48));
    Rig.Start(ONE_CHANNEL);
    ZoRef::CRefEffect Ref = Rig.Reference();
    CZoTestBuffer Buffer(2, 16, 5);
    Buffer.FillNoise(49);
    const CZoTestBuffer Expected = CZoEffectRig::RunReference(Ref, Buffer, 1.0f, 1.0f);
    Rig.pFX->Execute(Buffer.Get());
    ExpectSameBuffer(Buffer, Expected);
    for (uint32_t n = 5; n < 16; ++n)
        EXPECT_EQ(Bits(Buffer.Samples[16 + n]), 0u) << n;
}

TEST(EffectRender, ValidCountAboveTheBufferCountsAsFull)
{
    // A faulty host's count beyond uMaxFrames must not send the zero fill
    // past the buffer (the samples vector is exactly the buffer's size).
    CZoEffectRig Rig;
    Rig.SetModel(0.0f, SpreadModes(4, 50));
    Rig.Start(ONE_CHANNEL);
    ZoRef::CRefEffect Ref = Rig.Reference();
    CZoTestBuffer Buffer(1, 16, 16);
    Buffer.FillNoise(51);
    const CZoTestBuffer Expected = CZoEffectRig::RunReference(Ref, Buffer, 1.0f, 1.0f);
    Buffer.Record.uValidFrames = 40000;
    Rig.pFX->Execute(Buffer.Get());
    EXPECT_EQ(Buffer.Record.uValidFrames, 16u);
    ExpectSameBuffer(Buffer, Expected);
}

TEST(EffectRender, EmptyBufferTakesTheNewGainsOnlyWhenScratchIsHad)
{
    for (bool bScratch : {true, false})
    {
        SCOPED_TRACE(bScratch);
        CZoEffectRig Rig;
        Rig.SetModel(0.0f, SpreadModes(5, 41));
        Rig.Start(ONE_CHANNEL);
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
    CZoEffectRig Rig;
    Rig.SetModel(0.0f, SpreadModes(6, 42));
    Rig.Start(TWO_CHANNELS);
    ZoRef::CRefEffect Ref = Rig.Reference();
    CZoTestBuffer Excite(2, 128, 128);
    Excite.FillNoise(43);
    const CZoTestBuffer ExciteRef = CZoEffectRig::RunReference(Ref, Excite, 1.0f, 1.0f);
    Rig.pFX->Execute(Excite.Get());
    ExpectSameBuffer(Excite, ExciteRef);

    const size_t uStateFloats = size_t(2) * 2 * Rig.pFX->PaddedModeCount();
    const std::vector<float> StateBefore(Rig.pFX->pState, Rig.pFX->pState + uStateFloats);
    Rig.pNode->fDirectGain = 0.25f;
    CZoTestBuffer Failed(2, 128, 40, RESULT_NO_MORE_DATA);
    Failed.FillNoise(44);
    const CZoTestBuffer Untouched = Failed;
    Rig.Alloc.FailNth(1);
    Rig.pFX->Execute(Failed.Get());
    ExpectSameBuffer(Failed, Untouched);
    EXPECT_EQ(memcmp(Rig.pFX->pState, StateBefore.data(), uStateFloats * sizeof(float)), 0);
    EXPECT_EQ(Rig.pFX->fPrevDirectGain, 1.0f);
    EXPECT_EQ(Rig.pFX->fDCPrevIn, 0.0f);
    EXPECT_EQ(Rig.pFX->fDCPrevOut, 0.0f);

    // The model never saw the failed call: both ramp from the old gains.
    Rig.pNode->fOutputGain = 0.5f;
    CZoTestBuffer Next(2, 128, 128, RESULT_NO_MORE_DATA);
    Next.FillNoise(45);
    const CZoTestBuffer NextRef = CZoEffectRig::RunReference(Ref, Next, 0.25f, 0.5f);
    Rig.pFX->Execute(Next.Get());
    ExpectCloseBuffer(Next, NextRef);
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
        CZoEffectRig Rig;
        Rig.SetModel(0.0f, SpreadModes(rCase.uModes, 46));
        Rig.pNode->fModePercent = rCase.fPercent;
        Rig.pNode->fDirectGain = 0.5f;
        Rig.Start(rCase.uWord);
        Rig.pNode->fOutputGain = 3.0f; // a change would ramp
        const uint32_t uCalls = Rig.Alloc.AllocCalls();
        for (int32_t eState : {int32_t(RESULT_DATA_READY), int32_t(RESULT_NO_MORE_DATA)})
        {
            CZoTestBuffer Buffer(1, 64, 20, eState);
            Buffer.FillNoise(47);
            const CZoTestBuffer Before = Buffer;
            Rig.pFX->Execute(Buffer.Get());
            ExpectSameBuffer(Buffer, Before);
        }
        EXPECT_EQ(Rig.Alloc.AllocCalls(), uCalls);
        EXPECT_EQ(Rig.pFX->fPrevOutputGain, 1.0f);
    }
}
