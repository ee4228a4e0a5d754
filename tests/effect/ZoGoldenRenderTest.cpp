// Renders pinned to bits computed once on x86-64, so that every processor
// and every bank path is held to the same output: the cross build for
// aarch64 runs this suite under qemu. Each case goes through the node's
// transforms (seeded draws, the double-precision stretch), the coefficients
// (expf, exp2f, cosf of the C library), gain ramps and the tail stage.
#include <ZoTestBits.h>
#include <ZoTestInstance.h>
#include <ZoTestSignals.h>

#include "ZoModalSynthDSPPaths.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// FNV-1a over the bit patterns.
struct CBitsHash
{
    uint64_t uHash = 0xCBF29CE484222325ull;
    void Add(const float* in_pFloats, size_t in_uCount)
    {
        for (size_t i = 0; i < in_uCount; ++i)
        {
            uint32_t uBits = ZoTest::Bits(in_pFloats[i]);
            for (int k = 0; k < 4; ++k, uBits >>= 8)
                uHash = (uHash ^ (uBits & 0xFFu)) * 0x100000001B3ull;
        }
    }
};

struct GoldenCase
{
    uint32_t uSampleRate;
    uint32_t uModes;
    float fFreqRandom; // hundredths of an octave
    float fBWRandom;
    float fMagRandom; // dB
    float fLowBW;     // Hz, narrowest bandwidth of the spread
    uint64_t uCoefHash;
    uint64_t uRenderHash;
};

const GoldenCase GOLDEN_CASES[] = {
    {48000, 37, 0.0f, 0.0f, 0.0f, 0.5f, 0xceae498fe8d14f02ull, 0x86f5d4e31306f49aull},
    {44100, 300, 50.0f, 100.0f, 6.0f, 0.5f, 0x5d3b80f5dc8811f5ull, 0x4d279b25cc454151ull},
    {8000, 64, 800.0f, 800.0f, 96.0f, 0.5f, 0x42dd0bb62ad94a5bull, 0x1bdbaabb7814366aull},
    {192000, 129, 12.5f, 0.0f, 3.0f, 0.5f, 0xee0abc25c7279853ull, 0x273e6dc8a744b60aull},
    // Every mode decays by 5000 dB/s or more: the tail falls through the
    // subnormal range, where only flush-to-zero keeps the bits defined.
    {8000, 20, 0.0f, 0.0f, 0.0f, 200.0f, 0x13ae6127de6ca4a8ull, 0x94e1e8ac13aeb8e4ull},
};

class GoldenRender : public testing::TestWithParam<ZoModalSynthDSP::BankPath>
{
protected:
    void SetUp() override
    {
        if (!ZoModalSynthDSP::BankPathSupported(GetParam()))
            GTEST_SKIP() << "bank path not supported here";
        ZoModalSynthDSP::ForceBankPath(GetParam());
    }
    void TearDown() override { ZoModalSynthDSP::ForceBankPath(ZoModalSynthDSP::BANK_PATH_AUTO); }
};

TEST_P(GoldenRender, SameBitsOnEveryProcessor)
{
    for (const GoldenCase& rCase : GOLDEN_CASES)
    {
        SCOPED_TRACE(testing::Message() << rCase.uModes << " modes at " << rCase.uSampleRate);
        ZoTest::CZoFastInstance Instance;
        ZoTest::CZoTestInstance& FX = Instance.FX;
        ZoHost::ZoUserValues Values;
        Values.fDirectLevel = -6.0f;
        Values.fFreqStretch = 30.0f;
        Values.fFreqRandom = rCase.fFreqRandom;
        Values.fBWStretch = -20.0f;
        Values.fBWRandom = rCase.fBWRandom;
        Values.fMagRandom = rCase.fMagRandom;
        Values.fModePercent = 90.0f;
        ZoTest::ZoModeSpread Spread;
        Spread.fLowBW = rCase.fLowBW;
        ASSERT_EQ(
            FX.SetBlock(Values, ZoTest::SpreadModel(rCase.uModes, rCase.uModes, 12.0f, Spread)),
            RESULT_SUCCESS);
        ASSERT_TRUE(FX.Start(ZoTest::ONE_CHANNEL, rCase.uSampleRate));

        CBitsHash Coefs;
        Coefs.Add(FX.pFX->pCoefs, size_t(FX.pFX->PaddedModeCount()) * 3);
        Coefs.Add(&FX.pFX->fDCCoef, 1);

        // Input, a change of both gains (a ramp), the input's end, then 40
        // tail buffers, past the tail's end: the fast-decaying modes reach
        // the range that flush-to-zero rounds away.
        CBitsHash Render;
        for (uint32_t uBuffer = 0; uBuffer < 48; ++uBuffer)
        {
            const bool bTail = uBuffer >= 8;
            ZoTest::CZoTestBuffer Buffer(1, 256, bTail ? 0 : 256,
                                         bTail ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
            Buffer.FillNoise(uBuffer + 1);
            if (uBuffer == 4)
            {
                ASSERT_EQ(FX.SetValue(MODALSYNTH_DIRECT_LEVEL_ID, -20.0f), RESULT_SUCCESS);
                ASSERT_EQ(FX.SetValue(MODALSYNTH_OUTPUT_LEVEL_ID, 3.0f), RESULT_SUCCESS);
            }
            FX.Execute(Buffer);
            Render.Add(Buffer.Samples.data(), Buffer.Samples.size());
        }
        EXPECT_EQ(Coefs.uHash, rCase.uCoefHash) << std::hex << "0x" << Coefs.uHash;
        EXPECT_EQ(Render.uHash, rCase.uRenderHash) << std::hex << "0x" << Render.uHash;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenRender,
                         testing::Values(ZoModalSynthDSP::BANK_PATH_STRAIGHT,
                                         ZoModalSynthDSP::BANK_PATH_PORTABLE,
                                         ZoModalSynthDSP::BANK_PATH_AVX2));
} // namespace
