// render --variations: one file per seed from a pattern, at one loudness,
// with a manifest of what was written.
#include "E2eSupport.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
const uint32_t RATE = 48000;

// The fixture gives every test the same two files, bell.json and in.wav, so a test that compares
// the whole file set has to count them in.
class VariationsTest : public CE2eTest
{
protected:
    void SetUp() override
    {
        CE2eTest::SetUp();
        WriteText("bell.json", ReadFile(std::string(ZOTAMBREL_MODELS_DIR) + "/bell.json"));
        WriteAudio("in.wav", Impulse(1, RATE, 2400));
    }

    // Model and input are fixed here and the caller's options go after them. A test that needs
    // another model or input has to build its own argument list.
    RunResult Render(std::vector<std::string> in_Extra)
    {
        std::vector<std::string> Args = {"render", "--plugin",        PLUGIN,
                                         "-m",     Path("bell.json"), Path("in.wav")};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
};

TEST_F(VariationsTest, EachVariationIsTheRenderOfItsSeed)
{
    const RunResult Many = Render({"-o", Path("v-%02d.wav"), "--variations", "3", "--seed", "5",
                                   "--manifest", Path("v.csv")});
    ASSERT_EQ(Many.iExitCode, 0) << Many.Err;
    // The set is compared whole, so a leftover temporary file fails the test just as a missing
    // output does.
    EXPECT_EQ(Files(), (std::set<std::string>{"bell.json", "in.wav", "v-01.wav", "v-02.wav",
                                              "v-03.wav", "v.csv"}));
    // File numbers start at 1 while seeds start at --seed: i = 0 pairs v-01.wav with seed 5, i = 2
    // pairs v-03.wav with seed 7.
    for (int i = 0; i < 3; ++i)
    {
        const std::string Name = "v-0" + std::to_string(i + 1) + ".wav";
        // one.wav is overwritten on each pass. Stopping on a failed render keeps the comparison
        // below from reading the previous seed's file.
        ASSERT_EQ(Render({"-o", Path("one.wav"), "--seed", std::to_string(5 + i), "-q"}).iExitCode,
                  0);
        EXPECT_EQ(ReadBytes(Name), ReadBytes("one.wav")) << Name;
        EXPECT_NE(Many.Err.find(Name + ": seed " + std::to_string(5 + i) + ", peak"),
                  std::string::npos)
            << Many.Err;
    }
    // Without this, the loop above would also pass if the seed had no effect at all.
    EXPECT_NE(ReadBytes("v-01.wav"), ReadBytes("v-02.wav"));
    const std::string Csv = ReadBytes("v.csv");
    EXPECT_EQ(Csv.substr(0, Csv.find('\n')), "file,seed,peak_dbfs,loudness_lufs,tail_s");
    // The row holds the path as given to -o, then seed 5 + 2 = 7. The comma after the 7 keeps a
    // seed such as 70 from matching.
    EXPECT_NE(Csv.find(Path("v-03.wav") + ",7,"), std::string::npos) << Csv;
    // Quiet, the loudness is still measured for the manifest.
    ASSERT_EQ(Render({"-o", Path("v-%02d.wav"), "--variations", "3", "--seed", "5", "--manifest",
                      Path("quiet.csv"), "-q"})
                  .iExitCode,
              0);
    // Whole manifests can be compared only because the quiet run repeats the same pattern and
    // seeds, as the rows contain both.
    EXPECT_EQ(ReadBytes("quiet.csv"), Csv);
}

TEST_F(VariationsTest, LoudnessIsTheTargetOrTheFirstOnes)
{
    ASSERT_EQ(
        Render({"-o", Path("a-%d.wav"), "--variations", "4", "--loudness", "-20", "-q"}).iExitCode,
        0);
    // The two random settings spread the loudness so that matching has something to correct. The
    // raw run below repeats them, also without --seed, so its files are the unmatched
    // counterparts.
    ASSERT_EQ(Render({"-o", Path("m-%d.wav"), "--variations", "4", "--match-loudness", "-q",
                      "--set", "bw_random=400", "--set", "mag_random=6"})
                  .iExitCode,
              0);
    ASSERT_EQ(Render({"-o", Path("raw-%d.wav"), "--variations", "4", "-q", "--set", "bw_random=400",
                      "--set", "mag_random=6"})
                  .iExitCode,
              0);
    const double dFirst = IntegratedLufs(ReadAudio("m-1.wav"));
    // Both start beyond the expected loudness range, on the wrong side, so the first measured file
    // replaces them.
    double dRawLow = 200, dRawHigh = -200;
    for (int i = 1; i <= 4; ++i)
    {
        const std::string N = std::to_string(i);
        EXPECT_NEAR(IntegratedLufs(ReadAudio("a-" + N + ".wav")), -20.0, 0.5) << N;
        EXPECT_NEAR(IntegratedLufs(ReadAudio("m-" + N + ".wav")), dFirst, 0.5) << N;
        const double dRaw = IntegratedLufs(ReadAudio("raw-" + N + ".wav"));
        dRawLow = std::fmin(dRawLow, dRaw);
        dRawHigh = std::fmax(dRawHigh, dRaw);
    }
    // Without matching they differ by more than the tolerance.
    EXPECT_GT(dRawHigh - dRawLow, 1.0);
    // Matching must leave the first file's level alone, hence a far tighter tolerance than the 0.5
    // allowed to the others.
    EXPECT_NEAR(IntegratedLufs(ReadAudio("raw-1.wav")), dFirst, 1e-9);
}

TEST_F(VariationsTest, PatternsAndRefusals)
{
    struct Named
    {
        const char* pPattern;
        const char* pFirst;
    };
    // %% gives one percent sign and %3d pads 1 to "  1". A pattern without a number is accepted
    // here because only one file is written.
    for (const Named& rCase : {Named{"x%d.wav", "x1.wav"}, Named{"100%%-%3d.wav", "100%-  1.wav"},
                               Named{"plain.wav", "plain.wav"}})
    {
        ASSERT_EQ(Render({"-o", Path(rCase.pPattern), "--variations", "1", "-q"}).iExitCode, 0)
            << rCase.pPattern;
        EXPECT_EQ(Files().count(rCase.pFirst), 1u) << rCase.pPattern;
    }
    // A name with a comma or a quote stays one field of the manifest.
    ASSERT_EQ(Render({"-o", Path("a,\"b\"-%d.wav"), "--variations", "1", "-q", "--manifest",
                      Path("m.csv")})
                  .iExitCode,
              0);
    // The match must begin exactly where the header ends, at offset 40, so the quoted row comes
    // directly after it. Quotes inside the field are doubled, and the seed without --seed is 1.
    EXPECT_EQ(ReadBytes("m.csv").find("\n\"" + Path("a,\"\"b\"\"-1.wav") + "\",1,"),
              std::string("file,seed,peak_dbfs,loudness_lufs,tail_s").size())
        << ReadBytes("m.csv");
    const std::set<std::string> Before = Files();
    WriteAudio("in-02.wav", Impulse(1, RATE, 10));
    // Each row must keep its output pattern at index 1, because the loop below reads it there.
    const std::vector<std::vector<std::string>> aBad = {
        {"-o", Path("same.wav"), "--variations", "2"},    // no number
        {"-o", Path("v-%s.wav"), "--variations", "2"},    // not a number
        {"-o", Path("v-%d-%d.wav"), "--variations", "2"}, // two numbers
        {"-o", Path("v-%d.wav"), "--variations", "2", "--match-loudness", "--loudness", "-20"},
        {"-o", Path("v.wav"), "--manifest", Path("v.csv")}, // no variations
        {"-o", Path("in-%02d.wav"), "--variations", "3"},   // the second is an input
        {"-o", Path("v-%d.wav"), "--variations", "2", "--manifest", Path("v-1.wav")},
    };
    for (const std::vector<std::string>& rArgs : aBad)
    {
        std::vector<std::string> Args = rArgs;
        if (rArgs[1] == Path("in-%02d.wav"))
        {
            // The input is the pattern's second file.
            Args = {"render", "--plugin", PLUGIN, "-m", Path("bell.json"), Path("in-02.wav")};
            Args.insert(Args.end(), rArgs.begin(), rArgs.end());
            EXPECT_EQ(Run(Args).iExitCode, 2);
        }
        else
            EXPECT_EQ(Render(Args).iExitCode, 2) << rArgs[1];
    }
    std::set<std::string> After = Before;
    After.insert("in-02.wav");
    // One check covers all the refusals: none may leave an output or manifest behind, not even
    // in-01.wav, which comes before the clashing in-02.wav.
    EXPECT_EQ(Files(), After);
}
TEST_F(VariationsTest, InterruptLeavesNoneOfTheFilesBeingWritten)
{
    WriteText("ringing.json", OneModeModel(500.0, 0.0001));
    // Taken after ringing.json is written, so that the model belongs to the expected set.
    const std::set<std::string> Before = Files();
    // Four renders of an hour's tail, written at once on four threads.
    const pid_t iChild = Start({"render", "--plugin", PLUGIN, "-m", Path("ringing.json"),
                                Path("in.wav"), "-o", Path("r-%d.wav"), "--variations", "4",
                                "--threads", "4", "--max-tail", "3600", "-q"});
    ASSERT_GT(iChild, 0);
    size_t uWriting = 0;
    // Waits at most about 10 seconds (1000 polls of 10 ms) and stops as soon as four temporary
    // files exist together.
    for (int i = 0; i < 1000 && uWriting < 4; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each poll counts afresh; otherwise one file seen in four polls would pass for four.
        uWriting = 0;
        for (const std::string& rName : Files())
            uWriting += rName.find(".tmp-") != std::string::npos ? 1 : 0;
    }
    // This does not stop the test on failure, so the child is still interrupted below and not left
    // running.
    EXPECT_EQ(uWriting, 4u);
    EXPECT_TRUE(EndedBySignal(iChild, SIGINT));
    EXPECT_EQ(Files(), Before);
}
} // namespace
} // namespace e2e
