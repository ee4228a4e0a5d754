// Hosts that are legal but unkind: unusual sample rates and buffer sizes,
// empty buffers, buffers without valid frames, gains that change on every
// buffer, and a long run. The output is compared with the reference render
// bit for bit wherever the reference applies, and must stay finite.
#include <ZoTestExpect.h>
#include <ZoTestSignals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace ZoTest;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

// n modes between 60 Hz and 0.4 times the rate, bandwidths of 1 to 200 Hz.
ZoHost::ZoModel Spread(uint32_t in_uCount, uint32_t in_uRate, uint64_t in_uSeed)
{
    return SpreadModel(in_uCount, in_uSeed, 0.0f, {60.0f, 0.4f * float(in_uRate), 1.0f, 200.0f});
}

// A node from a block and an instance started at the rate, mono; random
// draws from a seeded source.
struct CZoHostileRig : CZoCountedInstance
{
    CZoHostileRig(const ZoHost::ZoUserValues& in_Values, const ZoHost::ZoModel& in_Model,
                  uint32_t in_uSampleRate)
        : CZoCountedInstance(SEEDED)
    {
        SetBlock(in_Values, in_Model);
        bStarted = Start(ONE_CHANNEL, in_uSampleRate);
    }
    void SetLevels(float in_fDirect, float in_fOutput)
    {
        SetValue(MODALSYNTH_DIRECT_LEVEL_ID, in_fDirect);
        SetValue(MODALSYNTH_OUTPUT_LEVEL_ID, in_fOutput);
    }
    bool bStarted = false;
};

// Input, short input, a gain change, then the tail with and without frames.
void RunShapes(uint32_t in_uSampleRate, uint16_t in_uFrames, uint32_t in_uModes)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), Spread(in_uModes, in_uSampleRate, 9), in_uSampleRate);
    ASSERT_TRUE(rig.bStarted);
    ASSERT_EQ(rig.pFX->uNumModes, in_uModes);
    ZoRef::CRefEffect ref = rig.Reference();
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
        CZoTestBuffer buffer(1, in_uFrames, rShape.uValid, rShape.eState);
        buffer.FillNoise(++uSeed, 1.0f);
        ASSERT_TRUE(RendersAsReference(rig, ref, buffer)) << "valid " << rShape.uValid;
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
    CZoHostileRig rig(ZoHost::ZoUserValues(), Spread(6, 48000, 4), 48000);
    ZoRef::CRefEffect ref = rig.Reference();
    for (uint32_t b = 0; b < 8; ++b)
    {
        SCOPED_TRACE("buffer " + std::to_string(b));
        rig.SetLevels(-float(b), float(b) - 4.0f);
        const bool bEmpty = b % 2 == 0;
        CZoTestBuffer buffer(1, bEmpty ? 0 : 32, bEmpty ? 0 : 32,
                             b >= 4 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        buffer.FillNoise(b, 1.0f);
        const uint32_t uCallsBefore = rig.Alloc.AllocCalls();
        ASSERT_TRUE(RendersAsReference(rig, ref, buffer));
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
    CZoHostileRig rig(ZoHost::ZoUserValues(), Spread(9, 48000, 5), 48000);
    for (uint32_t b = 0; b < 6; ++b)
    {
        rig.SetLevels(-2.0f * float(b), 3.0f * float(b));
        CZoTestBuffer buffer(1, 300, 0, b >= 3 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        buffer.FillNoise(b, 1.0f);
        rig.Execute(buffer);
        EXPECT_EQ(buffer.Record.uValidFrames, 300);
        EXPECT_EQ(buffer.Record.eState, b >= 3 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        for (size_t i = 0; i < buffer.Samples.size(); ++i)
            ASSERT_EQ(Bits(buffer.Samples[i]), 0u) << "buffer " << b << " sample " << i;
    }
}

TEST(HostileHost, GainsChangeOnEveryBuffer)
{
    CZoHostileRig rig(ZoHost::ZoUserValues(), Spread(11, 44100, 6), 44100);
    ZoRef::CRefEffect ref = rig.Reference();
    // Levels inside and outside the ranges: SetParam holds them to range.
    const float levels[] = {-96.3f, 0.0f, -200.0f, 24.0f, -24.0f, 30.0f, -0.5f, 7.0f, NAN};
    const uint32_t uCount = sizeof(levels) / sizeof(levels[0]);
    for (uint32_t b = 0; b < 40; ++b)
    {
        SCOPED_TRACE("buffer " + std::to_string(b));
        rig.SetLevels(levels[b % uCount], levels[(b * 5 + 2) % uCount]);
        CZoTestBuffer buffer(1, 256, b % 7 == 3 ? 100 : 256,
                             b >= 30 ? RESULT_NO_MORE_DATA : RESULT_DATA_READY);
        buffer.FillNoise(b, 1.0f);
        ASSERT_TRUE(RendersAsReference(rig, ref, buffer));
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

    ZoHost::ZoModel model = Spread(SANITIZED ? 3 : 29, uRate, 8);
    model.Modes.push_back({1000.0f, 0.0f, 0.0f});   // never decays
    model.Modes.push_back({23990.0f, 0.0f, 0.0f});  // at the top of the band
    model.Modes.push_back({20.0f, 0.0f, 50000.0f}); // at the bottom, very wide
    model.fLevel = -96.3f;                          // as loud as a level goes
    ZoHost::ZoUserValues values;
    values.fMagRandom = 96.0f;
    CZoHostileRig rig(values, model, uRate);
    ASSERT_TRUE(rig.bStarted);

    CZoTestBuffer buffer(1, uFrames, uFrames);
    uint64_t uBad = 0;
    for (uint32_t b = 0; b < uBuffers; ++b)
    {
        // Ten-second cycles: eight seconds of input, then two of tail.
        const bool bTail = (b % 469) >= 375;
        rig.SetLevels(-float(b % 97), float(b % 49) - 24.0f);
        buffer.Record.uValidFrames = bTail ? 0 : uFrames;
        buffer.Record.eState = bTail ? RESULT_NO_MORE_DATA : RESULT_DATA_READY;
        buffer.FillNoise(b, 1.0f);
        rig.Execute(buffer);
        for (float fSample : buffer.Samples)
            uBad += !std::isfinite(fSample);
    }
    EXPECT_EQ(uBad, 0u);
}
