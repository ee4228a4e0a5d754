// The per-instance model transforms: the uniform draw, the stretch factors,
// the drop-and-move walk with its 20 Hz floor, and the magnitude pairs, with
// the exact number and order of draws.
#include "ZoParamsTestSupport.h"

using namespace ZoParamsTest;
using ZoHost::CZoScriptedRandom;

namespace
{
const int32_t R_MINUS_ONE = 0;
const int32_t R_ZERO = 1 << 30;
const int32_t R_HALF = 3 << 29;       // u = 0.5
const int32_t R_MINUS_HALF = 1 << 29; // u = -0.5
const int32_t R_ONE = 0x7FFFFFFF;     // u = 1 exactly

// The draw and the factor as they are defined, computed here step by step.
// The volatiles keep the compiler from folding the library calls.
float Uniform(int32_t in_iR)
{
    volatile float fR = static_cast<float>(in_iR);
    return fR * 9.313225746154785e-10f + -1.0f;
}

float Exponent(float in_fStretch, float in_fDepth, int32_t in_iR)
{
    float fT = Uniform(in_iR) * in_fDepth;
    fT = fT + in_fStretch;
    return fT * 0.01f;
}

float Factor(float in_fStretch, float in_fDepth, int32_t in_iR)
{
    volatile double dT = Exponent(in_fStretch, in_fDepth, in_iR);
    return static_cast<float>(exp2(dT));
}

class ModelTransformsTest : public CParamsTest
{
protected:
    // A node whose passes are all off until a test switches them on; mode i
    // carries fValue2 1000 + i, bandwidth 10 + i and magnitude offset 0.5 * i
    // so that a moved or untouched record shows whole.
    CZoModalSynthParams* ModelNode(const std::vector<float>& in_Freqs)
    {
        std::vector<Triple> Modes;
        for (size_t i = 0; i < in_Freqs.size(); ++i)
            Modes.push_back({in_Freqs[i], 1000.0f + float(i), 10.0f + float(i)});
        CZoModalSynthParams* pNode = NodeWithModes(-3.0f, Modes);
        for (uint32_t i = 0; i < pNode->uNumModes; ++i)
            pNode->pModes[i].fMagOffset = 0.5f * float(i);
        pNode->bFreqTransform = pNode->bBWTransform = pNode->bMagTransform = false;
        return pNode;
    }
};

TEST_F(ModelTransformsTest, UniformDrawCoversMinusOneToOne)
{
    const struct
    {
        int32_t iR;
        float fU;
    } aCases[] = {
        {R_MINUS_ONE, -1.0f},
        {R_ZERO, 0.0f},
        {R_HALF, 0.5f},
        {R_ONE, 1.0f},
        {0x7FFFFFC0, 1.0f},            // 2^31 - 64 converts to 2^31
        {0x7FFFFFBF, 1.0f - 0x1p-23f}, // 2^31 - 65 converts to 2^31 - 128
    };
    CZoModalSynthParams* pNode = Node();
    pNode->fMagRandom = 1.0f;
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << "r " << rCase.iR);
        CZoScriptedRandom Random({rCase.iR});
        EXPECT_EQ(Bits(pNode->GetRandomMagOffset(&Random)), Bits(rCase.fU));
        EXPECT_EQ(Random.Draws(), 1u);
    }
    pNode->fMagRandom = -6.0f;
    CZoScriptedRandom Random({R_HALF});
    EXPECT_EQ(Bits(pNode->GetRandomMagOffset(&Random)), Bits(-3.0f));
}

// Each getter reads its own pass's amounts and makes one draw.
TEST_F(ModelTransformsTest, StretchFactorsAreExactPowersOfTwo)
{
    // An exponent for which exp2f, and (u*d + s) / 100, round differently
    // from the double-precision power of the exponent computed as defined.
    const int32_t R_ROUNDING = 63528424;
    const struct
    {
        float fStretch;
        float fDepth;
        int32_t iR;
        float fExact; // 0 where the factor is not a short number
    } aCases[] = {
        {100.0f, 0.0f, R_ONE, 2.0f},       {100.0f, 0.0f, R_MINUS_ONE, 2.0f},
        {-100.0f, 0.0f, R_HALF, 0.5f},     {0.0f, 100.0f, R_ONE, 2.0f},
        {0.0f, 100.0f, R_MINUS_ONE, 0.5f}, {0.0f, 100.0f, R_ZERO, 1.0f},
        {800.0f, 800.0f, R_ONE, 65536.0f}, {-800.0f, 800.0f, R_MINUS_ONE, 0x1p-16f},
        {5000.0f, 0.0f, R_ZERO, 0x1p50f},  {37.0f, 251.0f, 123456789, 0.0f},
        {50.0f, 800.0f, R_ROUNDING, 0.0f},
    };
    CZoModalSynthParams* pNode = Node();
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "s " << rCase.fStretch << " d " << rCase.fDepth << " r " << rCase.iR);
        const float fExpected = Factor(rCase.fStretch, rCase.fDepth, rCase.iR);
        if (rCase.fExact != 0.0f)
        {
            EXPECT_EQ(Bits(fExpected), Bits(rCase.fExact));
        }

        CZoScriptedRandom Random({rCase.iR, rCase.iR});
        pNode->fFreqStretch = rCase.fStretch;
        pNode->fFreqRandom = rCase.fDepth;
        pNode->fBWStretch = pNode->fBWRandom = 0.0f;
        EXPECT_EQ(Bits(pNode->GetRandomFreqStretchFactor(&Random)), Bits(fExpected));
        EXPECT_EQ(Random.Draws(), 1u);

        pNode->fBWStretch = rCase.fStretch;
        pNode->fBWRandom = rCase.fDepth;
        pNode->fFreqStretch = pNode->fFreqRandom = 0.0f;
        EXPECT_EQ(Bits(pNode->GetRandomBWStretchFactor(&Random)), Bits(fExpected));
        EXPECT_EQ(Random.Draws(), 2u);
    }
}

