// A NaN or an infinity in the host's buffer, or a sample so large that the
// output overflows, must not leave the instance rendering NaN for ever: the
// buffer that carried it comes back as computed, and the next one renders
// what a fresh instance after Reset renders. Finite state is never cleared.
#include "ZoKernelTestUtil.h"

#include "ZoModalSynthDSP.h"

#include <cmath>
#include <limits>

using namespace ZoKernelTest;
using namespace ZoModalSynthDSP;

namespace
{
const float NAN_F = std::numeric_limits<float>::quiet_NaN();
const float INF_F = std::numeric_limits<float>::infinity();
const uint16_t FRAMES = 64;
const uint32_t MODES = 9; // three blocks, the last one padded

bool StartLevel(ZoTest::CZoTestInstance& io_rFX, uint64_t in_uSeed, float in_fLevel)
{
    return io_rFX.SetBlock(ZoHost::ZoUserValues(),
                           ZoTest::SpreadModel(MODES, in_uSeed, in_fLevel)) == RESULT_SUCCESS &&
           io_rFX.Start(ZoTest::TWO_CHANNELS);
}

CZoTestBuffer NoiseBuffer(uint64_t in_uSeed, int32_t in_eState)
{
    CZoTestBuffer Buffer(2, FRAMES, FRAMES, in_eState);
    Buffer.FillNoise(in_uSeed);
    return Buffer;
}

// Executes the buffer and the reference model, which knows nothing of
// clearing non-finite state, on a copy: the same bits, except that any NaN
// matches any NaN (which payload a NaN carries depends on operand order,
// which no path fixes).
testing::AssertionResult RendersAsModel(ZoTest::CZoTestInstance& io_rFX, ZoRef::CRefEffect& io_rRef,
                                        CZoTestBuffer in_Buffer)
{
    const CZoTestBuffer Want = io_rFX.RunReference(io_rRef, in_Buffer);
    io_rFX.Execute(in_Buffer);
    for (size_t i = 0; i < Want.Samples.size(); ++i)
    {
        const float fGot = in_Buffer.Samples[i];
        const float fWant = Want.Samples[i];
        if (Bits(fGot) != Bits(fWant) && !(std::isnan(fGot) && std::isnan(fWant)))
            return testing::AssertionFailure() << "sample " << i << ": " << fGot << " vs " << fWant;
    }
    if (in_Buffer.Record.eState != Want.Record.eState)
        return testing::AssertionFailure()
               << "state " << in_Buffer.Record.eState << " vs " << Want.Record.eState;
    return testing::AssertionSuccess();
}

struct BadInput
{
    const char* pName;
    float fSample;
    bool bTail;        // in a buffer after the input ended, where the DC blocker runs
    float fLevel;      // model level, dB
    uint32_t uChannel; // channel that carries the sample
};

// Mostly in the second channel: the first channel's state is finite and is
// cleared all the same. 1e30 is finite, and so is the resonator state it
// leaves; with every mode gain above 1e12 the resonator sums overflow, and
// in a tail buffer the DC blocker's state becomes infinite and then NaN. It
// goes into the first channel, as the tail stage stops at the first audible
// channel and would never filter the second.
const BadInput BAD_INPUTS[] = {
    {"NaN", NAN_F, false, 0.0f, 1},
    {"+inf", INF_F, false, 0.0f, 1},
    {"-inf", -INF_F, false, 0.0f, 1},
    {"NaN in the tail", NAN_F, true, 0.0f, 1},
    {"-inf in the tail", -INF_F, true, 0.0f, 1},
    {"1e30 in the tail of a loud model", 1e30f, true, -250.0f, 0},
};

class NonFiniteInput : public testing::TestWithParam<BankPath>
{
};

TEST_P(NonFiniteInput, NextBufferRendersAsAFreshInstanceAfterReset)
{
    ZO_REQUIRE_PATH(GetParam());
    const CForcedPath Forced(GetParam());
    for (const BadInput& rBad : BAD_INPUTS)
        for (uint32_t uAt : {0u, FRAMES / 2u, FRAMES - 1u})
        {
            SCOPED_TRACE(testing::Message() << rBad.pName << " at sample " << uAt);
            const int32_t eState = rBad.bTail ? RESULT_NO_MORE_DATA : RESULT_DATA_READY;
            ZoTest::CZoFastInstance Instance;
            ZoTest::CZoTestInstance& FX = Instance.FX;
            ASSERT_TRUE(StartLevel(FX, 5, rBad.fLevel));
            ZoRef::CRefEffect Ref = FX.Reference();
            EXPECT_TRUE(RendersAsModel(FX, Ref, NoiseBuffer(1, eState)));
            CZoTestBuffer Bad = NoiseBuffer(2, eState);
            Bad.At(rBad.uChannel, uAt) = rBad.fSample;
            EXPECT_TRUE(RendersAsModel(FX, Ref, Bad));

            ZoTest::CZoFastInstance Fresh;
            ASSERT_TRUE(StartLevel(Fresh.FX, 5, rBad.fLevel));
            CZoTestBuffer Clean = NoiseBuffer(3, eState);
            CZoTestBuffer CleanWant = Clean;
            FX.Execute(Clean);
            Fresh.FX.Execute(CleanWant);
            EXPECT_TRUE(ZoTest::SameBuffer(Clean, CleanWant));
            EXPECT_TRUE(ZoTest::AllFinite(Clean));
        }
}

// A huge sample that leaves the state finite keeps it: the next buffers
// continue the ring-out bit for bit, also where the loud model's output
// overflows while its state does not.
TEST_P(NonFiniteInput, FiniteStateIsKept)
{
    ZO_REQUIRE_PATH(GetParam());
    const CForcedPath Forced(GetParam());
    const struct
    {
        float fLevel;
        int32_t eState;
    } aCases[] = {
        {0.0f, RESULT_DATA_READY}, {0.0f, RESULT_NO_MORE_DATA}, {-250.0f, RESULT_DATA_READY}};
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << "level " << rCase.fLevel << ", state " << rCase.eState);
        ZoTest::CZoFastInstance Instance;
        ZoTest::CZoTestInstance& FX = Instance.FX;
        ASSERT_TRUE(StartLevel(FX, 6, rCase.fLevel));
        ZoRef::CRefEffect Ref = FX.Reference();
        for (uint64_t uSeed = 1; uSeed <= 3; ++uSeed)
        {
            CZoTestBuffer Buffer = NoiseBuffer(uSeed, rCase.eState);
            if (uSeed == 2)
                Buffer.At(1, 7) = 1e30f;
            EXPECT_TRUE(RendersAsModel(FX, Ref, Buffer)) << "buffer " << uSeed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, NonFiniteInput,
                         testing::Values(BANK_PATH_STRAIGHT, BANK_PATH_PORTABLE, BANK_PATH_AVX2),
                         [](const testing::TestParamInfo<BankPath>& in_Info)
                         { return PathName(in_Info.param); });

// The scan over the state finds one non-finite float at any place, in the
// groups of sixteen and in the groups of four after them.
TEST(StateScan, FindsEveryPlace)
{
    for (size_t uFloats : {size_t(4), size_t(16), size_t(20), size_t(44)})
    {
        CAlignedFloats State(uFloats);
        for (size_t i = 0; i < uFloats; ++i)
            State[i] = (i % 3 == 0) ? 3e38f : (i % 3 == 1) ? -1e-40f : -0.0f;
        EXPECT_TRUE(ZoModalSynthDSP::AllFinite(State.Data(), uFloats)) << uFloats;
        for (size_t i = 0; i < uFloats; ++i)
            for (const float fBad : {NAN_F, INF_F, -INF_F})
            {
                const float fKeep = State[i];
                State[i] = fBad;
                EXPECT_FALSE(ZoModalSynthDSP::AllFinite(State.Data(), uFloats))
                    << fBad << " at " << i << " of " << uFloats;
                State[i] = fKeep;
            }
    }
}
} // namespace
