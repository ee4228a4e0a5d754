// Arguments that cannot work are refused before any file is read, by the
// option that is wrong: the input here does not even exist, so a check made
// late would name it instead.
#include "E2eSupport.h"

namespace e2e
{
namespace
{
class UpFrontChecksTest : public CE2eTest
{
};

TEST_F(UpFrontChecksTest, TheWrongOptionIsNamedBeforeTheInputIsRead)
{
    const std::string Missing = Path("missing.wav");
    const struct
    {
        std::vector<std::string> Args;
        const char* pCause;
    } Cases[] = {
        {{"analyze", Missing, "-o", Path("m.json"), "--exciter", Path("e.flac")},
         "--exciter " /* then the path */},
        {{"analyze", Missing, "-o", Path("m.json"), "--exciter", Path("e.flac")},
         "FLAC cannot hold the exciter's 32-bit float samples"},
        {{"analyze", Missing, "-o", Path("m.json"), "--exciter", Path("e.xyz")},
         "the extension names no audio format"},
        {{"analyze", Missing, "-o", Path("m.json"), "--report", Path("r.png"), "--report-size",
          "5x5"},
         "--report-size: '5x5' is not WxH"},
        {{"analyze", Missing, "-o", Path("m.json"), "--report", Path("r.gif")},
         "--report " /* then the path */},
        {{"analyze", Missing, "-o", Path("m.json"), "--report", "-"},
         "the report goes to a file only"},
        {{"plot", "spectrogram", Missing, "-o", Path("s.png"), "--size", "99999x1"},
         "--size: '99999x1' is not WxH"},
        {{"render", "-m", Path("missing.json"), Missing, Path("out.mp9")},
         "the extension names no audio format"},
    };
    for (const auto& rCase : Cases)
    {
        const RunResult Result = Run(rCase.Args);
        EXPECT_EQ(Result.iExitCode, 2) << rCase.pCause << "\n" << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pCause), std::string::npos) << Result.Err;
        EXPECT_EQ(Result.Err.find("missing"), std::string::npos) << Result.Err;
        EXPECT_TRUE(Files().empty()) << Result.Err;
    }
}
// Audio cannot be typed: a command that would read it from a terminal says
// so at once instead of waiting (script gives the program one).
TEST_F(UpFrontChecksTest, AudioIsNotReadFromATerminal)
{
    WriteText("one.json", OneModeModel(440, 2));
    for (const char* pCommand :
         {"render -m one.json - out.wav", "analyze - -o out.json", "plot spectrogram - -o out.png"})
    {
        std::string Err;
        Shell(std::string("script -qec \"$ZOTAMBREL ") + pCommand + "\" /dev/null > tty.txt", Err);
        EXPECT_NE(ReadBytes("tty.txt").find("standard input is a terminal"), std::string::npos)
            << pCommand << ": " << ReadBytes("tty.txt");
    }
}
} // namespace
} // namespace e2e
