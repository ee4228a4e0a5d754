// The render's floating-point state: whatever control state the caller
// left (flush-to-zero or not, another rounding mode, exceptions unmasked,
// flags raised), Execute gives the same bits as the model, lets no
// subnormal out, and hands the caller's state back unchanged.
#include "ZoKernelTestUtil.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#if defined(__x86_64__) || defined(__aarch64__)
using namespace ZoKernelTest;
using namespace ZoModalSynthDSP;

namespace
{
struct CallerState
{
    const char* pName;
    unsigned long uControl;
};

#if defined(__x86_64__)
unsigned long GetControl() { return _mm_getcsr(); }
void SetControl(unsigned long in_uControl) { _mm_setcsr(static_cast<unsigned int>(in_uControl)); }
// MXCSR: every exception masked, round to nearest; bits 0-5 are the flags.
const unsigned long DEFAULT_CONTROL = 0x1F80;
const unsigned long CONTROL_FLAGS = 0x3F;
const CallerState CALLER_STATES[] = {
    {"default", DEFAULT_CONTROL},
    {"flush-to-zero and denormals-are-zero", DEFAULT_CONTROL | 0x8040},
    {"flush-to-zero only", DEFAULT_CONTROL | 0x8000},
    {"denormals-are-zero only", DEFAULT_CONTROL | 0x0040},
    {"round toward zero", DEFAULT_CONTROL | 0x6000},
    {"round down", DEFAULT_CONTROL | 0x2000},
    {"inexact and underflow unmasked", DEFAULT_CONTROL & ~0x1800ul},
    {"every flag raised", DEFAULT_CONTROL | 0x003F},
};
#else
unsigned long GetControl()
{
    unsigned long uControl;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(uControl));
    return uControl;
}
void SetControl(unsigned long in_uControl)
{
    __asm__ __volatile__("msr fpcr, %0" : : "r"(in_uControl));
}
// FPCR: round to nearest, no flushing, no traps; the flags live in FPSR.
// Traps stay off here: not every processor implements them.
const unsigned long DEFAULT_CONTROL = 0;
const unsigned long CONTROL_FLAGS = 0;
const unsigned long FPCR_FZ = 1ul << 24;
const unsigned long FPCR_DN = 1ul << 25;
const CallerState CALLER_STATES[] = {
    {"default", DEFAULT_CONTROL},
    {"flush-to-zero", FPCR_FZ},
    {"round toward plus infinity", 1ul << 22},
    {"round toward minus infinity", 2ul << 22},
    {"round toward zero", 3ul << 22},
    {"default NaN", FPCR_DN},
    {"flush-to-zero, default NaN, round toward zero", FPCR_FZ | FPCR_DN | (3ul << 22)},
};
#endif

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
    ASSERT_EQ(GetControl() & ~CONTROL_FLAGS, DEFAULT_CONTROL) << "test runner's own state";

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
            SetControl(Caller.uControl);
            Instance.FX.Execute(Got[b]);
            const unsigned long uAfter = GetControl();
            SetControl(DEFAULT_CONTROL);

            EXPECT_EQ(uAfter, Caller.uControl) << "buffer " << b;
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
