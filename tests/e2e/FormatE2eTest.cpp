// Output formats, PCM conversion and the standard streams, as sound
// designers use them.
#include "E2eSupport.h"

#include <sndfile.h>

#include <cmath>

namespace e2e
{
namespace
{
const uint32_t RATE = 48000;
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
// Peaks near -6 dBFS, so PCM does not clip.
const char* const MODEL =
    R"({"level_db": 12, "values": {"direct_level": -96.3}, "modes": [{"freq_hz": 700, "bw_hz": 40}, {"freq_hz": 1900, "bw_hz": 90}]})";

// Each test starts with model.json and a stereo in.wav of one impulse. Render is the usual run
// over them; a test that needs other input passes its name or builds its own command line.
class FormatTest : public CE2eTest
{
protected:
    void SetUp() override
    {
        CE2eTest::SetUp();
        WriteText("model.json", MODEL);
        WriteAudio("in.wav", Impulse(2, RATE, 300));
    }
    // in_Extra comes last, after the files and the plug-in. The run is quiet, so tests that read
    // the report of a successful render call Run themselves.
    RunResult Render(const std::string& in_Out, std::vector<std::string> in_Extra = {},
                     const std::string& in_In = "in.wav")
    {
        std::vector<std::string> Args = {"render",     "--model", Path("model.json"), Path(in_In),
                                         Path(in_Out), "-q",      "--plugin",         PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
};

TEST_F(FormatTest, ExtensionChoosesTheContainer)
{
    // The float WAV serves as the reference, because it holds the render without any rounding to
    // PCM.
    ASSERT_EQ(Render("ref.wav").iExitCode, 0);
    const Audio Ref = ReadAudio("ref.wav");
    // The capitals in out.AIFF check that the case of the extension does not matter.
    struct Case
    {
        const char* pName;
        std::vector<std::string> Extra;
        int iMajor;
        int iSubtype;
        // The float containers must match exactly. A 24-bit step is 1 / 8388608 = 1.2e-7 and a
        // 16-bit step 1 / 32768 = 3.1e-5, so the PCM limits are about two steps each, room for
        // rounding and dither. Vorbis is lossy and gets a wide limit.
        float fTolerance; // against the float render
    } aCases[] = {
        {"out.w64", {}, SF_FORMAT_W64, SF_FORMAT_FLOAT, 0.0f},
        {"out.rf64", {}, SF_FORMAT_RF64, SF_FORMAT_FLOAT, 0.0f},
        {"out.AIFF", {}, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 0.0f},
        {"out.caf", {}, SF_FORMAT_CAF, SF_FORMAT_FLOAT, 0.0f},
        {"out.flac", {}, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 2.5e-7f},
        {"out16.flac", {"--format", "pcm16"}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 6.2e-5f},
        {"out.ogg", {}, SF_FORMAT_OGG, SF_FORMAT_VORBIS, 0.2f},
        {"out.wav", {"--format", "pcm24"}, SF_FORMAT_WAV, SF_FORMAT_PCM_24, 2.5e-7f},
    };
    for (const Case& rCase : aCases)
    {
        const RunResult Result = Render(rCase.pName, rCase.Extra);
        ASSERT_EQ(Result.iExitCode, 0) << rCase.pName << ": " << Result.Err;
        const Audio Out = ReadAudio(rCase.pName);
        EXPECT_EQ(Out.iMajor, rCase.iMajor) << rCase.pName;
        EXPECT_EQ(Out.iSubtype, rCase.iSubtype) << rCase.pName;
        // Has to stop the test on a mismatch, since the loop below reads both lists by the same
        // index.
        ASSERT_EQ(Out.Samples.size(), Ref.Samples.size()) << rCase.pName;
        float fWorst = 0.0f;
        for (size_t i = 0; i < Ref.Samples.size(); ++i)
            fWorst = std::max(fWorst, std::fabs(Out.Samples[i] - Ref.Samples[i]));
        EXPECT_LE(fWorst, rCase.fTolerance) << rCase.pName;
    }

    // Refused before anything is written.
    const RunResult Unknown = Render("out.mp3");
    EXPECT_EQ(Unknown.iExitCode, 2);
    EXPECT_NE(Unknown.Err.find("out.mp3: the extension names no audio format"), std::string::npos)
        << Unknown.Err;
    const RunResult FloatFlac = Render("x.flac", {"--format", "float"});
    EXPECT_EQ(FloatFlac.iExitCode, 2);
    EXPECT_NE(FloatFlac.Err.find("FLAC cannot hold it"), std::string::npos) << FloatFlac.Err;
    // The sum is 0 only when neither name exists.
    EXPECT_EQ(Files().count("x.flac") + Files().count("out.mp3"), 0u);

    // A layout the container's encoder refuses is named, with what to write instead.
    WriteAudio("wide.wav", Impulse(1, 256000, 300));
    // A rate of 256000 Hz is valid for the WAV input, so the refusal comes from the Ogg output
    // alone.
    const RunResult Wide = Render("wide.ogg", {"--no-tail"}, "wide.wav");
    // Code 1 and not 2 as above: the command line is well formed, and the conflict depends on what
    // the input file holds.
    EXPECT_EQ(Wide.iExitCode, 1);
    EXPECT_NE(Wide.Err.find("cannot hold 1 channel at 256000 Hz; write another format"),
              std::string::npos)
        << Wide.Err;
    EXPECT_EQ(Files().count("wide.ogg"), 0u);
}

TEST_F(FormatTest, PcmIsDitheredRepeatablyUnlessAskedNot)
{
    // A slow sine at a level where 16-bit rounding shows.
    Audio Sine;
    // The peak of 0.001 is about 33 steps of 16 bits, so rounding is a visible share of the
    // signal. The 4800 frames hold exactly five periods of 50 Hz.
    Sine.uChannels = 1;
    Sine.uSampleRate = RATE;
    for (size_t n = 0; n < 4800; ++n)
        Sine.Samples.push_back(static_cast<float>(1e-3 * std::sin(2.0 * M_PI * 50.0 * n / RATE)));
    WriteAudio("sine.wav", Sine);
    WriteText("empty.json", R"({"modes": []})"); // passes the input through
    // Returns the decoded file, so it can only use EXPECT; a failed render is recorded here and
    // the comparisons below fail as well.
    auto Pcm16 = [&](const std::string& rOut, std::vector<std::string> Extra)
    {
        std::vector<std::string> Args = {"render",
                                         "--model",
                                         Path("empty.json"),
                                         Path("sine.wav"),
                                         Path(rOut),
                                         "--format",
                                         "pcm16",
                                         "-q",
                                         "--plugin",
                                         PLUGIN};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        EXPECT_EQ(Run(Args).iExitCode, 0);
        return ReadAudio(rOut);
    };
    // Two runs with the same default seed, to be compared byte for byte.
    const Audio A = Pcm16("a.wav", {}), B = Pcm16("b.wav", {});
    const Audio Other = Pcm16("c.wav", {"--seed", "2"});
    const Audio Plain = Pcm16("plain.wav", {"--no-dither"});
    EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav")) << "the same render gives the same bytes";
    // The model has no modes and passes the input through, so the dither is what the other seed
    // can change.
    EXPECT_NE(A.Samples, Other.Samples);

    const double dLsb = 1.0 / 32768.0;
    double dErrorSum = 0.0;
    for (size_t n = 0; n < Sine.Samples.size(); ++n)
    {
        const double x = Sine.Samples[n];
        // Without dither: rounded to the nearest step.
        EXPECT_EQ(Plain.Samples[n], static_cast<float>(std::nearbyint(x / dLsb) * dLsb)) << n;
        // With it: at most a step and a half away, and right on average.
        const double dError = A.Samples[n] - x;
        // Half a step comes from the rounding and up to one more from the dither.
        EXPECT_LE(std::fabs(dError), 1.5 * dLsb) << n;
        dErrorSum += dError;
    }
    // Checks that dither adds no offset. Independent errors of about half a step average out to
    // roughly 0.5 / sqrt(4800) = 0.007 of a step, well inside the limit.
    EXPECT_LT(std::fabs(dErrorSum / Sine.Samples.size()), 0.05 * dLsb);
    // Without this, a render that never dithers would pass the two limits above.
    EXPECT_NE(A.Samples, Plain.Samples);
}

TEST_F(FormatTest, ChannelLayoutIsKept)
{
    // A layout that cannot be derived from the channel count of four alone, so it arrives only if
    // it is really carried over.
    const std::vector<int> Map = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE,
                                  SF_CHANNEL_MAP_REAR_CENTER};
    // The extensible form of WAV has a field for the speaker positions, which the plain header
    // lacks.
    WriteAudio("quad.wav", Impulse(4, RATE, 64), SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, Map);
    // Confirms the input first, so that a failure in the loop points to the render and not to the
    // helper.
    ASSERT_EQ(ReadAudio("quad.wav").ChannelMap, Map);
    for (const char* pOut : {"out.wav", "out.rf64"})
    {
        ASSERT_EQ(Render(pOut, {}, "quad.wav").iExitCode, 0) << pOut;
        EXPECT_EQ(ReadAudio(pOut).ChannelMap, Map) << pOut;
    }
}

TEST_F(FormatTest, PipesStreamInAndOut)
{
    WriteAudio("in.flac", Impulse(2, RATE, 300), SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // The reference reads the same FLAC from a file, so the two renders differ only in how the
    // bytes travel.
    ASSERT_EQ(Render("ref.wav", {}, "in.flac").iExitCode, 0);
    const Audio Ref = ReadAudio("ref.wav");
    std::string Err;
    // FLAC needs seeking, which a pipe cannot; WAV to a pipe is streamed.
    ASSERT_EQ(Shell("cat in.flac | $ZOTAMBREL render --model model.json - - -q --plugin '" +
                        PLUGIN + "' | cat > piped.wav",
                    Err),
              0)
        << Err;
    // Bytes 4 to 7 hold the size in the RIFF header. A pipe cannot be rewound to fill it in
    // afterwards, so it stays at its largest value.
    const std::string Bytes = ReadBytes("piped.wav");
    EXPECT_EQ(Bytes.substr(4, 4), std::string(4, '\xff')) << "sizes left open";
    const Audio Piped = ReadAudio("piped.wav");
    // Samples are compared and not bytes, as the header written to a pipe differs from that of a
    // file.
    EXPECT_EQ(Piped.Samples, Ref.Samples);
    ASSERT_EQ(Shell("$ZOTAMBREL render --model model.json in.wav - --format pcm16 -q --plugin '" +
                        PLUGIN + "' | cat > piped16.wav",
                    Err),
              0)
        << Err;
    ASSERT_EQ(Render("file16.wav", {"--format", "pcm16"}).iExitCode, 0);
    // Equal samples also show that the dither is the same on both ways out.
    EXPECT_EQ(ReadAudio("piped16.wav").Samples, ReadAudio("file16.wav").Samples);

    // A terminal gets no binary audio (script gives the program one).
    ASSERT_EQ(Shell("script -qec \"$ZOTAMBREL render --model model.json in.wav - --plugin '" +
                        PLUGIN + "'\" /dev/null > tty.txt",
                    Err),
              2);
    // On the terminal that script provides, standard output and standard error run together, so
    // the message lands in tty.txt and not in Err. The -e option makes script pass on the
    // program's exit code, the 2 checked above.
    EXPECT_NE(ReadBytes("tty.txt").find("zotambrel: error: standard output is a terminal"),
              std::string::npos)
        << ReadBytes("tty.txt");
}

TEST_F(FormatTest, WavThatCanPassFourGibibytesIsWrittenAsRf64)
{
    // Eight channels with an hour's tail cap can pass 4 GiB, so the header
    // is RF64's, which libsndfile turns back into plain WAV when the file
    // stays small, as it does here.
    WriteAudio("eight.wav", Impulse(8, RATE, 64));
    // 48000 frames * 3600 s * 8 channels * 4 bytes = 5.5e9 bytes, beyond the 4.29e9 that a 32-bit
    // size can hold. What counts is the longest possible output, not the one that results. There
    // is no -q, because the format is read from the report.
    const RunResult Long = Run({"render", "--model", Path("model.json"), Path("eight.wav"),
                                Path("long.wav"), "--max-tail", "3600", "--plugin", PLUGIN});
    ASSERT_EQ(Long.iExitCode, 0) << Long.Err;
    EXPECT_NE(Long.Err.find("(WAV, RF64 when beyond 4 GiB, 32-bit float)"), std::string::npos)
        << Long.Err;
    // The JUNK chunk keeps space in the header that the larger sizes would take if the file grew
    // beyond the limit.
    EXPECT_NE(ReadBytes("long.wav").find("JUNK"), std::string::npos) << "room for the RF64 sizes";
    const Audio Out = ReadAudio("long.wav");
    EXPECT_EQ(Out.iMajor, SF_FORMAT_WAVEX);
    // More frames than the input shows that the tail was rendered.
    EXPECT_GT(Out.Frames(), 64u);
    // The usual render keeps the plain header of the past.
    const RunResult Short = Run({"render", "--model", Path("model.json"), Path("eight.wav"),
                                 Path("short.wav"), "--plugin", PLUGIN});
    EXPECT_NE(Short.Err.find("(WAV, 32-bit float)"), std::string::npos) << Short.Err;
    // Equal samples mean that the tail ended by itself before either cap, so the cap changed the
    // header's form but not the audio.
    EXPECT_EQ(ReadAudio("short.wav").Samples, Out.Samples);
}
} // namespace
} // namespace e2e

namespace e2e
{
namespace
{
// The peak is taken over all channels together: 0.5 gives -6.02 dBFS, and silence gives minus
// infinity.
double PeakDbfs(const Audio& in_Audio)
{
    float fPeak = 0.0f;
    for (float x : in_Audio.Samples)
        fPeak = std::max(fPeak, std::fabs(x));
    return 20.0 * std::log10(fPeak);
}

TEST_F(FormatTest, LevelsAreReportedAndReachedOnRequest)
{
    // A second of noise bursts through the bell: long enough for R128's gates.
    Audio In;
    In.uChannels = 2;
    In.uSampleRate = RATE;
    // A small generator with a fixed start, so the noise is the same on every run and platform. It
    // advances in the silent stretches too.
    uint64_t uState = 3;
    for (size_t n = 0; n < RATE; ++n)
        for (unsigned c = 0; c < 2; ++c)
        {
            uState = uState * 6364136223846793005ull + 1442695040888963407ull;
            // The top 24 bits divided by 2^24 lie in 0 to 1, with 1 excluded, and fit a float
            // exactly; subtracting 0.5 centres them around zero.
            const float fNoise = static_cast<float>(uState >> 40) / 16777216.0f - 0.5f;
            // Four bursts of 200 frames, about 4 ms each, a quarter of a second apart.
            In.Samples.push_back(n % 12000 < 200 ? fNoise : 0.0f);
        }
    WriteAudio("bursts.wav", In);
    WriteText("bell.json", ReadFile(std::string(ZOTAMBREL_MODELS_DIR) + "/bell.json"));
    // Unlike Render this leaves out -q, because the levels are checked in the text on standard
    // error.
    auto Level = [&](const std::string& rOut, std::vector<std::string> Extra)
    {
        std::vector<std::string> Args = {
            "render",   "--model", Path("bell.json"), Path("bursts.wav"), Path(rOut),
            "--plugin", PLUGIN};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        return Run(Args);
    };
    const RunResult Plain = Level("plain.wav", {});
    ASSERT_EQ(Plain.iExitCode, 0) << Plain.Err;
    const Audio PlainOut = ReadAudio("plain.wav");
    char aLufs[64];
    // Measures the written file independently and formats it to one decimal like the report, so
    // the two texts must agree.
    snprintf(aLufs, sizeof(aLufs), "loudness: %.1f LUFS", IntegratedLufs(PlainOut));
    EXPECT_NE(Plain.Err.find(aLufs), std::string::npos) << aLufs << "\n" << Plain.Err;
    EXPECT_NE(Plain.Err.find("rms:      "), std::string::npos);

    for (const char* pTarget : {"-1", "-6.5"})
    {
        const RunResult Result = Level("norm.wav", {"--normalize=" + std::string(pTarget)});
        // The value is attached with = because --normalize also works without one, as the bare use
        // below shows.
        ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
        EXPECT_NEAR(PeakDbfs(ReadAudio("norm.wav")), std::atof(pTarget), 1e-3) << pTarget;
        EXPECT_NE(Result.Err.find("(--normalize to a " + std::string(pTarget) + " dBFS peak)"),
                  std::string::npos)
            << Result.Err;
    }
    ASSERT_EQ(Level("default.wav", {"--normalize", "-q"}).iExitCode, 0);
    // Without a value the target is -1 dBFS.
    EXPECT_NEAR(PeakDbfs(ReadAudio("default.wav")), -1.0, 1e-3);

    const RunResult Loud = Level("loud.flac", {"--loudness", "-20"});
    ASSERT_EQ(Loud.iExitCode, 0) << Loud.Err;
    // Measured on the FLAC, so the level has to hold after conversion to PCM as well.
    EXPECT_NEAR(IntegratedLufs(ReadAudio("loud.flac")), -20.0, 0.05);
    EXPECT_NE(Loud.Err.find("(--loudness -20 LUFS)"), std::string::npos) << Loud.Err;

    // The two options set different targets for one gain, so asking for both is refused as a wrong
    // command line.
    EXPECT_EQ(Level("x.wav", {"--normalize", "--loudness", "-20"}).iExitCode, 2);
    // The input lasts 300 / 48000 = 6 ms and --no-tail adds nothing, far less than the 0.4 s block
    // that R128 measures. This shows only while rendering, hence code 1.
    const RunResult Short = Render("short.wav", {"--loudness", "-20", "--no-tail"});
    EXPECT_EQ(Short.iExitCode, 1);
    EXPECT_NE(Short.Err.find("too short (under 0.4 s) or too quiet"), std::string::npos)
        << Short.Err;
    // Neither refusal may leave an output behind.
    EXPECT_EQ(Files().count("x.wav") + Files().count("short.wav"), 0u);
}
} // namespace
} // namespace e2e
