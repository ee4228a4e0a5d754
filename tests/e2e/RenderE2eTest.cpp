// Rendering through the built program and the shared library it loads.
#include "E2eSupport.h"

#include <ZoHost/ZoParamBlock.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e
{
namespace
{
const uint32_t RATE = 48000;
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

// A model of one mode, every value at its default unless given.
std::string OneMode(double in_dFreq, double in_dBW, const std::string& in_Values = "")
{
    return "{\"level_db\": 0, \"values\": {" + in_Values +
           "}, \"modes\": [{\"freq_hz\": " + std::to_string(in_dFreq) +
           ", \"bw_hz\": " + std::to_string(in_dBW) + "}]}";
}

class RenderTest : public CE2eTest
{
};

TEST_F(RenderTest, OneModeRingsAtItsFrequencyAndDecaysAtItsBandwidth)
{
    const double dFreq = 1000.0, dBW = 10.0;
    WriteText("one.json", OneMode(dFreq, dBW));
    WriteAudio("impulse.wav", Impulse(1, RATE, 1));
    const RunResult Result = Run({"render", "--model", Path("one.json"), Path("impulse.wav"),
                                  Path("out.wav"), "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos) << Result.Err;

    const Audio Out = ReadAudio("out.wav");
    ASSERT_EQ(Out.uChannels, 1u);
    EXPECT_EQ(Out.uSampleRate, RATE);
    EXPECT_EQ(Out.iSubtype, SF_FORMAT_FLOAT);
    EXPECT_NEAR(PeakFrequency(Out.Samples, RATE), dFreq, 1.0);
    // A pole radius of exp(-pi B / fs) makes the envelope fall by
    // 20 pi B / ln 10 dB per second.
    const double dExpected = -20.0 * M_PI * dBW / std::log(10.0);
    EXPECT_NEAR(DecayRate(Out.Samples, RATE, 0.06, 0.2), dExpected, 0.02 * -dExpected);
    // The tail ends once the mean power of a buffer is below -72 dB, about
    // 69 dB under the start: roughly a quarter of a second here.
    EXPECT_GT(Out.Frames(), RATE / 5);
    EXPECT_LT(Out.Frames(), RATE / 2);
}

TEST_F(RenderTest, StereoChannelsGetTheirOwnVariantsAndTheSeedFixesThem)
{
    WriteText("one.json", OneMode(2000.0, 5.0, "\"freq_random\": 50"));
    WriteAudio("impulse.wav", Impulse(2, RATE, 4096));
    auto Render = [&](const std::string& rOut, const std::string& rSeed)
    {
        const RunResult Result = Run({"render", "--model", Path("one.json"), Path("impulse.wav"),
                                      Path(rOut), "--seed", rSeed, "--plugin", PLUGIN, "-q"});
        EXPECT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_EQ(Result.Err.find("error"), std::string::npos) << Result.Err;
    };
    Render("a.wav", "7");
    Render("b.wav", "7");
    Render("c.wav", "8");
    EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
    EXPECT_NE(ReadBytes("a.wav"), ReadBytes("c.wav"));

    const Audio Out = ReadAudio("a.wav");
    ASSERT_EQ(Out.uChannels, 2u);
    const double dLeft = PeakFrequency(Out.Channel(0), RATE);
    const double dRight = PeakFrequency(Out.Channel(1), RATE);
    // Each channel is 2000 Hz moved by its own draw within half an octave.
    for (double dPeak : {dLeft, dRight})
    {
        EXPECT_GT(dPeak, 2000.0 / std::sqrt(2.0) - 1.0);
        EXPECT_LT(dPeak, 2000.0 * std::sqrt(2.0) + 1.0);
    }
    EXPECT_GT(std::fabs(dLeft - dRight), 2.0) << dLeft << " " << dRight;
}

TEST_F(RenderTest, OutputLengthFollowsInputBlockAndTailOptions)
{
    // 1000 frames in buffers of 256: the last one holds 232 valid frames.
    WriteAudio("in.wav", Impulse(1, RATE, 1000));
    WriteText("ringing.json", OneMode(500.0, 0.0)); // never decays
    WriteText("empty.json", "{\"modes\": []}");
    struct Case
    {
        const char* pModel;
        std::vector<std::string> Extra;
        size_t uFrames;
        const char* pSays;
    } aCases[] = {
        {"ringing.json", {"--no-tail"}, 1000, "none (--no-tail)"},
        {"ringing.json", {"--max-tail", "0.5"}, 1000 + RATE / 2, "faded out at the cap"},
        // No mode to render: the effect passes the input and ends at once.
        {"empty.json", {}, 1000, "ended by the -72 dB test"},
    };
    for (const Case& rCase : aCases)
    {
        std::vector<std::string> Args = {"render",       "--model",       Path(rCase.pModel),
                                         Path("in.wav"), Path("out.wav"), "--block",
                                         "256",          "--plugin",      PLUGIN};
        Args.insert(Args.end(), rCase.Extra.begin(), rCase.Extra.end());
        const RunResult Result = Run(Args);
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pSays), std::string::npos) << Result.Err;
        EXPECT_EQ(ReadAudio("out.wav").Frames(), rCase.uFrames) << rCase.pModel;
    }
    EXPECT_NE(Run({"render", "--model", Path("ringing.json"), Path("in.wav"), Path("out.wav"),
                   "--max-tail", "0.1", "-q", "--plugin", PLUGIN})
                  .Err.find("warning: the tail was still audible"),
              std::string::npos);
}

TEST_F(RenderTest, SetIsHeldToItsRangeWhileTheModelFileIsNot)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    WriteText("plain.json", OneMode(1000.0, 50.0));
    WriteText("loud.json", OneMode(1000.0, 50.0, "\"output_level\": 100"));
    std::string Said;
    auto Render =
        [&](const std::string& rModel, const std::string& rOut, std::vector<std::string> Extra)
    {
        std::vector<std::string> Args = {"render",       "--model",  Path(rModel),
                                         Path("in.wav"), Path(rOut), "--no-tail",
                                         "-q",           "--plugin", PLUGIN};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        const RunResult Result = Run(Args);
        EXPECT_EQ(Result.iExitCode, 0) << Result.Err;
        Said = Result.Err;
        return ReadAudio(rOut);
    };
    const Audio At24 = Render("plain.json", "a.wav", {"--set", "output_level=24"});
    EXPECT_EQ(Said.find("held to"), std::string::npos) << Said;
    const Audio At100 =
        Render("plain.json", "b.wav", {"--set", "output_level=100", "--set", "mag_transform=OFF"});
    EXPECT_NE(Said.find("--set output_level=100: held to 24, the upper end of -24 to 24"),
              std::string::npos)
        << Said;
    const Audio FromFile = Render("loud.json", "c.wav", {});
    EXPECT_EQ(At24.Samples, At100.Samples);
    // The block's 100 dB is taken as it is: 76 dB above the clamped render.
    EXPECT_NEAR(FromFile.Samples[0] / At24.Samples[0], std::pow(10.0, 76.0 / 20.0), 1e-2 * 6310.0);
}

TEST_F(RenderTest, PcmOutputClipsWithAWarning)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    WriteText("loud.json", OneMode(1000.0, 50.0, "\"output_level\": 24"));
    const RunResult Result = Run({"render", "--model", Path("loud.json"), Path("in.wav"),
                                  Path("out.wav"), "--format", "pcm16", "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("clipped"), std::string::npos) << Result.Err;
    const Audio Out = ReadAudio("out.wav");
    EXPECT_EQ(Out.iSubtype, SF_FORMAT_PCM_16);
    float fPeak = 0.0f;
    for (float x : Out.Samples)
        fPeak = std::max(fPeak, std::fabs(x));
    EXPECT_NEAR(fPeak, 1.0f, 1e-3f); // saturated, not wrapped
}

TEST_F(RenderTest, PipesInAndOut)
{
    WriteAudio("in.wav", Impulse(1, RATE, 700));
    WriteText("one.json", OneMode(800.0, 20.0));
    ASSERT_EQ(Run({"render", "--model", Path("one.json"), Path("in.wav"), Path("file.wav"), "-q",
                   "--plugin", PLUGIN})
                  .iExitCode,
              0);
    const RunResult Piped =
        Run({"render", "--model", Path("one.json"), "-", "-", "-q", "--plugin", PLUGIN},
            Path("in.wav"));
    ASSERT_EQ(Piped.iExitCode, 0) << Piped.Err;
    WriteText("piped.wav", Piped.Out);
    EXPECT_EQ(ReadAudio("piped.wav").Samples, ReadAudio("file.wav").Samples);
}

TEST_F(RenderTest, DemoRingsOutByTheLevelTest)
{
    const RunResult Result = Run({"demo", "-o", Path("demo.wav"), "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos) << Result.Err;
    const Audio Out = ReadAudio("demo.wav");
    EXPECT_EQ(Out.uChannels, 2u);
    EXPECT_GT(Out.Frames(), 2 * RATE);
    EXPECT_LT(Out.Frames(), 30 * RATE);
    float fPeak = 0.0f;
    for (float x : Out.Samples)
        fPeak = std::max(fPeak, std::fabs(x));
    EXPECT_GT(fPeak, 0.25f);
    EXPECT_LT(fPeak, 1.0f);
    EXPECT_NE(Out.Channel(0), Out.Channel(1));
}

TEST_F(RenderTest, InfoShowsTheRegistrationAndPluginInfo)
{
    const RunResult Result = Run({"info", "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Out.find("kind 3 (effect), vendor 0, plug-in ID 116"), std::string::npos)
        << Result.Out;
    EXPECT_NE(Result.Out.find("interface version: 0x7E302"), std::string::npos);
    EXPECT_NE(Result.Out.find("in place: yes"), std::string::npos);
}

TEST_F(RenderTest, LoopingRegistrationListFailsInsteadOfHanging)
{
    WriteAudio("in.wav", Impulse(1, RATE, 64));
    WriteText("one.json", OneMode(800.0, 20.0));
    for (const std::vector<std::string>& rArgs : std::vector<std::vector<std::string>>{
             {"info", "--plugin", ZOTAMBREL_HOSTILE_PLUGIN},
             {"render", "--model", Path("one.json"), Path("in.wav"), Path("out.wav"), "--plugin",
              ZOTAMBREL_HOSTILE_PLUGIN}})
    {
        const RunResult Result = Run(rArgs);
        EXPECT_EQ(Result.iExitCode, 1) << rArgs[0];
        EXPECT_NE(Result.Err.find("the registration list loops: record 3 points back to record 2"),
                  std::string::npos)
            << Result.Err;
    }
    EXPECT_EQ(Files().count("out.wav"), 0u);
}

TEST_F(RenderTest, FindsTheLibraryBuiltBesideItWithoutPlugin)
{
    EXPECT_EQ(Run({"info"}).iExitCode, 0);
}

TEST_F(RenderTest, InterruptLeavesNoPartialFile)
{
    WriteAudio("in.wav", Impulse(1, RATE, 64));
    WriteText("ringing.json", OneMode(500.0, 0.0));
    const std::set<std::string> Before = Files();
    // An hour of tail: far longer than the test waits.
    const pid_t iChild = Start({"render", "--model", Path("ringing.json"), Path("in.wav"),
                                Path("out.wav"), "--max-tail", "3600", "-q", "--plugin", PLUGIN});
    ASSERT_GT(iChild, 0);
    bool bWriting = false;
    for (int i = 0; i < 1000 && !bWriting; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& rName : Files())
            bWriting = bWriting || rName.rfind(".out.wav.tmp-", 0) == 0;
    }
    EXPECT_TRUE(bWriting);
    kill(iChild, SIGTERM);
    int iStatus = 0;
    ASSERT_EQ(waitpid(iChild, &iStatus, 0), iChild);
    EXPECT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(Files(), Before);
}
} // namespace
} // namespace e2e

namespace e2e
{
namespace
{
class OutputSafetyTest : public CE2eTest
{
protected:
    void SetUp() override
    {
        CE2eTest::SetUp();
        WriteAudio("in.wav", Impulse(1, RATE, 64));
        WriteText("one.json", OneMode(800.0, 200.0));
        WriteText("ringing.json", OneMode(500.0, 0.0));
    }
    RunResult Render(const std::string& in_Out, std::vector<std::string> in_Extra = {},
                     const std::string& in_Model = "one.json", const std::string& in_In = "in.wav")
    {
        std::vector<std::string> Args = {"render", "--model", Path(in_Model), Path(in_In),
                                         in_Out,   "-q",      "--plugin",     PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
    mode_t Mode(const std::string& in_Name) const
    {
        struct stat Info;
        return lstat(Path(in_Name).c_str(), &Info) == 0 ? Info.st_mode : 0;
    }
};

TEST_F(OutputSafetyTest, WriteProtectedOutputIsKeptUnlessForced)
{
    WriteText("old.wav", "keep me");
    chmod(Path("old.wav").c_str(), 0444);
    const RunResult Refused = Render(Path("old.wav"));
    EXPECT_EQ(Refused.iExitCode, 1);
    EXPECT_NE(Refused.Err.find("write-protected; --force replaces it"), std::string::npos)
        << Refused.Err;
    EXPECT_EQ(ReadBytes("old.wav"), "keep me");

    ASSERT_EQ(Render(Path("old.wav"), {"--force"}).iExitCode, 0);
    EXPECT_GT(ReadAudio("old.wav").Frames(), 0u);
    EXPECT_EQ(Mode("old.wav") & 07777, 0444u) << "a replaced file keeps its permissions";
}

TEST_F(OutputSafetyTest, ReplacedFileKeepsItsModeAndSymlinkStays)
{
    WriteText("target.wav", "old");
    chmod(Path("target.wav").c_str(), 0640);
    ASSERT_EQ(symlink("target.wav", Path("link.wav").c_str()), 0);
    ASSERT_EQ(Render(Path("link.wav")).iExitCode, 0);
    EXPECT_TRUE(S_ISLNK(Mode("link.wav")));
    EXPECT_EQ(Mode("target.wav") & 07777, 0640u);
    EXPECT_GT(ReadAudio("target.wav").Frames(), 0u);
    // A dangling link gets its target created.
    ASSERT_EQ(symlink("new.wav", Path("dangling.wav").c_str()), 0);
    ASSERT_EQ(Render(Path("dangling.wav")).iExitCode, 0);
    EXPECT_TRUE(S_ISLNK(Mode("dangling.wav")));
    EXPECT_GT(ReadAudio("new.wav").Frames(), 0u);
}

TEST_F(OutputSafetyTest, OutputThatIsTheInputIsRefused)
{
    const std::string Before = ReadBytes("in.wav");
    ASSERT_EQ(symlink("in.wav", Path("alias.wav").c_str()), 0);
    ASSERT_EQ(link(Path("in.wav").c_str(), Path("hard.wav").c_str()), 0);
    for (const char* pOut : {"in.wav", "alias.wav", "hard.wav"})
    {
        const RunResult Result = Render(Path(pOut), {"--force"});
        EXPECT_EQ(Result.iExitCode, 2) << pOut;
        EXPECT_NE(Result.Err.find("is the same file as the input"), std::string::npos)
            << Result.Err;
    }
    EXPECT_EQ(Render(Path("one.json")).iExitCode, 2);
    EXPECT_EQ(ReadBytes("in.wav"), Before);
}

TEST_F(OutputSafetyTest, MissingFolderFailsBeforeRenderingAndLongNamesWork)
{
    // An hour of tail: only a check made before rendering returns at once.
    const auto Start = std::chrono::steady_clock::now();
    const RunResult Result = Render(Path("absent/out.wav"), {"--max-tail", "3600"}, "ringing.json");
    EXPECT_EQ(Result.iExitCode, 1);
    EXPECT_NE(Result.Err.find("absent/out.wav"), std::string::npos) << Result.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));

    const std::string Long = std::string(250, 'n') + ".wav";
    ASSERT_EQ(Render(Path(Long)).iExitCode, 0);
    EXPECT_GT(ReadAudio(Long).Frames(), 0u);
}
} // namespace
} // namespace e2e

namespace e2e
{
namespace
{
class RenderFaultTest : public CE2eTest
{
protected:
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
    WriteText("one.json", OneMode(1000.0, 50.0));
    for (const float fBad : {std::nanf(""), -INFINITY})
    {
        Audio In = Impulse(2, RATE, 1000);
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
        In.Samples[100 * 2 + 1] = 0.0f;
        WriteAudio("clean.wav", In);
        ASSERT_EQ(Render("one.json", "clean.wav", "ref.wav", {"-q"}).iExitCode, 0);
        EXPECT_EQ(ReadAudio("out.wav").Samples, ReadAudio("ref.wav").Samples);
        unlink(Path("out.wav").c_str());
    }
}

TEST_F(RenderFaultTest, OverflowingOutputIsAnErrorNotAFile)
{
    Audio In = Impulse(1, RATE, 1000);
    In.Samples[10] = 3e38f;
    WriteAudio("huge.wav", In);
    WriteText("one.json", OneMode(1000.0, 50.0, "\"output_level\": 24"));
    const RunResult Result = Render("one.json", "huge.wav", "out.wav", {"--format", "pcm16"});
    EXPECT_EQ(Result.iExitCode, 1);
    EXPECT_NE(Result.Err.find("the output overflowed to"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find("channel 1, frame 1"), std::string::npos) << Result.Err;
    EXPECT_EQ(Files().count("out.wav"), 0u);
}

TEST_F(RenderFaultTest, TinyBuffersDoNotCutALoudTail)
{
    // A 100 Hz mode falls 546 dB per second: -72 dB after about 0.13 s.
    // Single-frame buffers near a zero crossing look silent long before.
    WriteText("one.json", OneMode(100.0, 20.0));
    WriteAudio("impulse.wav", Impulse(1, RATE, 1));
    ASSERT_EQ(Render("one.json", "impulse.wav", "ref.wav", {"--block", "1024", "-q"}).iExitCode, 0);
    const Audio Ref = ReadAudio("ref.wav");
    for (const char* pBlock : {"1", "2", "7"})
    {
        const RunResult Result = Render("one.json", "impulse.wav", "out.wav", {"--block", pBlock});
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos);
        const Audio Out = ReadAudio("out.wav");
        EXPECT_GT(Out.Frames() + 1024, Ref.Frames()) << "--block " << pBlock;
        EXPECT_LT(Out.Frames(), Ref.Frames() + 1024) << "--block " << pBlock;
        // It ended quiet: its last 1024 frames are far below the start.
        float fEnd = 0.0f;
        for (size_t n = Out.Frames() - 1024; n < Out.Frames(); ++n)
            fEnd = std::max(fEnd, std::fabs(Out.Samples[n]));
        EXPECT_LT(fEnd, 1e-3f) << "--block " << pBlock;
    }
}

TEST_F(RenderFaultTest, CappedTailFadesOutOverItsLast10Ms)
{
    WriteText("ringing.json", OneMode(500.0, 0.0));
    WriteAudio("impulse.wav", Impulse(2, RATE, 1));
    ASSERT_EQ(
        Render("ringing.json", "impulse.wav", "long.wav", {"--max-tail", "1", "-q"}).iExitCode, 0);
    const RunResult Result =
        Render("ringing.json", "impulse.wav", "out.wav", {"--max-tail", "0.5"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("warning: the tail was still audible at the 0.5 s cap"),
              std::string::npos);
    const Audio Long = ReadAudio("long.wav"), Out = ReadAudio("out.wav");
    ASSERT_EQ(Out.Frames(), 1 + RATE / 2);
    const size_t uFade = RATE / 100, uFadeStart = (Out.Frames() - uFade) * 2;
    EXPECT_TRUE(
        std::equal(Out.Samples.begin(), Out.Samples.begin() + uFadeStart, Long.Samples.begin()));
    float fLoudest = 0.0f;
    for (size_t i = 0; i < uFadeStart; ++i)
        fLoudest = std::max(fLoudest, std::fabs(Out.Samples[i]));
    ASSERT_GT(fLoudest, 0.1f);
    for (size_t i = uFadeStart; i < Out.Samples.size(); ++i)
    {
        const size_t uInFade = (i - uFadeStart) / 2;
        const float fGain = static_cast<float>(uFade - uInFade) / static_cast<float>(uFade);
        EXPECT_LE(std::fabs(Out.Samples[i]), std::fabs(Long.Samples[i]) * fGain + 1e-7f) << i;
    }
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
        uNoise = uNoise * 1664525u + 1013904223u;
        In.Samples.push_back(static_cast<float>(uNoise >> 8) / 16777216.0f - 0.5f);
    }
    WriteAudio("noise.wav", In);
    WriteText("bell.json", ReadFile(std::string(ZOTAMBREL_MODELS_DIR) + "/bell.json"));
    for (const char* pBlock : {"64", "333", "1024"})
    {
        std::vector<std::string> Options = {"--block", pBlock, "--seed", "9", "-q"};
        auto With = [&](const char* pThreads)
        {
            std::vector<std::string> Extra = Options;
            Extra.insert(Extra.end(), {"--threads", pThreads});
            return Extra;
        };
        ASSERT_EQ(Render("bell.json", "noise.wav", "one.wav", With("1")).iExitCode, 0);
        ASSERT_EQ(Render("bell.json", "noise.wav", "many.wav", With("8")).iExitCode, 0);
        ASSERT_EQ(Render("bell.json", "noise.wav", "three.wav", With("3")).iExitCode, 0);
        EXPECT_EQ(ReadBytes("one.wav"), ReadBytes("many.wav")) << "--block " << pBlock;
        EXPECT_EQ(ReadBytes("one.wav"), ReadBytes("three.wav")) << "--block " << pBlock;
    }
}

TEST_F(RenderFaultTest, SummarySaysWhenTheModelLeavesTheEffectNothingToDo)
{
    WriteAudio("in.wav", Impulse(1, RATE, 256));
    WriteText("three.json", "{\"values\": {\"freq_transform\": false}, \"modes\": ["
                            "{\"freq_hz\": 30000, \"bw_hz\": 3}, {\"freq_hz\": 300, "
                            "\"bw_hz\": 0}, {\"freq_hz\": 500, \"bw_hz\": 10}]}");
    WriteText("empty.json", R"({"modes": []})");
    WriteText("fine.json", OneMode(500.0, 10.0));
    struct Case
    {
        const char* pModel;
        std::vector<std::string> Extra;
        const char* pNote; // null: no note
    } aCases[] = {
        {"three.json", {}, "1 mode lies at or above half the sample rate (24000 Hz) or below 0 Hz"},
        {"three.json", {}, "1 mode has a bandwidth too small to decay at 48000 Hz"},
        {"three.json",
         {"--set", "mode_percent=0"},
         "mode_percent leaves none of the 3 modes playing: the effect passes the input through "
         "unchanged at 0 dB"},
        {"empty.json", {}, "the model has no modes"},
        // The first mode alone; the frequency pass drops it instead.
        {"three.json",
         {"--set", "mode_percent=34", "--set", "freq_transform=on"},
         "1 mode lies at or above half the sample rate (24000 Hz): the effect drops it"},
        {"fine.json", {}, nullptr},
    };
    for (const Case& rCase : aCases)
    {
        std::vector<std::string> Args = rCase.Extra;
        Args.insert(Args.end(), {"--max-tail", "0.1"});
        const RunResult Result = Render(rCase.pModel, "in.wav", "out.wav", Args);
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        if (rCase.pNote)
            EXPECT_NE(Result.Err.find(std::string("note:     ") + rCase.pNote), std::string::npos)
                << Result.Err;
        else
            EXPECT_EQ(Result.Err.find("note:"), std::string::npos) << Result.Err;
    }
}

TEST_F(RenderFaultTest, FloatOutputAboveFullScaleWarns)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    WriteText("loud.json", OneMode(1000.0, 50.0, "\"output_level\": 24"));
    const RunResult Result = Render("loud.json", "in.wav", "out.wav", {"-q"});
    ASSERT_EQ(Result.iExitCode, 0);
    EXPECT_NE(Result.Err.find("warning: the output peaks at +"), std::string::npos) << Result.Err;
    WriteText("quiet.json", OneMode(1000.0, 50.0, "\"output_level\": -12"));
    EXPECT_EQ(Render("quiet.json", "in.wav", "out.wav", {"-q"}).Err, "");
}
} // namespace
} // namespace e2e