struct Survivor
{
    uint32_t uFrom; // index of the mode in the loaded list
    float fFreq;
};

TEST_F(ModelTransformsTest, FrequencyPassDropsMovesAndFloors)
{
    const float fNaN = NaN();
    const struct
    {
        float fSampleRate;
        float fStretch;
        std::vector<float> Freqs;
        std::vector<Survivor> Expected;
    } aCases[] = {
        // The dropped 15000 takes 30000, which is dropped in its turn; 8000 moves in.
        {48000.0f, 100.0f, {100.0f, 15000.0f, 8000.0f, 30000.0f}, {{0, 200.0f}, {2, 16000.0f}}},
        // Exactly half the sample rate goes.
        {48000.0f, 100.0f, {12000.0f}, {}},
        {48000.0f, 100.0f, {11999.0f, 12000.0f, 5.0f}, {{0, 23998.0f}, {2, 20.0f}}},
        // The last mode dropped ends the walk.
        {48000.0f, 100.0f, {100.0f, 30000.0f}, {{0, 200.0f}}},
        {48000.0f, 100.0f, {30000.0f, 20000.0f, 13000.0f}, {}},
        {44100.0f, 100.0f, {11025.0f, 11024.5f, 100.0f}, {{2, 200.0f}, {1, 22049.0f}}},
        // The 20 Hz floor, for small, zero, negative and not-a-number results.
        {48000.0f,
         -100.0f,
         {30.0f, 1000.0f, 40.0f, 39.0f, 0.0f, -50.0f, fNaN},
         {{0, 20.0f}, {1, 500.0f}, {2, 20.0f}, {3, 20.0f}, {4, 20.0f}, {5, 20.0f}, {6, 20.0f}}},
        {48000.0f, 100.0f, {}, {}},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "rate " << rCase.fSampleRate << ", " << rCase.Freqs.size()
                     << " modes, first " << (rCase.Freqs.empty() ? 0.0f : rCase.Freqs[0]));
        CZoModalSynthParams* pNode = ModelNode(rCase.Freqs);
        pNode->bFreqTransform = true;
        pNode->fFreqStretch = rCase.fStretch;
        const ModalSynthMode* pArray = pNode->pModes;
        const uint32_t uAllocCalls = m_Alloc.AllocCalls();
        CZoScriptedRandom Random({R_HALF});

        pNode->DoModelTransforms(&Random, rCase.fSampleRate);
        EXPECT_EQ(Random.Draws(), 1u);
        EXPECT_EQ(pNode->pModes, pArray);
        EXPECT_EQ(m_Alloc.AllocCalls(), uAllocCalls);
        ASSERT_EQ(pNode->uNumModes, rCase.Expected.size());
        for (size_t j = 0; j < rCase.Expected.size(); ++j)
        {
            SCOPED_TRACE(testing::Message() << "position " << j);
            const Survivor& rWant = rCase.Expected[j];
            const ModalSynthMode& rMode = pNode->pModes[j];
            EXPECT_EQ(Bits(rMode.fFreq), Bits(rWant.fFreq));
            EXPECT_EQ(Bits(rMode.fValue2), Bits(1000.0f + float(rWant.uFrom)));
            EXPECT_EQ(Bits(rMode.fBW), Bits(10.0f + float(rWant.uFrom)));
            EXPECT_EQ(Bits(rMode.fMagOffset), Bits(0.5f * float(rWant.uFrom)));
        }
    }
}

