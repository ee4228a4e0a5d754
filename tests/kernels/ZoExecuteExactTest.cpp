// Whole Execute runs on every forced bank path against the scalar model,
// bit for bit: input buffers, a short one, then tail buffers through the DC
// blocker, over mode counts from 1 to a few hundred (padded and not), 1 and
// 2 channels and frame counts from 1 to 1024.
#include "ZoKernelTestUtil.h"

using namespace ZoKernelTest;
using namespace ZoModalSynthDSP;

namespace
{
struct Shape
{
    uint32_t uModes;
    uint32_t uChannels;
    uint16_t uFrames;
};

const Shape SHAPES[] = {
    {1, 1, 1},    {3, 2, 5},      {8, 1, 64},   {31, 2, 1024},  {33, 1, 255},
    {64, 2, 256}, {129, 1, 1000}, {257, 2, 77}, {300, 1, 1024},
};

class ExecuteExact : public testing::TestWithParam<BankPath>
{
};

TEST_P(ExecuteExact, MatchesScalarModelOverConsecutiveBuffers)
{
    const BankPath ePath = GetParam();
    ZO_REQUIRE_PATH(ePath);
    const CForcedPath Forced(ePath);
    for (const Shape& s : SHAPES)
    {
        SCOPED_TRACE(testing::Message() << s.uModes << " modes, " << s.uChannels << " channels, "
                                        << s.uFrames << " frames");
        ZoTest::CZoFastInstance Instance;
        ZoTest::CZoTestInstance& FX = Instance.FX;
        ASSERT_TRUE(StartSpread(FX, s.uModes, s.uChannels, s.uModes * 7 + s.uFrames));
        ZoRef::CRefEffect Ref = FX.Reference();
        // Running input twice, a short buffer, then the input ends: silence,
        // and a loud tail buffer.
        struct Step
        {
            int32_t eState;
            uint16_t uValid;
            float fScale;
        };
        const Step STEPS[] = {{RESULT_DATA_READY, s.uFrames, 1.0f},
                              {RESULT_DATA_READY, s.uFrames, 0.5f},
                              {RESULT_DATA_READY, uint16_t(s.uFrames / 2), 1.0f},
                              {RESULT_NO_MORE_DATA, 0, 0.0f},
                              {RESULT_NO_MORE_DATA, s.uFrames, 0.25f}};
        uint32_t uSeed = 1;
        for (const Step& Step : STEPS)
        {
            CZoTestBuffer Got(s.uChannels, s.uFrames, Step.uValid, Step.eState);
            Got.FillNoise(uSeed++, Step.fScale);
            const CZoTestBuffer Want = FX.RunReference(Ref, Got);
            FX.Execute(Got);
            ASSERT_TRUE(ZoTest::SameBuffer(Got, Want)) << "buffer " << uSeed - 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecuteExact,
                         testing::Values(BANK_PATH_STRAIGHT, BANK_PATH_PORTABLE, BANK_PATH_AVX2),
                         [](const testing::TestParamInfo<BankPath>& in_Info)
                         { return PathName(in_Info.param); });
} // namespace
