// model new and exciter: a struck object with no recording anywhere.
#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace e2e
{
namespace
{
// Follows a sound made from numbers alone: model new writes a model, exciter writes the strike,
// and render joins the two into audio. The results are held against the free-bar formula, expected
// frame counts and peaks, and the files left in the test folder. Exit code 2 stands for options
// that are wrong in themselves, 1 for a well-formed request that cannot be carried out. The last
// test replaces the generated model with a bundled one looked up by name.
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class ObjectsTest : public CE2eTest
{
};

// Takes the largest magnitude over the samples of all channels together, and gives 0 for empty
// audio. A NaN sample does not raise it, because the comparison inside std::max is then false.
float Peak(const Audio& in_Audio)
{
    float fPeak = 0.0f;
    for (float f : in_Audio.Samples)
        fPeak = std::max(fPeak, std::fabs(f));
    return fPeak;
}

TEST_F(ObjectsTest, StruckSteelBarFromNothingButNumbers)
{
    const RunResult New = Run(
        {"model", "new", "bar", "--material", "steel", "--length", "0.4", "-o", Path("bar.json")});
    ASSERT_EQ(New.iExitCode, 0) << New.Err;
    EXPECT_NE(ReadBytes("bar.json").find("\"description\": \"a free-free steel bar, 0.4 m long"),
              std::string::npos);
    ASSERT_EQ(Run({"exciter", "--mallet", "hard", "-o", Path("hit.wav")}).iExitCode, 0);
    const RunResult Render = Run({"render", "--plugin", PLUGIN, "-m", Path("bar.json"),
                                  Path("hit.wav"), "-o", Path("bar-hit.wav")});
    ASSERT_EQ(Render.iExitCode, 0) << Render.Err;
    const Audio Out = ReadAudio("bar-hit.wav");
    // One second at 48000 Hz, far longer than a mallet strike of a few milliseconds, so the length
    // has to come from the ringing tail.
    EXPECT_GT(Out.Frames(), size_t(48000)); // steel rings for seconds
    EXPECT_LT(Peak(Out), 1.0f);
    // The first mode, the longest ringing, is the textbook free bar's
    // f1 = pi h/sqrt(12) sqrt(E/rho) 3.0112^2 / (8 L^2), and the render rings
    // at it or at the second, 2.7565 times higher.
    const double dF1 = M_PI * 0.01 / std::sqrt(12.0) * std::sqrt(195e9 / 7700.0) * 3.0112 * 3.0112 /
                       (8 * 0.4 * 0.4);
    // With h = 0.01 m, E = 195e9 and rho = 7700 the formula gives about 323.3 Hz, and the second
    // mode lies near 891.2 Hz. Thickness is not passed on the command line, so this also pins the
    // default one and the constants used for steel.
    const std::string Json = ReadBytes("bar.json");
    // Finds the first frequency in the file, so the lowest mode has to be written first.
    const size_t uFirst = Json.find("\"freq_hz\": ");
    ASSERT_NE(uFirst, std::string::npos);
    // The 11 skips the searched text itself, quotes, colon and space included, and leaves strtod
    // at the number. The ratio may be off by 1e-4, about 0.03 Hz here.
    EXPECT_NEAR(std::strtod(Json.c_str() + uFirst + 11, nullptr) / dF1, 1.0, 1e-4);
    const double dPeak = PeakFrequency(Out.Samples, Out.uSampleRate);
    EXPECT_LT(std::min(std::fabs(dPeak - dF1), std::fabs(dPeak - 2.7565 * dF1)), 3.0) << dPeak;
}

TEST_F(ObjectsTest, ModelNewRefusesWhatItCannotBuild)
{
    struct Case
    {
        std::vector<std::string> Args;
        int iExit;
        const char* pMessage;
    };
    // The first four rows are contradictory or unknown options and exit with 2; the other three
    // parse but describe no usable object and exit with 1. The 323 in the last row is the
    // fundamental worked out in the steel bar test, so changing the default bar changes this
    // message too.
    const Case aCases[] = {
        {{"bar", "--radius", "0.01"}, 2, "a bar takes no --radius"},
        {{"plate", "--material", "cheese"}, 2, "--material cheese: unknown (known: steel"},
        {{"string", "--f1", "100", "--tension", "50"}, 2, "give one of them"},
        {{"membrane", "--clamped"}, 2, "--clamped is for a bar"},
        {{"string", "--radius", "0.005", "--f1", "20"}, 1, "too stiff"},
        {{"bar", "--alpha", "0", "--beta", "0"}, 1, "never decay"},
        {{"bar", "--fmax", "100"}, 1, "has no mode up to --fmax 100 Hz: its lowest lies at 323"},
    };
    for (const Case& rCase : aCases)
    {
        std::vector<std::string> Args = {"model", "new"};
        Args.insert(Args.end(), rCase.Args.begin(), rCase.Args.end());
        Args.insert(Args.end(), {"-o", Path("m.json")});
        const RunResult Result = Run(Args);
        EXPECT_EQ(Result.iExitCode, rCase.iExit) << rCase.pMessage;
        EXPECT_NE(Result.Err.find(rCase.pMessage), std::string::npos) << Result.Err;
        // A refusal must come without leaving a file, not even an empty one.
        EXPECT_EQ(Files().count("m.json"), 0u) << rCase.pMessage;
    }
    // A raw block could hold a model of no modes; it is refused all the same.
    EXPECT_EQ(Run({"model", "new", "bar", "--f1", "30000", "-o", Path("m.raw")}).iExitCode, 1);
    EXPECT_EQ(Files().count("m.raw"), 0u);
}

TEST_F(ObjectsTest, ExciterWritesTheStrikeAskedFor)
{
    struct Case
    {
        std::vector<std::string> Args;
        uint32_t uRate;
        size_t uFrames;
        float fPeak;
    };
    // Frames are duration times rate, rounded up: a mallet of 2 ms at 44100 Hz is 88.2, hence 89,
    // and 30 ms of noise at 48000 Hz is 1440. With both, the 50 ms burst outlasts the strike and
    // sets the length at 2400, and the mix still peaks at 1.0. Velocity scales the peak directly.
    const Case aCases[] = {
        {{"--mallet", "soft"}, 48000, 240, 1.0f},
        {{"--mallet", "2", "--rate", "44100", "--velocity", "0.5"}, 44100, 89, 0.5f},
        {{"--noise", "30"}, 48000, 1440, 1.0f},                     // the burst alone
        {{"--mallet", "hard", "--noise", "50"}, 48000, 2400, 1.0f}, // both
    };
    for (const Case& rCase : aCases)
    {
        std::vector<std::string> Args = {"exciter", "-o", Path("x.wav")};
        Args.insert(Args.end(), rCase.Args.begin(), rCase.Args.end());
        ASSERT_EQ(Run(Args).iExitCode, 0);
        const Audio X = ReadAudio("x.wav");
        EXPECT_EQ(X.uSampleRate, rCase.uRate);
        EXPECT_EQ(X.uChannels, 1u);
        EXPECT_EQ(X.Frames(), rCase.uFrames);
        EXPECT_NEAR(Peak(X), rCase.fPeak, 1e-6f);
    }
    for (const char* pBad : {"60", "felt", "0"})
    {
        EXPECT_EQ(Run({"exciter", "--mallet", pBad, "-o", Path("bad.wav")}).iExitCode, 2) << pBad;
    }
    // Without a mallet and without --noise there is no strike to write, which counts as a usage
    // error.
    EXPECT_EQ(Run({"exciter", "--mallet", "none", "-o", Path("bad.wav")}).iExitCode, 2);
    EXPECT_EQ(Files().count("bad.wav"), 0u);
}
TEST_F(ObjectsTest, BundledModelsAreFoundByName)
{
    const RunResult List = Run({"model", "list"});
    ASSERT_EQ(List.iExitCode, 0) << List.Err;
    // The trailing space makes each name match as a whole word, so a longer name that merely
    // starts the same does not pass.
    for (const char* pName : {"bell ", "marimba ", "steel-bar ", "wood-bar ", "drum-head ",
                              "glass-plate ", "steel-string "})
        EXPECT_NE(List.Out.find(pName), std::string::npos) << pName << List.Out;
    EXPECT_EQ(List.Out.find("unreadable"), std::string::npos) << List.Out;
    EXPECT_NE(List.Out.find("a free-free steel bar"), std::string::npos) << List.Out;

    ASSERT_EQ(Run({"exciter", "-o", Path("hit.wav")}).iExitCode, 0);
    const RunResult ByName = Run({"render", "--plugin", PLUGIN, "-m", "marimba", Path("hit.wav"),
                                  "-o", Path("a.wav"), "-q"});
    ASSERT_EQ(ByName.iExitCode, 0) << ByName.Err;
    ASSERT_EQ(Run({"render", "--plugin", PLUGIN, "-m",
                   std::string(ZOTAMBREL_MODELS_DIR) + "/marimba.json", Path("hit.wav"), "-o",
                   Path("b.wav"), "-q"})
                  .iExitCode,
              0);
    // The name and the full path must lead to the same model, and two runs on the same input must
    // agree to the byte.
    EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
    // A name that is neither a file nor bundled is still named in the error.
    const RunResult Unknown =
        Run({"render", "--plugin", PLUGIN, "-m", "kazoo", Path("hit.wav"), "-o", Path("c.wav")});
    EXPECT_EQ(Unknown.iExitCode, 1);
    EXPECT_NE(Unknown.Err.find("kazoo"), std::string::npos) << Unknown.Err;
}
} // namespace
} // namespace e2e
