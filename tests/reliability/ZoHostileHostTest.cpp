// Hosts that are legal but unkind: unusual sample rates and buffer sizes,
// empty buffers, buffers without valid frames, gains that change on every
// buffer, and a long run. The output is compared with the reference render
// bit for bit wherever the reference applies, and must stay finite.
#include "ZoReliabilityRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace ZoReliability;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

// A node and an instance on one counting allocator, started with Reset.
class CZoHostileRig
{
public:
    CZoHostileRig(const ZoHost::ZoUserValues& in_Values, const ZoHost::ZoModel& in_Model,
                  uint32_t in_uSampleRate)
        : m_Context(&m_Random)
    {
        pNode = MakeNode(&Alloc, in_Values, in_Model);
        pFX = static_cast<CZoModalSynth*>(CreateZoTambrelFX(&Alloc));
        ZoAudioFormat format = {in_uSampleRate, MONO_WORD};
        eInit = pFX->Init(&Alloc, &m_Context, pNode, format);
        pFX->Reset();
    }
    ~CZoHostileRig()
    {
        pFX->Term(&Alloc);
        pNode->Term(&Alloc);
        EXPECT_EQ(Alloc.Outstanding(), 0u);
    }
    CZoHostileRig(const CZoHostileRig&) = delete;
    CZoHostileRig& operator=(const CZoHostileRig&) = delete;

    void SetLevels(float in_fDirect, float in_fOutput)
    {
        pNode->SetParam(MODALSYNTH_DIRECT_LEVEL_ID, &in_fDirect, sizeof(float));
        pNode->SetParam(MODALSYNTH_OUTPUT_LEVEL_ID, &in_fOutput, sizeof(float));
    }

    // Executes the buffer and the reference on a copy; true when they agree.
    ::testing::AssertionResult ExecuteBoth(ZoRef::CRefEffect& io_rRef, CZoHostBuffer& io_rBuffer)
    {
        CZoHostBuffer expected(io_rBuffer);
        RunReference(io_rRef, expected, pNode->fDirectGain, pNode->fOutputGain);
        pFX->Execute(io_rBuffer.Get());
        if (!io_rBuffer.SameBits(expected))
        {
            size_t i = 0;
            while (i < expected.Count() && Bits(io_rBuffer.Data()[i]) == Bits(expected.Data()[i]))
                ++i;
            auto failure = ::testing::AssertionFailure();
            failure << "output differs from the reference: state " << io_rBuffer.Record.eState
                    << " vs " << expected.Record.eState;
            if (i < expected.Count())
                failure << ", sample " << i << " is " << io_rBuffer.Data()[i] << " not "
                        << expected.Data()[i];
            return failure;
        }
        for (size_t i = 0; i < io_rBuffer.Count(); ++i)
            if (!std::isfinite(io_rBuffer.Data()[i]))
                return ::testing::AssertionFailure() << "sample " << i << " is not finite";
        return ::testing::AssertionSuccess();
    }

    ZoHost::CZoCountingAllocator Alloc;
    CZoModalSynthParams* pNode = nullptr;
    CZoModalSynth* pFX = nullptr;
    ZORESULT eInit = RESULT_NOT_IMPLEMENTED;

private:
    ZoHost::CZoSeededRandom m_Random{42};
    ZoHost::CZoEffectContext m_Context;
};

// Input, short input, a gain change, then the tail with and without frames.
void RunShapes(uint32_t in_uSampleRate, uint16_t in_uFrames, uint32_t in_uModes)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), SpreadModel(in_uModes, float(in_uSampleRate), 9),
                      in_uSampleRate);
    ASSERT_EQ(rig.eInit, RESULT_SUCCESS);
    ASSERT_EQ(rig.pFX->uNumModes, in_uModes);
    ZoRef::CRefEffect ref = ReferenceOf(*rig.pFX);
    struct Shape
    {
        uint16_t uValid;
        int32_t eState;
        float fOutputLevel;
    };
    const Shape shapes[] = {
        {in_uFrames, RESULT_DATA_READY, 0.0f},
        {uint16_t(in_uFrames / 2), RESULT_DATA_READY, 0.0f},
        {in_uFrames, RESULT_DATA_READY, 12.0f},
        {uint16_t(in_uFrames / 3), RESULT_NO_MORE_DATA, 12.0f},
        {0, RESULT_NO_MORE_DATA, -6.0f},
        {0, RESULT_NO_MORE_DATA, -6.0f},
    };
    uint64_t uSeed = in_uSampleRate + in_uFrames;
    for (const Shape& rShape : shapes)
    {
        rig.SetLevels(-1.0f, rShape.fOutputLevel);
        CZoHostBuffer buffer(1, in_uFrames);
        buffer.Fill(rShape.uValid, rShape.eState, ++uSeed);
        ASSERT_TRUE(rig.ExecuteBoth(ref, buffer)) << "valid " << rShape.uValid;
    }
}
} // namespace

TEST(HostileHost, SampleRatesFrom8000To384000)
{
    const uint32_t rates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                              88200, 96000, 176400, 192000, 352800, 384000};
    for (uint32_t uRate : rates)
    {
        SCOPED_TRACE("sample rate " + std::to_string(uRate));
        RunShapes(uRate, 512, 24);
    }
}

