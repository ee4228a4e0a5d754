// Rendering through the built program and the shared library it loads.
#include "E2eSupport.h"

#include <ZoHost/ZoParamBlock.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace e2e
{
namespace
{
// Judges the program from outside: a test writes a small model and some audio, runs a command
// through the fixture, then checks the exit code, the message text and the samples read back.
// Where theory gives a frequency, decay, gain or length, the result is held to that figure;
// elsewhere two renders are compared with each other. Command lines need the full name from Path,
// while the Read and Write helpers take the bare one. The last test starts the program without
// waiting for it, since it has to be stopped in mid-render.
const uint32_t RATE = 48000;
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class RenderTest : public CE2eTest
{
};

TEST_F(RenderTest, OneModeRingsAtItsFrequencyAndDecaysAtItsBandwidth)
{
    // A bandwidth of 10 Hz gives 20 pi 10 / ln 10 = 272.9 dB per second, so a fall of 69 dB takes
    // about 0.253 s or 12,100 frames, between the 9,600 and 24,000 checked at the end.
    const double dFreq = 1000.0, dBW = 10.0;
    WriteText("one.json", OneModeModel(dFreq, dBW));
    WriteAudio("impulse.wav", Impulse(1, RATE, 1));
    const RunResult Result = Run({"render", "--model", Path("one.json"), Path("impulse.wav"),
                                  Path("out.wav"), "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    // The exit code would be 0 for a capped tail as well; only the message tells which rule ended
    // it.
    EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos) << Result.Err;

    const Audio Out = ReadAudio("out.wav");
    ASSERT_EQ(Out.uChannels, 1u);
    EXPECT_EQ(Out.uSampleRate, RATE);
    EXPECT_EQ(Out.iSubtype, SF_FORMAT_FLOAT);
    EXPECT_NEAR(PeakFrequency(Out.Samples, RATE), dFreq, 1.0);
    // A pole radius of exp(-pi B / fs) makes the envelope fall by
    // 20 pi B / ln 10 dB per second.
    const double dExpected = -20.0 * M_PI * dBW / std::log(10.0);
    // dExpected is negative, so the minus sign keeps the tolerance positive: 2 % of 272.9 is about
    // 5.5 dB per second.
    EXPECT_NEAR(DecayRate(Out.Samples, RATE, 0.06, 0.2), dExpected, 0.02 * -dExpected);
    // The tail ends once the mean power of a buffer is below -72 dB, about
    // 69 dB under the start: roughly a quarter of a second here.
    EXPECT_GT(Out.Frames(), RATE / 5);
    EXPECT_LT(Out.Frames(), RATE / 2);
}

TEST_F(RenderTest, StereoChannelsGetTheirOwnVariantsAndTheSeedFixesThem)
{
    WriteText("one.json", OneModeModel(2000.0, 5.0, "\"freq_random\": 50"));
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
    // Whole files are compared, so one seed has to reproduce every byte. The render with seed 8
    // shows that the option is not simply ignored.
    EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
    EXPECT_NE(ReadBytes("a.wav"), ReadBytes("c.wav"));

    const Audio Out = ReadAudio("a.wav");
    ASSERT_EQ(Out.uChannels, 2u);
    const double dLeft = PeakFrequency(Out.Channel(0), RATE);
    const double dRight = PeakFrequency(Out.Channel(1), RATE);
    // Each channel is 2000 Hz moved by its own draw within half an octave.
    for (double dPeak : {dLeft, dRight})
    {
        // Half an octave is a factor of sqrt(2), giving 1414 to 2828 Hz, widened by 1 Hz on each
        // side for the error of the peak estimate.
        EXPECT_GT(dPeak, 2000.0 / std::sqrt(2.0) - 1.0);
        EXPECT_LT(dPeak, 2000.0 * std::sqrt(2.0) + 1.0);
    }
    EXPECT_GT(std::fabs(dLeft - dRight), 2.0) << dLeft << " " << dRight;
}

TEST_F(RenderTest, OutputLengthFollowsInputBlockAndTailOptions)
{
    // 1000 frames in buffers of 256: the last one holds 232 valid frames.
    WriteAudio("in.wav", Impulse(1, RATE, 1000));
    // At 0.0001 Hz the level falls by only 0.0027 dB per second, so the level test cannot end this
    // tail and the options must.
    WriteText("ringing.json", OneModeModel(500.0, 0.0001)); // too narrow to decay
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
        // The length is the input plus the tail and is not rounded up to whole buffers: 1000 with
        // no tail, 1000 + 24000 = 25000 with the 0.5 s cap.
        EXPECT_EQ(ReadAudio("out.wav").Frames(), rCase.uFrames) << rCase.pModel;
    }
    // -q drops the summary but must not drop this warning.
    EXPECT_NE(Run({"render", "--model", Path("ringing.json"), Path("in.wav"), Path("out.wav"),
                   "--max-tail", "0.1", "-q", "--plugin", PLUGIN})
                  .Err.find("warning: the tail was still audible"),
              std::string::npos);
}

TEST_F(RenderTest, SetIsHeldToItsRangeWhileTheModelFileIsNot)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    WriteText("plain.json", OneModeModel(1000.0, 50.0));
    WriteText("loud.json", OneModeModel(1000.0, 50.0, "\"output_level\": 100"));
    // Holds the messages of the latest render only, so a check on it has to come before the next
    // call of Render.
    std::string Said;
    auto Render =
        [&](const std::string& rModel, const std::string& rOut, std::vector<std::string> Extra)
    {
        std::vector<std::string> Args = {"render",       "--model",  Path(rModel),
                                         Path("in.wav"), Path(rOut), "--no-tail",
                                         "-q",           "--plugin", PLUGIN};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        const RunResult Result = Run(Args);
        // An ASSERT would not compile here: it expands to a plain return, and this lambda returns
        // an Audio.
        EXPECT_EQ(Result.iExitCode, 0) << Result.Err;
        Said = Result.Err;
        return ReadAudio(rOut);
    };
    const Audio At24 = Render("plain.json", "a.wav", {"--set", "output_level=24"});
    EXPECT_EQ(Said.find("held to"), std::string::npos) << Said;
    // Above 24 as a double, 24 as the float that SetParam gets: not held.
    const Audio JustAbove = Render("plain.json", "d.wav", {"--set", "output_level=24.0000001"});
    EXPECT_EQ(Said.find("held to"), std::string::npos) << Said;
    // Floats between 16 and 32 lie about 1.9e-6 apart, so 24.0000001 rounds to exactly 24 and the
    // samples can be compared without a tolerance.
    EXPECT_EQ(JustAbove.Samples, At24.Samples);
    const Audio At100 =
        Render("plain.json", "b.wav", {"--set", "output_level=100", "--set", "mag_transform=OFF"});
    EXPECT_NE(Said.find("--set output_level=100: held to 24, the upper end of -24 to 24"),
              std::string::npos)
        << Said;
    const Audio FromFile = Render("loud.json", "c.wav", {});
    // Equal bits show that 100 was cut to exactly 24, and that mag_transform=OFF changes nothing
    // for this model.
    EXPECT_EQ(At24.Samples, At100.Samples);
    // The block's 100 dB is taken as it is: 76 dB above the clamped render.
    EXPECT_NEAR(FromFile.Samples[0] / At24.Samples[0], std::pow(10.0, 76.0 / 20.0), 1e-2 * 6310.0);
}

TEST_F(RenderTest, PcmOutputClipsWithAWarning)
{
    WriteAudio("in.wav", Impulse(1, RATE, 512));
    // 24 dB is a gain of about 15.8, enough to push the output past full scale.
    WriteText("loud.json", OneModeModel(1000.0, 50.0, "\"output_level\": 24"));
    const RunResult Result = Run({"render", "--model", Path("loud.json"), Path("in.wav"),
                                  Path("out.wav"), "--format", "pcm16", "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("clipped"), std::string::npos) << Result.Err;
    const Audio Out = ReadAudio("out.wav");
    EXPECT_EQ(Out.iSubtype, SF_FORMAT_PCM_16);
    float fPeak = 0.0f;
    for (float x : Out.Samples)
        fPeak = std::max(fPeak, std::fabs(x));
    // The largest positive 16-bit sample reads back as 32767/32768, just under 1, hence the small
    // tolerance.
    EXPECT_NEAR(fPeak, 1.0f, 1e-3f); // saturated, not wrapped
}

TEST_F(RenderTest, PipesInAndOut)
{
    WriteAudio("in.wav", Impulse(1, RATE, 700));
    WriteText("one.json", OneModeModel(800.0, 20.0));
    ASSERT_EQ(Run({"render", "--model", Path("one.json"), Path("in.wav"), Path("file.wav"), "-q",
                   "--plugin", PLUGIN})
                  .iExitCode,
              0);
    // The dashes stand for standard input and output, and the second argument of Run names the
    // file fed to the input. Piped.Out is then the audio itself, so messages have to be looked for
    // in Piped.Err.
    const RunResult Piped =
        Run({"render", "--model", Path("one.json"), "-", "-", "-q", "--plugin", PLUGIN},
            Path("in.wav"));
    ASSERT_EQ(Piped.iExitCode, 0) << Piped.Err;
    WriteText("piped.wav", Piped.Out);
    // Only the samples have to agree; the header of a piped file may differ.
    EXPECT_EQ(ReadAudio("piped.wav").Samples, ReadAudio("file.wav").Samples);
}

TEST_F(RenderTest, DemoRingsOutByTheLevelTest)
{
    const RunResult Result = Run({"demo", "-o", Path("demo.wav"), "--plugin", PLUGIN});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("ended by the -72 dB test"), std::string::npos) << Result.Err;
    const Audio Out = ReadAudio("demo.wav");
    EXPECT_EQ(Out.uChannels, 2u);
    // Between 2 and 30 seconds: long enough to have rung out, short enough to show that the tail
    // does end.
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
    WriteText("one.json", OneModeModel(800.0, 20.0));
    // Both commands have to walk the registration list, so both must notice the loop. If one
    // followed it for ever, Run would not come back and the checks below would not be reached.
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
    // With no --plugin the program has to find the library by itself, so exit code 0 is the whole
    // test.
    EXPECT_EQ(Run({"info"}).iExitCode, 0);
}

TEST_F(RenderTest, InterruptLeavesNoPartialFile)
{
    WriteAudio("in.wav", Impulse(1, RATE, 64));
    WriteText("ringing.json", OneModeModel(500.0, 0.0001));
    // Taken after the inputs are written, so that only files made by the render can differ from
    // it.
    const std::set<std::string> Before = Files();
    // An hour of tail: far longer than the test waits.
    const pid_t iChild = Start({"render", "--model", Path("ringing.json"), Path("in.wav"),
                                Path("out.wav"), "--max-tail", "3600", "-q", "--plugin", PLUGIN});
    // Stops here if the start failed: to kill(), a pid of 0 or -1 means many processes rather than
    // one child.
    ASSERT_GT(iChild, 0);
    bool bWriting = false;
    // Polls for at most 1000 x 10 ms = 10 s until the temporary file shows up. A signal sent
    // earlier would prove nothing, as there would be no partial file to remove.
    for (int i = 0; i < 1000 && !bWriting; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& rName : Files())
            bWriting = bWriting || rName.rfind(".out.wav.tmp-", 0) == 0;
    }
    // Not an ASSERT, so that the child is still ended below when this fails.
    EXPECT_TRUE(bWriting);
    EXPECT_TRUE(EndedBySignal(iChild, SIGTERM));
    // Neither the temporary file nor out.wav may remain.
    EXPECT_EQ(Files(), Before);
}
} // namespace
} // namespace e2e
