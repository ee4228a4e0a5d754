// Resonator coefficients as Init leaves them in the coefficient buffer:
// values, block layout, zero lanes, and the silencing of modes that would
// grow or are not finite.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZoTest;

namespace
{
const float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

struct Coefs
{
    float fGain;
    float fA1;
    float fA2;
};

// Mode i sits in block i / 4 (12 floats: gains, a1, a2), lane i % 4.
Coefs At(const CZoModalSynth& in_rFX, uint32_t in_uMode)
{
    const float* pLane = in_rFX.pCoefs + (in_uMode / 4) * 12 + in_uMode % 4;
    return {pLane[0], pLane[4], pLane[8]};
}

struct ModeCase
{
    float fFreq;
    float fBW;
    float fOffset;
    Coefs Expected;
};

// Inits one channel at 48 kHz with the modes of the cases and the level,
// offsets written into the node after the model is loaded.
void InitWithModes(CZoCountedInstance& io_rRig, float in_fLevel,
                   const std::vector<ModeCase>& in_Cases)
{
    std::vector<ZoHost::ZoModeTriple> Modes;
    for (const ModeCase& rCase : in_Cases)
        Modes.push_back({rCase.fFreq, 0.0f, rCase.fBW});
    io_rRig.SetModel(in_fLevel, Modes);
    for (size_t i = 0; i < in_Cases.size(); ++i)
        io_rRig.pNode->pModes[i].fMagOffset = in_Cases[i].fOffset;
    ASSERT_EQ(io_rRig.Init(ONE_CHANNEL), RESULT_SUCCESS);
    ASSERT_EQ(io_rRig.pFX->uNumModes, in_Cases.size());
}

void ExpectCoefs(const CZoCountedInstance& in_rRig, float in_fLevel,
                 const std::vector<ModeCase>& in_Cases)
{
    for (uint32_t i = 0; i < in_Cases.size(); ++i)
    {
        const ModeCase& rCase = in_Cases[i];
        SCOPED_TRACE(testing::Message() << "mode " << i << ": " << rCase.fFreq << " Hz, B "
                                        << rCase.fBW << ", offset " << rCase.fOffset);
        const Coefs Got = At(*in_rRig.pFX, i);
        EXPECT_NEAR(Got.fGain, rCase.Expected.fGain, 1e-6f);
        EXPECT_NEAR(Got.fA1, rCase.Expected.fA1, 1e-6f);
        EXPECT_NEAR(Got.fA2, rCase.Expected.fA2, 1e-6f);
        // And to the bit against the independent model.
        const ZoRef::RefCoefs Ref =
            ZoRef::CalcCoefs(in_fLevel, rCase.fFreq, rCase.fOffset, rCase.fBW, 48000.0f);
        EXPECT_EQ(Bits(Got.fGain), Bits(Ref.fGain));
        EXPECT_EQ(Bits(Got.fA1), Bits(Ref.fA1));
        EXPECT_EQ(Bits(Got.fA2), Bits(Ref.fA2));
    }
}
} // namespace

TEST(EffectCoefs, ValuesAcrossTheBand)
{
    const std::vector<ModeCase> Cases = {
        {1000.0f, 10.0f, 0.0f, {0.5f, 1.981592f, -0.998692f}},     // below theta1
        {5000.0f, 10000.0f, 0.0f, {0.5f, 1.190030f, -0.5625f}},    // middle: r held at 0.75
        {100.0f, 5000.0f, 0.0f, {0.5f, 1.976768f, -0.977071f}},    // floor near 0 Hz
        {23000.0f, 2000.0f, 0.0f, {0.5f, -1.754238f, -0.782672f}}, // above theta2
        {1000.0f, 10.0f, 6.0f, {0.997631f, 1.981592f, -0.998692f}},
        {1000.0f, 0.0f, 0.0f, {0.5f, 1.982890f, -1.0f}},
        {1000.0f, -50.0f, 0.0f, {0.5f, 1.982890f, -1.0f}},
        {1000.0f, NaN, 0.0f, {0.5f, 1.982890f, -1.0f}},
        // The ends of the band do not decay but are kept.
        {0.0f, 10.0f, 0.0f, {0.5f, 2.0f, -1.0f}},
        {24000.0f, 10.0f, 0.0f, {0.5f, -2.0f, -1.0f}},
    };
    CZoCountedInstance Rig;
    InitWithModes(Rig, 0.0f, Cases);
    ExpectCoefs(Rig, 0.0f, Cases);
}