// A pass whose switch is off, or whose amounts all count as zero (0, -0,
// not a number), makes no draw and changes nothing: no mode is dropped or
// raised to 20 Hz.
TEST_F(ModelTransformsTest, PassesThatDoNotRunMakeNoDraw)
{
    const float fNaN = NaN();
    const struct
    {
        bool bFreq, bBW, bMag;
        float fFreqStretch, fFreqRandom, fBWStretch, fBWRandom, fMagRandom;
    } aCases[] = {
        {true, true, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {true, true, true, -0.0f, fNaN, fNaN, -0.0f, -0.0f},
        {true, true, true, fNaN, fNaN, fNaN, fNaN, fNaN},
        {false, false, false, 100.0f, 50.0f, 100.0f, 50.0f, 6.0f},
        {false, true, true, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {true, false, true, 0.0f, 0.0f, -100.0f, 0.0f, 0.0f},
        {true, true, false, 0.0f, 0.0f, 0.0f, 0.0f, 6.0f},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&rCase - aCases));
        CZoModalSynthParams* pNode = ModelNode({5.0f, 30000.0f, 1000.0f, fNaN});
        pNode->bFreqTransform = rCase.bFreq;
        pNode->bBWTransform = rCase.bBW;
        pNode->bMagTransform = rCase.bMag;
        pNode->fFreqStretch = rCase.fFreqStretch;
        pNode->fFreqRandom = rCase.fFreqRandom;
        pNode->fBWStretch = rCase.fBWStretch;
        pNode->fBWRandom = rCase.fBWRandom;
        pNode->fMagRandom = rCase.fMagRandom;
        const NodeState Before = StateOf(*pNode);
        CZoScriptedRandom Random;
        pNode->DoModelTransforms(&Random, 48000.0f);
        EXPECT_EQ(Random.Draws(), 0u);
        EXPECT_EQ(StateOf(*pNode), Before);
    }
}

TEST_F(ModelTransformsTest, AllPassesDrawInOrderFrequencyBandwidthPairs)
{
    CZoModalSynthParams* pNode = ModelNode({100.0f, 2000.0f, 300.0f, 40.0f});
    const float aBW[4] = {1.0f, 30000.0f, -5.0f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i)
        pNode->pModes[i].fBW = aBW[i];
    pNode->bFreqTransform = pNode->bBWTransform = pNode->bMagTransform = true;
    pNode->fFreqRandom = 100.0f;
    pNode->fBWRandom = 200.0f;
    pNode->fMagRandom = 6.0f;
    const int32_t aDraws[4] = {R_HALF, 1 << 28, R_ONE, R_MINUS_HALF};
    CZoScriptedRandom Random(std::vector<int32_t>(aDraws, aDraws + 4));

    pNode->DoModelTransforms(&Random, 48000.0f);
    EXPECT_EQ(Random.Draws(), 4u);
    EXPECT_EQ(Random.Overruns(), 0u);
    ASSERT_EQ(pNode->uNumModes, 4u);
    const float fF = Factor(0.0f, 100.0f, aDraws[0]);
    const float fB = Factor(0.0f, 200.0f, aDraws[1]);
    const float aFreq[4] = {100.0f, 2000.0f, 300.0f, 40.0f};
    const float aOffset[4] = {-6.0f, 6.0f, 3.0f, -3.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(testing::Message() << "mode " << i);
        EXPECT_EQ(Bits(pNode->pModes[i].fFreq), Bits(aFreq[i] * fF));
        // Bandwidths are scaled without any limit.
        EXPECT_EQ(Bits(pNode->pModes[i].fBW), Bits(aBW[i] * fB));
        EXPECT_EQ(Bits(pNode->pModes[i].fMagOffset), Bits(aOffset[i]));
    }
}

// Frequency and bandwidth draws are made before the list is looked at; the
// pairs need two modes.
TEST_F(ModelTransformsTest, EmptyOrEmptiedListStillDrawsTheFactors)
{
    for (const std::vector<float>& rFreqs : {std::vector<float>{}, {30000.0f, 24000.0f}, {100.0f}})
    {
        SCOPED_TRACE(testing::Message() << rFreqs.size() << " modes");
        CZoModalSynthParams* pNode = ModelNode(rFreqs);
        pNode->bFreqTransform = pNode->bBWTransform = pNode->bMagTransform = true;
        pNode->fFreqStretch = 100.0f;
        pNode->fBWStretch = 100.0f;
        pNode->fMagRandom = 6.0f;
        CZoScriptedRandom Random;
        pNode->DoModelTransforms(&Random, 48000.0f);
        EXPECT_EQ(Random.Draws(), 2u);
        EXPECT_EQ(pNode->uNumModes, rFreqs.size() == 1 ? 1u : 0u);
        if (rFreqs.size() == 1)
        {
            EXPECT_EQ(Bits(pNode->pModes[0].fMagOffset), Bits(0.0f));
        }
    }
}

