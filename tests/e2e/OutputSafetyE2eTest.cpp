// What the renderer must never do to a user's files: replace one they
// protected, replace a link by a file, destroy its own input, or fail late.
#include "E2eSupport.h"

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e
{
namespace
{
// Checks what a run does to files that already exist, from permissions and links to the input
// itself, and what it leaves behind when it fails. SetUp lays down one input and two models,
// Render runs the program on them, and Mode inspects the result without following links. Most
// checks pair an exit code with the state of the folder, since a correct refusal that still
// damaged a file would be a failure.
const uint32_t RATE = 48000;
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class OutputSafetyTest : public CE2eTest
{
protected:
    // The demo test compares the folder with exactly these three names, so a file added here has
    // to be added there as well.
    void SetUp() override
    {
        CE2eTest::SetUp();
        WriteAudio("in.wav", Impulse(1, RATE, 64));
        WriteText("one.json", OneModeModel(800.0, 200.0));
        WriteText("ringing.json", OneModeModel(500.0, 0.0));
    }
    // in_Out is passed on as it stands, so callers wrap it in Path themselves; the model and input
    // are bare names that are wrapped here.
    RunResult Render(const std::string& in_Out, std::vector<std::string> in_Extra = {},
                     const std::string& in_Model = "one.json", const std::string& in_In = "in.wav")
    {
        std::vector<std::string> Args = {"render", "--model", Path(in_Model), Path(in_In),
                                         in_Out,   "-q",      "--plugin",     PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }
    // lstat describes a link itself, not its target, which is what lets the tests see that a link
    // survived. A missing file gives 0, which is neither a link nor any of the expected modes.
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
    // The mask drops the file type bits and keeps the permission bits, including setuid, setgid
    // and sticky.
    EXPECT_EQ(Mode("old.wav") & 07777, 0444u) << "a replaced file keeps its permissions";
}

TEST_F(OutputSafetyTest, ReplacedFileKeepsItsModeAndSymlinkStays)
{
    WriteText("target.wav", "old");
    chmod(Path("target.wav").c_str(), 0640);
    // The target is relative, so it resolves from the link's own folder, not from the directory
    // the program runs in.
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
    // The same file under three guises: its own path, a symbolic link, and a hard link, which has
    // no target to resolve and so cannot be recognised by comparing paths.
    for (const char* pOut : {"in.wav", "alias.wav", "hard.wav"})
    {
        // --force is given on purpose: it lifts write protection but must not lift this refusal.
        const RunResult Result = Render(Path(pOut), {"--force"});
        EXPECT_EQ(Result.iExitCode, 2) << pOut;
        EXPECT_NE(Result.Err.find("is the same file as the input"), std::string::npos)
            << Result.Err;
    }
    // The model file counts as an input too.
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

    // The name is 254 bytes, one below the usual limit of 255, so a temporary name made by
    // lengthening it would not fit.
    const std::string Long = std::string(250, 'n') + ".wav";
    ASSERT_EQ(Render(Path(Long)).iExitCode, 0);
    EXPECT_GT(ReadAudio(Long).Frames(), 0u);
}
// The demo's two outputs come together or not at all.
TEST_F(OutputSafetyTest, ADemoThatFailsLeavesNeitherOutput)
{
    // Each row breaks one output and leaves the other writable, so neither order of writing can
    // pass by luck.
    for (const auto& rOutputs : std::vector<std::pair<std::string, std::string>>{
             {"absent/d.wav", "saved.json"}, {"d.wav", "absent/saved.json"}})
    {
        const RunResult Result = Run({"demo", "-o", Path(rOutputs.first), "--save-model",
                                      Path(rOutputs.second), "-q", "--plugin", PLUGIN});
        EXPECT_EQ(Result.iExitCode, 1) << Result.Err;
        // Comparing the whole listing also catches temporary files left behind.
        EXPECT_EQ(Files(), (std::set<std::string>{"in.wav", "one.json", "ringing.json"}))
            << rOutputs.first;
    }
}
// Standard output has no name to tell the form by: the model goes there as
// JSON, never as a binary block.
TEST_F(OutputSafetyTest, AnalyzeWritesItsModelToStandardOutputAsJson)
{
    Audio Ring;
    Ring.uChannels = 1;
    Ring.uSampleRate = 8000;
    // Three seconds of a tone at 2765 rad/s, about 440 Hz, whose amplitude falls by a factor of e
    // each third of a second.
    for (size_t i = 0; i < 3 * 8000; ++i)
    {
        const double t = static_cast<double>(i) / 8000;
        Ring.Samples.push_back(static_cast<float>(0.5 * std::exp(-3 * t) * std::sin(2765 * t)));
    }
    WriteAudio("ring.wav", Ring);
    const RunResult Result =
        Run({"analyze", Path("ring.wav"), "-o", "-", "-q", "--plugin", PLUGIN});
    EXPECT_EQ(Result.iExitCode, 0) << Result.Err;
    // The brace must be the very first byte, so no message may precede the model on standard
    // output; empty output fails too.
    EXPECT_EQ(Result.Out.compare(0, 1, "{"), 0) << Result.Out.substr(0, 40);
    EXPECT_NE(Result.Out.find("\"modes\""), std::string::npos);
}
} // namespace
} // namespace e2e
