// batch: a bank of renders from a CSV file, skipped where up to date, split
// into shares that a scheduler (GNU parallel here) runs side by side.
#include "E2eSupport.h"

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace e2e
{
namespace
{
// PLUGIN is the plug-in the build names, handed to the runs that render. RATE is the rate of
// in.wav and also the rate the tests expect from rows that name no input.
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
const uint32_t RATE = 48000;

// WriteBank lays out the folder, Batch runs it, Touch moves file times and Outputs lists what was
// made. Names are relative to the test's own folder, so two banks side by side in one test stay
// apart.
class BatchTest : public CE2eTest
{
protected:
    // Two models and an input in folder in_Folder, and a bank of five rows
    // whose paths are taken from the bank's folder.
    void WriteBank(const std::string& in_Folder)
    {
        // Parent before child, since mkdir makes one level at a time. WriteText reports no error
        // when the folder is missing, so a wrong order here would show up only later, as a bank
        // that cannot be read.
        mkdir(Path(in_Folder).c_str(), 0755);
        mkdir(Path(in_Folder + "/out").c_str(), 0755);
        // The tests rely on freq_random being above zero: AnEditedBankIsRenderedAgain changes only
        // a seed and expects other bytes.
        WriteText(in_Folder + "/low.json", OneModeModel(220.0, 3.0, "\"freq_random\": 20"));
        WriteText(in_Folder + "/high.json", OneModeModel(1760.0, 8.0, "\"bw_random\": 30"));
        WriteAudio(in_Folder + "/in.wav", Impulse(1, RATE, 100));
        // The rows cover an empty input, an empty seed, an empty last field and a quoted name
        // holding a comma. Three rows use low.json, two high.json and three in.wav. The counts in
        // the tests below depend on this, so a changed row means changed counts.
        WriteText(in_Folder + "/jobs.csv", "model,input,output,seed,freq_stretch\n"
                                           "low.json,,out/low-1.wav,1,\n"
                                           "low.json,in.wav,out/low-2.wav,2,-12st\n"
                                           "high.json,in.wav,out/high-1.wav,,\n"
                                           "high.json,,\"out/high, 2.wav\",9,50\n"
                                           "low.json,in.wav,out/low-3.wav,3,1oct\n");
    }

    // in_Extra goes last, so a test can add options such as --split without repeating the plug-in.
    RunResult Batch(const std::string& in_Jobs, std::vector<std::string> in_Extra = {})
    {
        std::vector<std::string> Args = {"batch", Path(in_Jobs), "--plugin", PLUGIN};
        Args.insert(Args.end(), in_Extra.begin(), in_Extra.end());
        return Run(Args);
    }

    // Gives an empty set when the folder cannot be opened. Comparing two such sets would succeed,
    // so callers also check a size or exact names.
    std::set<std::string> Outputs(const std::string& in_Folder)
    {
        std::set<std::string> Names;
        if (DIR* pDir = opendir(Path(in_Folder + "/out").c_str()))
        {
            while (dirent* pEntry = readdir(pDir))
                if (pEntry->d_name[0] != '.')
                    Names.insert(pEntry->d_name);
            closedir(pDir);
        }
        return Names;
    }

    // Sets a file's time of change to now, or in_iAgo seconds before.
    void Touch(const std::string& in_Name, int in_iAgo = 0)
    {
        // Entry 0 is the access time, entry 1 the time of change. UTIME_NOW sits in the
        // nanoseconds field and makes the kernel ignore the seconds.
        struct timespec aTimes[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        if (in_iAgo > 0)
        {
            // Overwrites both fields, so UTIME_NOW gives way to real nanoseconds before the
            // seconds are set back. File times follow the wall clock, hence CLOCK_REALTIME.
            clock_gettime(CLOCK_REALTIME, &aTimes[1]);
            aTimes[1].tv_sec -= in_iAgo;
        }
        ASSERT_EQ(utimensat(AT_FDCWD, Path(in_Name).c_str(), aTimes, 0), 0) << in_Name;
    }
};

TEST_F(BatchTest, EachRowRendersAsRenderWould)
{
    WriteBank("bank");
    const RunResult Result = Batch("bank/jobs.csv");
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("batch: 5 rows: 5 rendered, 0 up to date, 0 failed"),
              std::string::npos)
        << Result.Err;
    // An empty input is the exciter's default strike; an empty seed is 1.
    ASSERT_EQ(Run({"exciter", "-o", Path("strike.wav")}).iExitCode, 0);
    // A bank output and the arguments of the single render that must give the same bytes.
    struct Same
    {
        const char* pOutput;
        std::vector<std::string> Render;
    };
    // The bank writes the stretch as -12st and the single render as -100: an octave down either
    // way, so both spellings must lead to the same audio.
    const Same aRows[] = {
        {"low-1.wav", {"-m", "bank/low.json", "strike.wav", "--seed", "1"}},
        {"low-2.wav",
         {"-m", "bank/low.json", "bank/in.wav", "--seed", "2", "--set", "freq_stretch=-100"}},
        {"high-1.wav", {"-m", "bank/high.json", "bank/in.wav"}},
        {"high, 2.wav",
         {"-m", "bank/high.json", "strike.wav", "--seed", "9", "--set", "freq_stretch=50"}},
    };
    for (const Same& rRow : aRows)
    {
        std::vector<std::string> Args = {"render", "--plugin", PLUGIN, "-q", "-o", Path("one.wav")};
        // An argument with a dot is taken for a file name and gets the test's folder in front;
        // options, seeds and freq_stretch=-100 have none and pass unchanged. A fractional value
        // such as 0.5 would be mistaken for a file here.
        for (const std::string& rArg : rRow.Render)
            Args.push_back(rArg.find('.') != std::string::npos ? Path(rArg) : rArg);
        ASSERT_EQ(Run(Args).iExitCode, 0) << rRow.pOutput;
        // Whole files are compared, header included. one.wav is reused by the next row, so the
        // comparison has to come before the next render.
        EXPECT_EQ(ReadBytes(std::string("bank/out/") + rRow.pOutput), ReadBytes("one.wav"))
            << rRow.pOutput;
    }
}

TEST_F(BatchTest, ABareNameThatIsNoFileIsABundledModel)
{
    // The test folder holds no file called marimba, so the name can only be resolved among the
    // bundled models.
    WriteText("jobs.csv", "model,output\nmarimba,m.wav\n");
    const RunResult Result = Batch("jobs.csv", {"-q"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    // ReadAudio leaves the rate at 0 when the file cannot be opened, so this also proves that the
    // output exists.
    EXPECT_EQ(ReadAudio("m.wav").uSampleRate, RATE);
}

TEST_F(BatchTest, RendersOnlyWhatIsOlderThanItsModelOrInput)
{
    WriteBank("bank");
    // Puts the sources 100 s back so that the first run's outputs are clearly newer. Without it
    // the result could hang on how finely the file system keeps time.
    for (const char* pName : {"bank/low.json", "bank/high.json", "bank/in.wav"})
        Touch(pName, 100);
    ASSERT_EQ(Batch("bank/jobs.csv").iExitCode, 0);
    // From here each step builds on the file times the previous run left behind, so the order
    // matters. These runs go without -q because the counts are read from standard error.
    const RunResult Again = Batch("bank/jobs.csv");
    EXPECT_NE(Again.Err.find("0 rendered, 5 up to date"), std::string::npos) << Again.Err;
    // A model changed after its outputs: its two rows render again.
    Touch("bank/high.json");
    const RunResult Model = Batch("bank/jobs.csv");
    EXPECT_NE(Model.Err.find("2 rendered, 3 up to date"), std::string::npos) << Model.Err;
    // A changed input: its three.
    Touch("bank/in.wav");
    const RunResult Input = Batch("bank/jobs.csv");
    EXPECT_NE(Input.Err.find("3 rendered, 2 up to date"), std::string::npos) << Input.Err;
    // With --rebuild all five rows render although the run just before left them up to date.
    EXPECT_NE(Batch("bank/jobs.csv", {"--rebuild"}).Err.find("5 rendered"), std::string::npos);
}

TEST_F(BatchTest, AnEditedBankIsRenderedAgain)
{
    WriteBank("bank");
    // The bank itself is set back as well, so that rewriting it below gives it a time clearly
    // later than the outputs.
    for (const char* pName : {"bank/low.json", "bank/high.json", "bank/in.wav", "bank/jobs.csv"})
        Touch(pName, 100);
    ASSERT_EQ(Batch("bank/jobs.csv", {"-q"}).iExitCode, 0);
    const std::string Before = ReadBytes("bank/out/low-2.wav");
    // Another seed in one row: its output no longer holds what the row asks.
    WriteText("bank/jobs.csv", "model,input,output,seed,freq_stretch\n"
                               "low.json,,out/low-1.wav,1,\n"
                               "low.json,in.wav,out/low-2.wav,5,-12st\n");
    const RunResult Edited = Batch("bank/jobs.csv");
    ASSERT_EQ(Edited.iExitCode, 0) << Edited.Err;
    // Both remaining rows must render, even low-1.wav, whose line did not change: an edit anywhere
    // in the bank makes the outputs of its rows out of date.
    EXPECT_NE(Edited.Err.find("2 rendered, 0 up to date"), std::string::npos) << Edited.Err;
    EXPECT_NE(ReadBytes("bank/out/low-2.wav"), Before);
}

TEST_F(BatchTest, ABankSavedWithAByteOrderMarkReads)
{
    WriteText("model.json", OneModeModel(440.0, 5.0));
    // The mark must not become part of the first column's name, nor the carriage return part of
    // the last field, or neither model nor a.wav would be found. The escape \xBF ends where it
    // should only because the m after it is no hexadecimal digit.
    WriteText("jobs.csv", "\xEF\xBB\xBFmodel,output\r\nmodel.json,a.wav\r\n");
    const RunResult Result = Batch("jobs.csv", {"-q"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_EQ(ReadAudio("a.wav").uSampleRate, RATE);
}

TEST_F(BatchTest, SharesRunThroughGnuParallelAddUpToOneRun)
{
    WriteBank("one");
    WriteBank("two");
    ASSERT_EQ(Batch("one/jobs.csv", {"-q"}).iExitCode, 0);
    // Share 1 of 2 is every second row from the first.
    ASSERT_EQ(Batch("two/jobs.csv", {"--split", "1/2", "-q"}).iExitCode, 0);
    EXPECT_EQ(Outputs("two"), (std::set<std::string>{"low-1.wav", "high-1.wav", "low-3.wav"}));
    std::string Err;
    // The outer shell expands $ZOTAMBREL before parallel starts, which is needed because Shell
    // sets it without exporting it. parallel then puts 1 and 2 in place of {}. Share 1 has already
    // rendered above, so --rebuild makes both shares do their full work, and the first failing
    // share ends the command with a nonzero code.
    ASSERT_EQ(
        Shell(
            "parallel --will-cite --halt now,fail=1 \"$ZOTAMBREL\" batch two/jobs.csv --plugin '" +
                PLUGIN + "' --rebuild -q --split {}/2 ::: 1 2",
            Err),
        0)
        << Err;
    const std::set<std::string> All = Outputs("one");
    // Guards the comparison below: two empty folders would be equal too.
    ASSERT_EQ(All.size(), 5u);
    EXPECT_EQ(Outputs("two"), All);
    for (const std::string& rName : All)
        EXPECT_EQ(ReadBytes("two/out/" + rName), ReadBytes("one/out/" + rName)) << rName;
}

TEST_F(BatchTest, RefusesABankItCannotRender)
{
    WriteBank("bank");
    WriteText("model.json", OneModeModel(440.0, 5.0));
    struct Case
    {
        const char* pCsv;
        int iExit;
        const char* pMessage;
    };
    const Case aCases[] = {
        {"model,output,pitch\nmodel.json,a.wav,3\n", 1, "unknown column 'pitch'"},
        {"model,output\nmodel.json,a.wav,extra\n", 1, "line 2: 3 fields where the header has 2"},
        {"model,output,output\nmodel.json,a.wav,b.wav\n", 1, "named twice"},
        {"input,output\nin.wav,a.wav\n", 1, "needs the columns model and output"},
        {"model,output\nmodel.json,\"a.wav\n", 1, "not closed"},
        {"model,output,seed\nmodel.json,a.wav,-1\n", 2, "line 2: seed '-1'"},
        {"model,output\nmodel.json,a.wav\nmodel.json,a.wav\n", 2, "same"},
        {"model,output\nmodel.json,model.json\n", 2, "model"},
        {"model,output,mag_random\nmodel.json,a.wav,2st\n", 2, "line 2: mag_random=2st"},
        {"model,output\nmodel.json,a.mp9\n", 2, "a.mp9"},
    };
    for (const Case& rCase : aCases)
    {
        WriteText("jobs.csv", rCase.pCsv);
        // Taken after jobs.csv is written, so that any name added later is an output of the
        // refused run.
        const std::set<std::string> Before = Files();
        const RunResult Result = Batch("jobs.csv");
        EXPECT_EQ(Result.iExitCode, rCase.iExit) << rCase.pCsv << Result.Err;
        EXPECT_NE(Result.Err.find(rCase.pMessage), std::string::npos) << Result.Err;
        EXPECT_EQ(Files(), Before) << rCase.pCsv;
    }
    // Shares run from 1 to the count, so 0/2 and 3/2 fall outside; the other two are no pair of
    // numbers. The bank is a valid one, which leaves the split as the reason for the refusal.
    for (const char* pSplit : {"0/2", "3/2", "1", "a/b"})
        EXPECT_EQ(Batch("bank/jobs.csv", {"--split", pSplit}).iExitCode, 2) << pSplit;
}
} // namespace
} // namespace e2e
