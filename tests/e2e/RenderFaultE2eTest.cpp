// Renders that used to go wrong quietly: non-finite samples, tails cut
// while loud, loud output without a word; and the parallel channels.
#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace e2e
{
namespace
{
// Covers renders whose result could be wrong while the program still reports success, and the
// split of channels over threads. Most tests pair the render in question with a reference made by
// the same program: a cleaned input, a larger buffer, a longer cap, a model without the bad mode,
// or a single thread. Samples or bytes are then compared exactly where the two must be the same,
// and within a bound where they may differ. Messages are matched by fragments, so their wording is
// part of what is tested.
const uint32_t RATE = 48000;
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class RenderFaultTest : public CE2eTest
{
protected:
    // Builds the command from bare file names, which it turns into full paths itself. Extra
    // options go last and must already be in their final form.
    RunResult Render(const std::string& in_Model, const std::string& in_In,
                     const std::string& in_Out, std::vector<std::string> in_Extra = {})
    {
        std::vector<std::string> Args = {"render",     "--model",  Path(in_Model), Path(in_In),
                                         Path(in_Out), "--plugin", PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
};

TEST_F(RenderFaultTest, NonFiniteInputIsRefusedWithItsPlaceOrSanitized)
{
    WriteText("one.json", OneModeModel(1000.0, 50.0));
    for (const float fBad : {std::nanf(""), -INFINITY})
    {
        Audio In = Impulse(2, RATE, 1000);
        // Samples are interleaved, so frame 100 of the second channel is at 100 * 2 + 1 = 201. The
        // message counts channels from 1 but frames from 0, and 100 / 48000 s prints as 0.002 s.
        In.Samples[100 * 2 + 1] = fBad; // channel 2, frame 100
        WriteAudio("bad.wav", In);
        const RunResult Refused = Render("one.json", "bad.wav", "out.wav");
        EXPECT_EQ(Refused.iExitCode, 1);
        EXPECT_NE(Refused.Err.find("channel 2, frame 100 (0.002 s); --sanitize"), std::string::npos)
            << Refused.Err;
        EXPECT_EQ(Files().count("out.wav"), 0u);

        const RunResult Sanitized = Render("one.json", "bad.wav", "out.wav", {"--sanitize"});
        ASSERT_EQ(Sanitized.iExitCode, 0) << Sanitized.Err;
        EXPECT_NE(Sanitized.Err.find("1 input samples that were NaN or infinite were replaced"),
                  std::string::npos)
            << Sanitized.Err;
        // Zero is what --sanitize has to put in place of the bad sample: the same input with a
        // zero there must render to the same samples.
        In.Samples[100 * 2 + 1] = 0.0f;
        WriteAudio("clean.wav", In);
        ASSERT_EQ(Render("one.json", "clean.wav", "ref.wav", {"-q"}).iExitCode, 0);
        EXPECT_EQ(ReadAudio("out.wav").Samples, ReadAudio("ref.wav").Samples);
        // The next pass expects a refused render to leave no out.wav, so the one from this pass
        // has to go first.
        unlink(Path("out.wav").c_str());
    }
}

TEST_F(RenderFaultTest, OverflowingOutputIsAnErrorNotAFile)
{
    Audio In = Impulse(1, RATE, 1000);
    // Still finite, as the float limit is about 3.4e38, but a level of 24 dB multiplies by about
    // 15.8 and takes the output beyond it.
    In.Samples[10] = 3e38f;
    WriteAudio("huge.wav", In);
    WriteText("one.json", OneModeModel(1000.0, 50.0, "\"output_level\": 24"));
    // 16-bit output would clip a finite peak and succeed with a warning; an overflow must fail in
    // this format too.
    const RunResult Result = Render("one.json", "huge.wav", "out.wav", {"--format", "pcm16"});
    EXPECT_EQ(Result.iExitCode, 1);
    EXPECT_NE(Result.Err.find("the output overflowed to"), std::string::npos) << Result.Err;
    // The fragment stops after the first digit, so it matches frame 10, where the huge sample is,
    // and also later frames that begin with 1.
    EXPECT_NE(Result.Err.find("channel 1, frame 1"), std::string::npos) << Result.Err;
    EXPECT_EQ(Files().count("out.wav"), 0u);
}

TEST_F(RenderFaultTest, TinyBuffersDoNotCutALoudTail)
{
    // A 100 Hz mode falls 546 dB per second: -72 dB after about 0.13 s.
    // Single-frame buffers near a zero crossing look silent long before.
    WriteText("one.json", OneModeModel(100.0, 20.0));
    WriteAudio("impulse.wav", Impulse(1, RATE, 1));
    // The reference uses buffers of 1024 frames, about two periods of the 100 Hz mode (480 frames
    // each), so its level test does not depend on where a buffer falls in the wave.
    ASSERT_EQ(Render("one.json", "impulse.wav", "ref.wav", {"--block", "1024", "-q"}).iExitCode, 0);
    const Audio Ref = ReadAudio("ref.wav");
    for (const char* pBlock : {"1", "2", "7"})
    {
        const RunResult Result = Render("one.json", "impulse.wav", "out.wav", {"--block", pBlock});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos);
        const Audio Out = ReadAudio("out.wav");
        // Both lengths may differ by up to one reference buffer. Adding 1024 to one side, rather
        // than subtracting, keeps the unsigned values from wrapping.
        EXPECT_GT(Out.Frames() + 1024, Ref.Frames()) << "--block " << pBlock;
        EXPECT_LT(Out.Frames(), Ref.Frames() + 1024) << "--block " << pBlock;
        // It ended quiet: its last 1024 frames are far below the start.
        float fEnd = 0.0f;
        // Two full periods fit in this stretch, so the maximum meets the crests of the wave and
        // not just a zero crossing.
        for (size_t n = Out.Frames() - 1024; n < Out.Frames(); ++n)
            fEnd = std::max(fEnd, std::fabs(Out.Samples[n]));
        EXPECT_LT(fEnd, 1e-3f) << "--block " << pBlock;
    }
}

TEST_F(RenderFaultTest, CappedTailFadesOutOverItsLast10Ms)
{
    WriteText("ringing.json", OneModeModel(500.0, 0.0001));
    WriteAudio("impulse.wav", Impulse(2, RATE, 1));
    // With a 1 s cap this reference starts its own fade only after frame 47,500, far behind the
    // 24,001 frames compared with it.
    ASSERT_EQ(
        Render("ringing.json", "impulse.wav", "long.wav", {"--max-tail", "1", "-q"}).iExitCode, 0);
    const RunResult Result =
        Render("ringing.json", "impulse.wav", "out.wav", {"--max-tail", "0.5"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("warning: the tail was still audible at the 0.5 s cap"),
              std::string::npos);
    const Audio Long = ReadAudio("long.wav"), Out = ReadAudio("out.wav");
    ASSERT_EQ(Out.Frames(), 1 + RATE / 2);
    // uFade counts frames and uFadeStart counts interleaved samples: 480 frames of fade, beginning
    // at sample (24001 - 480) * 2 = 47042.
    const size_t uFade = RATE / 100, uFadeStart = (Out.Frames() - uFade) * 2;
    EXPECT_TRUE(
        std::equal(Out.Samples.begin(), Out.Samples.begin() + uFadeStart, Long.Samples.begin()));
    float fLoudest = 0.0f;
    for (size_t i = 0; i < uFadeStart; ++i)
        fLoudest = std::max(fLoudest, std::fabs(Out.Samples[i]));
    // Without this, a silent render would pass the comparisons that follow.
    ASSERT_GT(fLoudest, 0.1f);
    for (size_t i = uFadeStart; i < Out.Samples.size(); ++i)
    {
        const size_t uInFade = (i - uFadeStart) / 2;
        // A straight line from 480/480 at the first frame of the fade to 1/480 at the last. It
        // serves as an upper bound, with 1e-7 allowed for rounding.
        const float fGain = static_cast<float>(uFade - uInFade) / static_cast<float>(uFade);
        EXPECT_LE(std::fabs(Out.Samples[i]), std::fabs(Long.Samples[i]) * fGain + 1e-7f) << i;
    }
    // Stricter than the bound above, which would still allow 1/480 here: the file must end on
    // exact silence.
    EXPECT_EQ(Out.Samples.back(), 0.0f);
}

TEST_F(RenderFaultTest, ParallelChannelsGiveTheSequentialBits)
{
    // Eight channels of different noise, so that each instance works.
    Audio In;
    In.uChannels = 8;
    In.uSampleRate = RATE;
    uint32_t uNoise = 12345;
    for (size_t i = 0; i < 8 * 3000; ++i)
    {
        // The unsigned product wraps, which is well defined, so the noise is the same on every
        // run. Dropping the low 8 bits leaves 24, which a float holds exactly, and the result lies
        // from -0.5 up to but not including 0.5.
        uNoise = uNoise * 1664525u + 1013904223u;
        In.Samples.push_back(static_cast<float>(uNoise >> 8) / 16777216.0f - 0.5f);
    }
    WriteAudio("noise.wav", In);
    WriteText("bell.json", ReadFile(std::string(ZOTAMBREL_MODELS_DIR) + "/bell.json"));
    // None of these sizes divides 3000 frames, so the input ends in a short buffer each time: 56,
    // 3 and 952 frames.
    for (const char* pBlock : {"64", "333", "1024"})
    {
        // The seed is fixed because the channels draw their variants from it; the files could not
        // be compared otherwise.
        std::vector<std::string> Options = {"--block", pBlock,       "--seed", "9",
                                            "-q",      "--max-tail", "0.5"};
        auto With = [&](const char* pThreads)
        {
            std::vector<std::string> Extra = Options;
            Extra.insert(Extra.end(), {"--threads", pThreads});
            return Extra;
        };
        ASSERT_EQ(Render("bell.json", "noise.wav", "one.wav", With("1")).iExitCode, 0);
        ASSERT_EQ(Render("bell.json", "noise.wav", "many.wav", With("8")).iExitCode, 0);
        // Three threads cannot share eight channels evenly, unlike one or eight.
        ASSERT_EQ(Render("bell.json", "noise.wav", "three.wav", With("3")).iExitCode, 0);
        EXPECT_EQ(ReadBytes("one.wav"), ReadBytes("many.wav")) << "--block " << pBlock;
        EXPECT_EQ(ReadBytes("one.wav"), ReadBytes("three.wav")) << "--block " << pBlock;
    }
}

TEST_F(RenderFaultTest, SummarySaysWhenTheModelLeavesTheEffectNothingToDo)
{
    WriteAudio("in.wav", Impulse(1, RATE, 256));
    // The first mode is close to half the rate but decays; the second hardly decays at all. The
    // options in the cases decide which of them still plays, and so which note is due.
    WriteText("two.json", "{\"modes\": [{\"freq_hz\": 23990, \"bw_hz\": 3}, "
                          "{\"freq_hz\": 500, \"bw_hz\": 0.0001}]}");
    WriteText("empty.json", R"({"modes": []})");
    WriteText("fine.json", OneModeModel(500.0, 10.0));
    struct Case
    {
        const char* pModel;
        std::vector<std::string> Extra;
        const char* pNote; // null: no note
    } aCases[] = {
        {"two.json", {}, "1 mode has a bandwidth too small to decay at 48000 Hz"},
        {"two.json",
         {"--set", "mode_percent=0"},
         "mode_percent leaves none of the 2 modes playing: the effect passes the input through "
         "unchanged at 0 dB"},
        {"empty.json", {}, "the model has no modes"},
        // The first mode alone, which the stretch lifts past half the rate.
        {"two.json",
         {"--set", "mode_percent=50", "--set", "freq_stretch=1"},
         "1 mode lies at or above half the sample rate (24000 Hz) after the frequency stretch: the "
         "effect drops it"},
        {"fine.json", {}, nullptr},
    };
    for (const Case& rCase : aCases)
    {
        std::vector<std::string> Args = rCase.Extra;
        // The 0.0001 Hz mode would ring up to the cap, so a short one keeps the test quick.
        Args.insert(Args.end(), {"--max-tail", "0.1"});
        const RunResult Result = Render(rCase.pModel, "in.wav", "out.wav", Args);
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        // A case without a note must print none whatever, so there the bare label is searched for.
        if (rCase.pNote)
            EXPECT_NE(Result.Err.find(std::string("note:     ") + rCase.pNote), std::string::npos)
                << Result.Err;
        else
            EXPECT_EQ(Result.Err.find("note:"), std::string::npos) << Result.Err;
    }
}

// A mode the effect would ring for ever (or let grow) is left out with a
// warning, and the rest of the model plays and ends; a model level that
// would lift every mode far beyond full scale is refused.
TEST_F(RenderFaultTest, ModesThatCannotDecayAreLeftOutAndWildLevelsRefused)
{
    WriteAudio("in.wav", Impulse(1, RATE, 256));
    // Stands first in the list, which makes the bad mode modes[1] in the warning. At 10 Hz it
    // falls by 273 dB per second and is gone long before the 5 s cap.
    const std::string Fine = "{\"freq_hz\": 500, \"bw_hz\": 10}";
    struct Case
    {
        const char* pMode;
        const char* pValues;
        const char* pWarning;
    } aCases[] = {
        {"{\"freq_hz\": 24000, \"bw_hz\": 3}", "\"freq_transform\": false",
         "left out 1 mode that cannot decay at 48000 Hz: a frequency at or above half the sample "
         "rate (24000 Hz), with no frequency pass to drop it (first: modes[1])"},
        // The switch alone, with no stretch, runs no frequency pass either.
        {"{\"freq_hz\": 30000, \"bw_hz\": 3}", "\"freq_transform\": true",
         "a frequency at or above half the sample rate (24000 Hz), with no frequency pass"},
        {"{\"freq_hz\": 0, \"bw_hz\": 3}", "\"freq_transform\": false",
         "a frequency of 0 Hz or below, with no frequency pass to raise it"},
        {"{\"freq_hz\": 300, \"bw_hz\": 0}", "\"freq_stretch\": 10",
         "a bandwidth of 0 Hz or below"},
        {"{\"freq_hz\": 300, \"bw_hz\": -5}", "\"freq_stretch\": 10",
         "a bandwidth of 0 Hz or below"},
    };
    for (const Case& rCase : aCases)
    {
        WriteText("bad.json", std::string("{\"values\": {") + rCase.pValues + "}, \"modes\": [" +
                                  Fine + ", " + rCase.pMode + "]}");
        const RunResult Result = Render("bad.json", "in.wav", "out.wav", {"--max-tail", "5"});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find("warning: left out 1 mode that cannot decay at 48000 Hz: "),
                  std::string::npos)
            << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pWarning), std::string::npos) << rCase.pMode << "\n"
                                                                      << Result.Err;
        // Reaching the cap would mean that the mode was reported but still played.
        EXPECT_EQ(Result.Err.find("still audible"), std::string::npos) << Result.Err;
        // The mode that stays rings as it does alone.
        WriteText("fine.json",
                  std::string("{\"values\": {") + rCase.pValues + "}, \"modes\": [" + Fine + "]}");
        ASSERT_EQ(Render("fine.json", "in.wav", "alone.wav", {"--max-tail", "5"}).iExitCode, 0);
        // Both models carry the same values, so leaving the bad mode out has to give the same
        // bytes as never having had it.
        EXPECT_TRUE(ReadBytes("out.wav") == ReadBytes("alone.wav")) << rCase.pMode;
    }

    // -96.4 lies only 0.1 dB below the lower end and so pins it closely; -200 and 400 are far
    // outside.
    for (const char* pLevel : {"-200", "-96.4", "400"})
    {
        WriteText("wild.json",
                  std::string("{\"level_db\": ") + pLevel + ", \"modes\": [" + Fine + "]}");
        const RunResult Result = Render("wild.json", "in.wav", "out.wav");
        EXPECT_EQ(Result.iExitCode, 1);
        EXPECT_NE(Result.Err.find(std::string("the model level of ") + pLevel +
                                  " dB lies outside the effect's range of -96.3 to 331 dB"),
                  std::string::npos)
            << Result.Err;
    }
}

TEST_F(RenderFaultTest, FloatOutputAboveFullScaleWarns)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    WriteText("loud.json", OneModeModel(1000.0, 50.0, "\"output_level\": 24"));
    const RunResult Result = Render("loud.json", "in.wav", "out.wav", {"-q"});
    ASSERT_EQ(Result.iExitCode, 0);
    // Float output can hold values above 1, so nothing is clipped and the render succeeds, but the
    // peak is still reported under -q.
    EXPECT_NE(Result.Err.find("warning: the output peaks at +"), std::string::npos) << Result.Err;
    WriteText("quiet.json", OneModeModel(1000.0, 50.0, "\"output_level\": -12"));
    // Under -q a render with nothing to warn about prints nothing at all.
    EXPECT_EQ(Render("quiet.json", "in.wav", "out.wav", {"-q"}).Err, "");
}
} // namespace
} // namespace e2e