TEST(EffectCoefs, ModelLevelAttenuatesEveryMode)
{
    const std::vector<ModeCase> Cases = {
        {1000.0f, 10.0f, 0.0f, {0.250594f, 1.981592f, -0.998692f}},
        {1000.0f, 10.0f, 6.0f, {0.5f, 1.981592f, -0.998692f}},
    };
    CZoCountedInstance Rig;
    InitWithModes(Rig, 6.0f, Cases);
    ExpectCoefs(Rig, 6.0f, Cases);
}

TEST(EffectCoefs, ModesThatWouldGrowOrAreNotFiniteAreSilent)
{
    const Coefs SILENT = {0.0f, 0.0f, 0.0f};
    const std::vector<ModeCase> Cases = {
        {-100.0f, 10.0f, 0.0f, SILENT},  // below 0 Hz: radius above 1
        {24001.0f, 10.0f, 0.0f, SILENT}, // above half the rate
        {30000.0f, 10.0f, 0.0f, SILENT},
        {NaN, 10.0f, 0.0f, SILENT},
        {INF, 10.0f, 0.0f, SILENT},
        {1000.0f, 10.0f, INF, SILENT},
        {1000.0f, 10.0f, NaN, SILENT},
        {1000.0f, 10.0f, 0.0f, {0.5f, 1.981592f, -0.998692f}}, // its neighbour unharmed
    };
    CZoCountedInstance Rig;
    InitWithModes(Rig, 0.0f, Cases);
    ExpectCoefs(Rig, 0.0f, Cases);
    for (uint32_t i = 0; i + 1 < Cases.size(); ++i)
    {
        const Coefs Got = At(*Rig.pFX, i);
        EXPECT_EQ(Bits(Got.fGain) | Bits(Got.fA1) | Bits(Got.fA2), 0u) << "mode " << i;
    }
}

TEST(EffectCoefs, LanesPastTheActiveCountAreZero)
{
    // 10 modes at 50 %: 5 active, so block 1 holds mode 4 and three zero
    // lanes even though the node has modes there.
    CZoCountedInstance Rig;
    Rig.SetModel(0.0f, SpreadModes(10, 20));
    Rig.pNode->fModePercent = 50.0f;
    ASSERT_EQ(Rig.Init(ONE_CHANNEL), RESULT_SUCCESS);
    ASSERT_EQ(Rig.pFX->uNumModes, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_NE(At(*Rig.pFX, i).fGain, 0.0f) << i;
    for (uint32_t i = 5; i < 8; ++i)
    {
        const Coefs Got = At(*Rig.pFX, i);
        EXPECT_EQ(Bits(Got.fGain) | Bits(Got.fA1) | Bits(Got.fA2), 0u) << "lane " << i;
    }
}

TEST(EffectCoefs, NodeIsOnlyReadAndValue2PlaysNoPart)
{
    std::vector<ZoHost::ZoModeTriple> Modes = SpreadModes(9, 21);
    std::vector<std::vector<float>> Buffers;
    for (float fValue2 : {0.0f, 12345.0f})
    {
        for (ZoHost::ZoModeTriple& rMode : Modes)
            rMode.fValue2 = fValue2;
        CZoCountedInstance Rig;
        Rig.SetModel(-3.0f, Modes);
        Rig.pNode->pModes[3].fMagOffset = 2.5f;
        const std::vector<ModalSynthMode> Before(Rig.pNode->pModes, Rig.pNode->pModes + 9);
        ASSERT_EQ(Rig.Init(ONE_CHANNEL), RESULT_SUCCESS);
        EXPECT_EQ(Rig.pNode->uNumModes, 9u);
        EXPECT_EQ(Rig.pNode->fModelLevel, -3.0f);
        EXPECT_EQ(memcmp(Before.data(), Rig.pNode->pModes, 9 * sizeof(ModalSynthMode)), 0);
        Buffers.emplace_back(Rig.pFX->pCoefs, Rig.pFX->pCoefs + 12 * 3);
    }
    EXPECT_EQ(memcmp(Buffers[0].data(), Buffers[1].data(), Buffers[0].size() * sizeof(float)), 0);
}
