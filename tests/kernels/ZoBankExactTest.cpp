// Every fast bank path against the straightforward kernel, bit for bit:
// scratch sums and resonator state after each of several consecutive
// buffers, over block counts around each group width and frame counts
// around the four-sample step. Input and scratch sit one float off the
// 16-byte boundary, as a second channel of an odd-length buffer does.
#include "ZoKernelTestUtil.h"
#include "ZoReferenceModel.h"

#include <algorithm>

using namespace ZoKernelTest;
using namespace ZoModalSynthDSP;

namespace
{
using ZoTest::Marker;
using ZoTest::MARKER_BITS;

// One bank's inputs: coefficients of real modes (the last block partly
// padded with zero lanes), state, input and a scratch that already holds
// earlier sums.
struct CBankCase
{
    CBankCase(uint32_t in_uBlocks, uint32_t in_uFrames, uint64_t in_uSeed)
        : uBlocks(in_uBlocks), uFrames(in_uFrames), Coefs(in_uBlocks * COEF_FLOATS_PER_BLOCK),
          uSeed(in_uSeed)
    {
        const uint32_t uModes = in_uBlocks * MODES_PER_BLOCK - in_uBlocks % 4;
        // Up to 23.5 kHz: modes above the upper bound of the pole radius too.
        const std::vector<ZoHost::ZoModeTriple> Modes =
            ZoTest::SpreadModes(uModes, in_uSeed, {20.0f, 23500.0f, 0.5f, 300.0f});
        uint64_t uLevels = in_uSeed;
        for (uint32_t i = 0; i < in_uBlocks * MODES_PER_BLOCK; ++i)
        {
            ZoRef::RefCoefs c;
            if (i < uModes)
                c = ZoRef::CalcCoefs(ZoTest::Unit(uLevels) * 40.0f - 20.0f, Modes[i].fFreq, 0.0f,
                                     Modes[i].fBW, 48000.0f);
            *GainSlot(Coefs.Data(), i) = c.fGain;
            *A1Slot(Coefs.Data(), i) = c.fA1;
            *A2Slot(Coefs.Data(), i) = c.fA2;
        }
        State = NextNoise(in_uBlocks * STATE_FLOATS_PER_BLOCK, 0.5f);
        Scratch = NextNoise(in_uFrames, 1.0f);
    }

    // Noise of its own seed sequence, so that two cases made alike draw alike.
    std::vector<float> NextNoise(size_t in_uCount, float in_fScale)
    {
        return Noise(in_uCount, in_fScale, uSeed * 1000003 + ++uDraws);
    }