TEST_F(ModelTransformsTest, MagnitudePairsReplaceOffsetsAndSkipAnOddLastMode)
{
    // Five modes: two pairs, mode 4 keeps its offset.
    CZoModalSynthParams* pNode = ModelNode({100.0f, 200.0f, 300.0f, 400.0f, 500.0f});
    pNode->bMagTransform = true;
    pNode->fMagRandom = 6.0f;
    CZoScriptedRandom Random({R_HALF, 1 << 28});
    pNode->DoModelTransforms(&Random, 48000.0f);
    EXPECT_EQ(Random.Draws(), 2u);
    const float fM0 = Uniform(R_HALF) * 6.0f;
    const float fM1 = Uniform(1 << 28) * 6.0f;
    const float aOffsets[5] = {-fM0, fM0, -fM1, fM1, 2.0f};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Bits(pNode->pModes[i].fMagOffset), Bits(aOffsets[i])) << "mode " << i;

    // Pairs are neighbours as the frequency pass left them: 300 Hz moved into
    // the place of the dropped mode and pairs with mode 0; 200 Hz is odd.
    pNode = ModelNode({100.0f, 30000.0f, 200.0f, 300.0f});
    pNode->bFreqTransform = pNode->bMagTransform = true;
    pNode->fFreqStretch = 100.0f;
    pNode->fMagRandom = 6.0f;
    Random.Script({R_ZERO, R_ONE});
    pNode->DoModelTransforms(&Random, 48000.0f);
    EXPECT_EQ(Random.Draws(), 4u);
    ASSERT_EQ(pNode->uNumModes, 3u);
    const float aFreqs[3] = {200.0f, 600.0f, 400.0f};
    const float aPairOffsets[3] = {-6.0f, 6.0f, 1.0f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Bits(pNode->pModes[i].fFreq), Bits(aFreqs[i])) << "mode " << i;
        EXPECT_EQ(Bits(pNode->pModes[i].fMagOffset), Bits(aPairOffsets[i])) << "mode " << i;
    }
}

// A factor that is not a number keeps every mode and puts it at 20 Hz.
TEST_F(ModelTransformsTest, NotANumberBesideANonZeroAmountKeepsEveryModeAt20Hz)
{
    CZoModalSynthParams* pNode = ModelNode({100.0f, 30000.0f});
    pNode->bFreqTransform = pNode->bBWTransform = true;
    pNode->fFreqStretch = NaN();
    pNode->fFreqRandom = 5.0f;
    pNode->fBWStretch = 5.0f;
    pNode->fBWRandom = NaN();
    CZoScriptedRandom Random;
    pNode->DoModelTransforms(&Random, 48000.0f);
    EXPECT_EQ(Random.Draws(), 2u);
    ASSERT_EQ(pNode->uNumModes, 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Bits(pNode->pModes[i].fFreq), Bits(20.0f));
        EXPECT_TRUE(std::isnan(pNode->pModes[i].fBW));
    }
}

// A second call scales the already scaled list, tests the limit against it
// and draws new offsets in place of the old.
TEST_F(ModelTransformsTest, SecondCallTransformsAgain)
{
    CZoModalSynthParams* pNode = ModelNode({100.0f, 150.0f, 7000.0f});
    pNode->bFreqTransform = pNode->bBWTransform = pNode->bMagTransform = true;
    pNode->fFreqStretch = 100.0f;
    pNode->fBWStretch = 100.0f;
    pNode->fMagRandom = 6.0f;
    CZoScriptedRandom Random({R_ZERO, R_ZERO, R_ONE, R_ZERO, R_ZERO, R_HALF});

    pNode->DoModelTransforms(&Random, 48000.0f);
    ASSERT_EQ(pNode->uNumModes, 3u);
    EXPECT_EQ(Bits(pNode->pModes[2].fFreq), Bits(14000.0f));
    EXPECT_EQ(Bits(pNode->pModes[0].fMagOffset), Bits(-6.0f));

    pNode->DoModelTransforms(&Random, 48000.0f);
    EXPECT_EQ(Random.Draws(), 6u);
    EXPECT_EQ(Random.Overruns(), 0u);
    ASSERT_EQ(pNode->uNumModes, 2u);
    const float aFreqs[2] = {400.0f, 600.0f};
    const float aBWs[2] = {40.0f, 44.0f};
    const float aOffsets[2] = {-3.0f, 3.0f};
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(testing::Message() << "mode " << i);
        EXPECT_EQ(Bits(pNode->pModes[i].fFreq), Bits(aFreqs[i]));
        EXPECT_EQ(Bits(pNode->pModes[i].fBW), Bits(aBWs[i]));
        EXPECT_EQ(Bits(pNode->pModes[i].fMagOffset), Bits(aOffsets[i]));
    }
}
} // namespace
