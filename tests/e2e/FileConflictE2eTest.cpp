// One file under two names among a command's inputs and outputs: every
// command refuses before any work and leaves every file as it was.
#include "E2eSupport.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

// The folder holds the same few files under many names, through hard links, symbolic links and a
// linked folder, so that each case can reach one file in two ways.
class FileConflictTest : public CE2eTest
{
protected:
    void SetUp() override
    {
        // The base class creates the folder that the paths below are built from.
        CE2eTest::SetUp();
        ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
        WriteAudio("in.wav", Impulse(1, 48000, 4800));
        WriteText("one.json", OneModeModel(800.0, 200.0));
        WriteText("out/old.wav", "an older output");
        // A hard link needs an existing file, so old.wav is written first. Both names then lead to
        // one inode, which no comparison of paths can reveal.
        ASSERT_EQ(link(Path("out/old.wav").c_str(), Path("out/hard.wav").c_str()), 0);
        // A symbolic link's target is read from the folder that holds the link, so old.wav here
        // means out/old.wav.
        ASSERT_EQ(symlink("old.wav", Path("out/link.wav").c_str()), 0);
        // Points to out/new.wav, which is never created, so the conflict has to be found before
        // either file exists.
        ASSERT_EQ(symlink("new.wav", Path("out/dangling.wav").c_str()), 0);
        ASSERT_EQ(symlink("out", Path("folder").c_str()), 0);
        ASSERT_EQ(link(Path("in.wav").c_str(), Path("in-hard.wav").c_str()), 0);
    }

    std::map<std::string, std::string> Contents() const
    {
        std::map<std::string, std::string> Files;
        // The bytes of these three files also cover their hard links, since writing through any
        // name of a file changes them all.
        for (const char* pName : {"in.wav", "one.json", "out/old.wav"})
            Files[pName] = ReadBytes(pName);
        Files["names in out/"] = std::to_string(Count("out"));
        return Files;
    }

    size_t Count(const std::string& in_Folder) const
    {
        size_t uCount = 0;
        for (const std::string& rName : Files())
            uCount += rName.rfind(in_Folder + "/", 0) == 0 ? 1 : 0;
        return uCount;
    }
};

// One command line that must be refused, with a description that is printed when the case fails.
struct ConflictCase
{
    const char* pWhat;
    std::vector<std::string> Args; // "@" is replaced by the test's folder
    const char* pStdin = nullptr;  // file in the folder for standard input
};

TEST_F(FileConflictTest, OneFileUnderTwoNamesIsRefusedBeforeAnyWork)
{
    // An output that does not exist yet has no inode to compare, so the cases with ./, .. and the
    // linked folder can be told only by resolving the path. For files that exist, the hard links
    // show the opposite: the paths differ fully and only the inode gives them away.
    const std::vector<ConflictCase> Cases = {
        {"outputs that do not exist yet, one through ./",
         {"analyze", "@/in.wav", "-o", "@/out/x.wav", "--exciter", "@/out/./x.wav"}},
        {"through ..",
         {"analyze", "@/in.wav", "-o", "@/out/x.wav", "--exciter", "@/out/../out/x.wav"}},
        {"through a symlinked folder",
         {"analyze", "@/in.wav", "-o", "@/out/x.png", "--report", "@/folder/x.png"}},
        {"a dangling symlink and its target",
         {"analyze", "@/in.wav", "-o", "@/out/new.wav", "--exciter", "@/out/dangling.wav"}},
        {"a hard link to an existing output",
         {"analyze", "@/in.wav", "-o", "@/out/old.wav", "--exciter", "@/out/hard.wav"}},
        {"a symlink to an existing output",
         {"analyze", "@/in.wav", "-o", "@/out/link.wav", "--exciter", "@/folder/old.wav"}},
        {"the analysed recording as the model", {"analyze", "@/in.wav", "-o", "@/in-hard.wav"}},
        {"the plug-in as the output",
         {"analyze", "@/in.wav", "-o", "@/out/m.json", "--exciter", "@/out/old.wav", "--plugin",
          "@/out/hard.wav"}},
        {"the demo's audio and its saved model",
         {"demo", "-o", "@/out/d.wav", "--save-model", "@/folder/d.wav"}},
        {"render's output as its input by a hard link",
         {"render", "-m", "@/one.json", "@/in.wav", "@/in-hard.wav", "--force"}},
        {"render's standard input redirected from its output",
         {"render", "-m", "@/one.json", "-", "@/in.wav"},
         "in.wav"},
        {"model convert in place", {"model", "convert", "@/one.json", "@/out/../one.json"}},
        {"a spectrogram over its model",
         {"plot", "spectrogram", "@/in.wav", "--model", "@/one.json", "-o", "@/one.json",
          "--format", "png"}},
        {"two inputs from standard input",
         {"plot", "spectrogram", "-", "-", "-o", "@/out/s.png"},
         "in.wav"},
    };
    for (const ConflictCase& rCase : Cases)
    {
        const std::map<std::string, std::string> Before = Contents();
        std::vector<std::string> Args;
        // Only a leading @ is replaced: "@/out/x.wav" becomes the test's folder followed by
        // "/out/x.wav". A lone "-" passes as it is and keeps its meaning of a standard stream.
        for (std::string Arg : rCase.Args)
            Args.push_back(Arg[0] == '@' ? m_Dir + Arg.substr(1) : Arg);
        // plot and model run without -q and --plugin, which the other commands get here.
        if (Args[0] != "plot" && Args[0] != "model")
            Args.push_back("-q");
        // A case that brings its own --plugin keeps it; a second one could hide the conflict that
        // the case is about.
        if (Args[0] != "plot" && Args[0] != "model" &&
            std::find(Args.begin(), Args.end(), "--plugin") == Args.end())
            Args.insert(Args.end(), {"--plugin", PLUGIN});
        // The file for standard input is opened by Run and does not appear among the arguments, so
        // the program can recognise it only by its open descriptor.
        const RunResult Result = Run(Args, rCase.pStdin ? Path(rCase.pStdin) : "");
        EXPECT_EQ(Result.iExitCode, 2) << rCase.pWhat << "\n" << Result.Err;
        // Either wording is accepted, as the cases cover both files and the standard streams.
        EXPECT_TRUE(Result.Err.find("same file") != std::string::npos ||
                    Result.Err.find("standard input") != std::string::npos)
            << rCase.pWhat << "\n"
            << Result.Err;
        EXPECT_EQ(Contents(), Before) << rCase.pWhat;
    }
}

TEST_F(FileConflictTest, DistinctFilesAndRepeatedDevicesPass)
{
    // A folder reached two ways holds two different files; /dev/null may
    // take every output.
    const RunResult Distinct = Run({"demo", "-o", Path("out/d.wav"), "--save-model",
                                    Path("folder/d.json"), "-q", "--plugin", PLUGIN});
    // The counterpart of the refused demo case above: the same two folder names, but d.wav and
    // d.json are different files.
    EXPECT_EQ(Distinct.iExitCode, 0) << Distinct.Err;
    // The same path twice would be a conflict for a regular file; a device loses nothing when two
    // outputs go to it.
    const RunResult Devices =
        Run({"demo", "-o", "/dev/null", "--save-model", "/dev/null", "-q", "--plugin", PLUGIN});
    EXPECT_EQ(Devices.iExitCode, 0) << Devices.Err;
}
} // namespace
} // namespace e2e