    uint32_t uBlocks;
    uint32_t uFrames;
    CAlignedFloats Coefs;
    std::vector<float> State;
    std::vector<float> Scratch;
    uint64_t uSeed;
    uint64_t uDraws = 0;
};

// Runs one buffer through a path on copies laid out as Execute has them,
// with canaries around what the bank may write; returns scratch then state.
std::vector<float> RunBank(BankPath in_ePath, CBankCase& io_rCase,
                           const std::vector<float>& in_Input)
{
    const uint32_t uStateFloats = io_rCase.uBlocks * STATE_FLOATS_PER_BLOCK;
    CAlignedFloats State(uStateFloats + 4);
    memcpy(State.Data(), io_rCase.State.data(), uStateFloats * sizeof(float));
    for (uint32_t i = uStateFloats; i < uStateFloats + 4; ++i)
        State[i] = Marker();
    // One float off the boundary, canaries on both sides of the scratch.
    CAlignedFloats Input(io_rCase.uFrames + 1);
    std::copy(in_Input.begin(), in_Input.end(), Input.Data() + 1);
    CAlignedFloats Scratch(io_rCase.uFrames + 6);
    for (uint32_t i = 0; i < io_rCase.uFrames + 6; ++i)
        Scratch[i] = i >= 1 && i <= io_rCase.uFrames ? io_rCase.Scratch[i - 1] : Marker();

    ResonatorBankWithPath(in_ePath, io_rCase.Coefs.Data(), State.Data(), io_rCase.uBlocks,
                          Input.Data() + 1, Scratch.Data() + 1, io_rCase.uFrames);

    for (uint32_t i : {0u, io_rCase.uFrames + 1, io_rCase.uFrames + 5})
        EXPECT_EQ(Bits(Scratch[i]), MARKER_BITS) << "scratch written outside, at " << i;
    EXPECT_EQ(Bits(State[uStateFloats]), MARKER_BITS) << "state written past the last block";
    std::vector<float> Out(Scratch.Data() + 1, Scratch.Data() + 1 + io_rCase.uFrames);
    Out.insert(Out.end(), State.Data(), State.Data() + uStateFloats);
    return Out;
}

class BankExact : public testing::TestWithParam<BankPath>
{
};

TEST_P(BankExact, MatchesStraightKernelOverConsecutiveBuffers)
{
    const BankPath ePath = GetParam();
    ZO_REQUIRE_PATH(ePath);
    // Around the 4- and 8-block groups, their multiples and remainders.
    const uint32_t BLOCKS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 23, 33, 75};
    // Around the four-sample sums and the eight-sample batch, and long buffers.
    const uint32_t FRAMES[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 63, 256, 1024};
    for (uint32_t uBlocks : BLOCKS)
        for (uint32_t uFrames : FRAMES)
        {
            SCOPED_TRACE(testing::Message() << uBlocks << " blocks, " << uFrames << " frames");
            CBankCase Straight(uBlocks, uFrames, uBlocks * 1000 + uFrames);
            CBankCase Fast(uBlocks, uFrames, uBlocks * 1000 + uFrames);
            for (int iBuffer = 0; iBuffer < 3; ++iBuffer)
            {
                const std::vector<float> Input = Straight.NextNoise(uFrames, 1.0f);
                const std::vector<float> Want = RunBank(BANK_PATH_STRAIGHT, Straight, Input);
                const std::vector<float> Got = RunBank(ePath, Fast, Input);
                ASSERT_EQ(Got.size(), Want.size());
                for (size_t i = 0; i < Want.size(); ++i)
                    ASSERT_EQ(Bits(Got[i]), Bits(Want[i]))
                        << "buffer " << iBuffer << (i < uFrames ? ", scratch " : ", state ")
                        << (i < uFrames ? i : i - uFrames);
                // The next buffer starts from the state and scratch just made.
                Straight.State.assign(Want.begin() + uFrames, Want.end());
                Straight.Scratch.assign(Want.begin(), Want.begin() + uFrames);
                Fast.State = Straight.State;
                Fast.Scratch = Straight.Scratch;
            }
        }
}

// No frames: no scratch sample, and the state stays as it was.
TEST_P(BankExact, EmptyBufferKeepsState)
{
    const BankPath ePath = GetParam();
    ZO_REQUIRE_PATH(ePath);
    CBankCase Case(9, 0, 5);
    const std::vector<float> Before = Case.State;
    const std::vector<float> Got = RunBank(ePath, Case, {});
    ASSERT_EQ(Got.size(), Before.size());
    for (size_t i = 0; i < Before.size(); ++i)
        EXPECT_EQ(Bits(Got[i]), Bits(Before[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Paths, BankExact, testing::ValuesIn(FAST_PATHS),
                         [](const testing::TestParamInfo<BankPath>& in_Info)
                         { return PathName(in_Info.param); });

// The forcing hook never hands out a path the processor cannot run, and
// the automatic choice is the widest one it can.
TEST(BankPaths, AutomaticChoiceIsTheWidestSupported)
{
    const BankPath eAuto = ResolveBankPath(BANK_PATH_AUTO);
    EXPECT_EQ(eAuto, CpuHasAvx2() ? BANK_PATH_AVX2 : BANK_PATH_PORTABLE);
    EXPECT_EQ(ActiveBankPath(), eAuto);
    {
        CForcedPath Forced(BANK_PATH_STRAIGHT);
        EXPECT_EQ(ActiveBankPath(), BANK_PATH_STRAIGHT);
    }
    EXPECT_EQ(ActiveBankPath(), eAuto);
    CForcedPath Forced(BANK_PATH_AVX2);
    EXPECT_EQ(ActiveBankPath(), CpuHasAvx2() ? BANK_PATH_AVX2 : BANK_PATH_PORTABLE);
}
} // namespace