TEST(HostileHost, BufferSizesFromOneFrameTo65535)
{
    const uint16_t sizes[] = {1, 2, 3, 64, 1000, 4096, 65535};
    for (uint16_t uFrames : sizes)
    {
        SCOPED_TRACE("buffer of " + std::to_string(uFrames) + " frames");
        RunShapes(48000, uFrames, 13);
    }
}

// uMaxFrames 0: no sample exists, yet the gains move on and a tail buffer
// counts as silent, exactly as the reference has it.
TEST(HostileHost, BuffersOfZeroFrames)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), SpreadModel(6, 48000, 4), 48000);
    ZoRef::CRefEffect ref = ReferenceOf(*rig.pFX);
    for (uint32_t b = 0; b < 8; ++b)
    {
        SCOPED_TRACE("buffer " + std::to_string(b));
        rig.SetLevels(-float(b), float(b) - 4.0f);
        const bool bEmpty = b % 2 == 0;
        CZoHostBuffer buffer(1, bEmpty ? 0 : 32);
        buffer.Fill(bEmpty ? 0 : 32, b >= 4 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY, b);
        const uint32_t uCallsBefore = rig.Alloc.AllocCalls();
        ASSERT_TRUE(rig.ExecuteBoth(ref, buffer));
        EXPECT_EQ(rig.Alloc.AllocCalls(), uCallsBefore + 1) << "one scratch request, even empty";
        if (bEmpty && b >= 4)
        {
            EXPECT_EQ(buffer.Record.eState, RESULT_NO_MORE_DATA);
        }
    }
}

// A host that never marks a frame valid: the resonators see only zeros, so
// every sample comes out 0.0 whatever lay past the valid frames, and the
// tail is silent from the start.
TEST(HostileHost, NoValidFrameOnAnyBuffer)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), SpreadModel(9, 48000, 5), 48000);
    for (uint32_t b = 0; b < 6; ++b)
    {
        rig.SetLevels(-2.0f * float(b), 3.0f * float(b));
        CZoHostBuffer buffer(1, 300);
        buffer.Fill(0, b >= 3 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY, b);
        rig.pFX->Execute(buffer.Get());
        EXPECT_EQ(buffer.Record.uValidFrames, 300);
        EXPECT_EQ(buffer.Record.eState, b >= 3 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        for (size_t i = 0; i < buffer.Count(); ++i)
            ASSERT_EQ(Bits(buffer.Data()[i]), 0u) << "buffer " << b << " sample " << i;
    }
}

TEST(HostileHost, GainsChangeOnEveryBuffer)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), SpreadModel(11, 44100, 6), 44100);
    ZoRef::CRefEffect ref = ReferenceOf(*rig.pFX);
    // Levels inside and outside the ranges: SetParam holds them to range.
    const float levels[] = {-96.3f, 0.0f, -200.0f, 24.0f, -24.0f, 30.0f, -0.5f, 7.0f, NAN};
    const uint32_t uCount = sizeof(levels) / sizeof(levels[0]);
    for (uint32_t b = 0; b < 40; ++b)
    {
        SCOPED_TRACE("buffer " + std::to_string(b));
        rig.SetLevels(levels[b % uCount], levels[(b * 5 + 2) % uCount]);
        CZoHostBuffer buffer(1, 256);
        buffer.Fill(b % 7 == 3 ? 100 : 256, b >= 30 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY, b);
        ASSERT_TRUE(rig.ExecuteBoth(ref, buffer));
    }
}

// Ten minutes at 48 kHz of full-scale noise with pauses and tails, gains
// moving on every buffer, a model with undamped and near-Nyquist modes and
// the largest random magnitudes: every sample stays finite.
TEST(HostileHost, TenMinutesStayFinite)
{
    const uint32_t uRate = 48000;
    const uint16_t uFrames = 1024;
    const uint32_t uBuffers = 600u * uRate / uFrames;

    ZoHost::ZoModel model = SpreadModel(SANITIZED ? 3 : 29, float(uRate), 8);
    model.Modes.push_back({1000.0f, 0.0f, 0.0f});   // never decays
    model.Modes.push_back({23990.0f, 0.0f, 0.0f});  // at the top of the band
    model.Modes.push_back({20.0f, 0.0f, 50000.0f}); // at the bottom, very wide
    model.fLevel = -96.3f;                          // as loud as a level goes
    ZoHost::ZoUserValues values;
    values.fMagRandom = 96.0f;
    CZoHostileRig rig(values, model, uRate);
    ASSERT_EQ(rig.eInit, RESULT_SUCCESS);

    CZoHostBuffer buffer(1, uFrames);
    uint64_t uBad = 0;
    for (uint32_t b = 0; b < uBuffers; ++b)
    {
        // Ten-second cycles: eight seconds of input, then two of tail.
        const bool bTail = (b % 469) >= 375;
        rig.SetLevels(-float(b % 97), float(b % 49) - 24.0f);
        buffer.Fill(bTail ? 0 : uFrames, bTail ? RESULT_NO_MORE_DATA : RESULT_DATA_READY, b);
        rig.pFX->Execute(buffer.Get());
        for (size_t i = 0; i < buffer.Count(); ++i)
            uBad += !std::isfinite(buffer.Data()[i]);
    }
    EXPECT_EQ(uBad, 0u);
}
