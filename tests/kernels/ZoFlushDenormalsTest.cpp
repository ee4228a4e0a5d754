// The render's floating-point state: whatever control state the caller
// left (flush-to-zero or not, another rounding mode, exceptions unmasked,
// flags raised), Execute gives the same bits as the model, lets no
// subnormal out, and hands the caller's state back unchanged.
#include "ZoKernelTestUtil.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <xmmintrin.h>

using namespace ZoKernelTest;
using namespace ZoModalSynthDSP;

namespace
{
const unsigned int DEFAULT_MXCSR = 0x1F80;

struct CallerState
{
    const char* pName;
    unsigned int uMxcsr;
};
const CallerState CALLER_STATES[] = {
    {"default", DEFAULT_MXCSR},
    {"flush-to-zero and denormals-are-zero", DEFAULT_MXCSR | 0x8040},
    {"flush-to-zero only", DEFAULT_MXCSR | 0x8000},
    {"denormals-are-zero only", DEFAULT_MXCSR | 0x0040},
    {"round toward zero", DEFAULT_MXCSR | 0x6000},
    {"round down", DEFAULT_MXCSR | 0x2000},
    {"inexact and underflow unmasked", DEFAULT_MXCSR & ~0x1800u},
    {"every flag raised", DEFAULT_MXCSR | 0x003F},
};

// Inputs that reach the subnormal range: subnormal samples, and tiny
// normal ones whose products with the gains fall below the smallest normal.
std::vector<float> TinyInput(size_t in_uCount, uint32_t in_uSeed)
{
    std::vector<float> v = Noise(in_uCount, 1.0f, in_uSeed);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] *= (i % 2) ? 1e-39f : 3e-38f;
    return v;
}

struct Step
{
    int32_t eState;
    bool bTiny;
};
const Step STEPS[] = {{RESULT_DATA_READY, true},
                      {RESULT_DATA_READY, false},
                      {RESULT_NO_MORE_DATA, true},
                      {RESULT_NO_MORE_DATA, false}};
const uint32_t CHANNELS = 2;
const uint16_t FRAMES = 67;

std::vector<CZoTestBuffer> StepBuffers()
{
    std::vector<CZoTestBuffer> Buffers;
    uint32_t uSeed = 11;
    for (const Step& s : STEPS)
    {
        Buffers.emplace_back(CHANNELS, FRAMES, FRAMES, s.eState);
        const std::vector<float> Input = s.bTiny ? TinyInput(CHANNELS * FRAMES, uSeed++)
                                                 : Noise(CHANNELS * FRAMES, 1.0f, uSeed++);
        std::copy(Input.begin(), Input.end(), Buffers.back().Samples.begin());
    }
    return Buffers;
}

class FlushDenormals : public testing::TestWithParam<BankPath>
{
};

TEST_P(FlushDenormals, OutputAndCallerStateIndependentOfCallerState)
{
    const BankPath ePath = GetParam();
    ZO_REQUIRE_PATH(ePath);
    const CForcedPath Forced(ePath);
    ASSERT_EQ(_mm_getcsr() & ~0x3Fu, DEFAULT_MXCSR) << "test runner's own state";

    // The model, under the default state (it sets its own flushing).
    std::vector<CZoTestBuffer> Want = StepBuffers();
    {
        ZoTest::CZoFastInstance Instance;
        ASSERT_TRUE(StartSpread(Instance.FX, 21, CHANNELS, 3));
        ZoRef::CRefEffect Ref = Instance.FX.Reference();
        for (CZoTestBuffer& b : Want)
            b = Instance.FX.RunReference(Ref, b);
    }

    for (const CallerState& Caller : CALLER_STATES)
    {
        SCOPED_TRACE(Caller.pName);
        ZoTest::CZoFastInstance Instance;
        ASSERT_TRUE(StartSpread(Instance.FX, 21, CHANNELS, 3));
        std::vector<CZoTestBuffer> Got = StepBuffers();
        for (size_t b = 0; b < Got.size(); ++b)
        {
            // Nothing but Execute runs in the caller's state.
            _mm_setcsr(Caller.uMxcsr);
            Instance.FX.Execute(Got[b]);
            const unsigned int uAfter = _mm_getcsr();
            _mm_setcsr(DEFAULT_MXCSR);

            EXPECT_EQ(uAfter, Caller.uMxcsr) << "buffer " << b;
            ASSERT_TRUE(ZoTest::SameBuffer(Got[b], Want[b])) << "buffer " << b;
            for (size_t i = 0; i < Got[b].Samples.size(); ++i)
                ASSERT_NE(std::fpclassify(Got[b].Samples[i]), FP_SUBNORMAL)
                    << "buffer " << b << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FlushDenormals,
                         testing::Values(BANK_PATH_STRAIGHT, BANK_PATH_PORTABLE, BANK_PATH_AVX2),
                         [](const testing::TestParamInfo<BankPath>& in_Info)
                         { return PathName(in_Info.param); });
} // namespace
#endif
