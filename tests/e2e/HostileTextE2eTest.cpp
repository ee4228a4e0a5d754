// Text the program prints: what comes from a file reaches the terminal
// escaped, and output that cannot be written is a failure, not a success.
#include "E2eSupport.h"

#include <algorithm>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class HostileTextTest : public CE2eTest
{
};

// Sets the terminal's title and colour, then a C1 control (U+009B, CSI).
const std::string CONTROLS = "\\u001b]0;owned\\u0007\\u001b[31m\\u009b2J";

bool HasControls(const std::string& in_Text)
{
    for (size_t i = 0; i < in_Text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(in_Text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F ||
            (c == 0xC2 && i + 1 < in_Text.size() &&
             static_cast<unsigned char>(in_Text[i + 1]) < 0xA0))
            return true;
    }
    return false;
}

TEST_F(HostileTextTest, TextFromFilesIsPrintedEscaped)
{
    WriteText("described.json", "{\"description\": \"bell " + CONTROLS +
                                    "\", \"modes\": [{\"freq_hz\": 440, \"bw_hz\": 1}]}");
    WriteText("unknown-key.json", "{\"bell" + CONTROLS + "\": 1, \"modes\": []}");
    WriteText("unknown-value.json", "{\"values\": {\"x" + CONTROLS + "\": 1}, \"modes\": []}");
    WriteText("\x1b[31mnamed.json", "{\"modes\": [}");
    struct Case
    {
        std::vector<std::string> Args;
        int iExitCode;
    };
    const std::vector<Case> Cases = {
        {{"model", "show", Path("described.json")}, 0},
        {{"model", "show", Path("unknown-key.json")}, 1},
        {{"model", "show", Path("unknown-value.json")}, 1},
        {{"model", "show", Path("\x1b[31mnamed.json")}, 1},
        {{"render", "-m", Path("unknown-key.json"), Path("in.wav"), Path("out.wav"), "--plugin",
          PLUGIN},
         1},
    };
    for (const Case& rCase : Cases)
    {
        const RunResult Result = Run(rCase.Args);
        EXPECT_EQ(Result.iExitCode, rCase.iExitCode) << rCase.Args[2] << Result.Err;
        EXPECT_FALSE(HasControls(Result.Out)) << Result.Out;
        EXPECT_FALSE(HasControls(Result.Err)) << Result.Err;
    }
    const RunResult Shown = Run({"model", "show", Path("described.json")});
    EXPECT_NE(Shown.Out.find("description: bell \\x1b]0;owned\\x07\\x1b[31m\\xc2\\x9b2J"),
              std::string::npos)
        << Shown.Out;
}

TEST_F(HostileTextTest, OutputThatCannotBeWrittenFails)
{
    WriteText("one.json", OneModeModel(440, 1));
    for (const std::string& rCommand : std::vector<std::string>{
             "$ZOTAMBREL model show one.json", "$ZOTAMBREL info --plugin '" + PLUGIN + "'",
             "$ZOTAMBREL model convert one.json -", "$ZOTAMBREL --help"})
    {
        std::string Err;
        const int iExit = Shell(rCommand + " >/dev/full", Err);
        EXPECT_EQ(iExit, 1) << rCommand << "\n" << Err;
        EXPECT_NE(Err.find("standard output"), std::string::npos) << rCommand << "\n" << Err;
    }
}

TEST_F(HostileTextTest, OurOwnMessagesNeedNoEscapes)
{
    // A copy of the program away from its plug-in finds none; the message
    // is one line a reader can follow, not one with "\n" printed in it.
    std::string Err;
    const int iExit = Shell("cp \"$ZOTAMBREL\" moved && ./moved info", Err);
    EXPECT_EQ(iExit, 1) << Err;
    EXPECT_NE(Err.find("choose one with --plugin PATH"), std::string::npos) << Err;
    EXPECT_EQ(Err.find("\\n"), std::string::npos) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
}
} // namespace
} // namespace e2e
