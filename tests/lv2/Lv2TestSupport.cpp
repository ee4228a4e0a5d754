/*
 * Makes test audio, passes it through command-line programs as WAV files and hands their output
 * back as samples. Render and Lv2Apply take the same path: WriteWav stores the input in the test's
 * folder, RunProgram runs the program to its end, and ReadWav loads what it wrote. Both need the
 * folder that SetUp makes and TearDown deletes. A program that fails or a file that cannot be
 * opened is recorded as a test failure and the code goes on, so a caller may get empty audio.
 */
#include "Lv2TestSupport.h"

#include "Lv2TestHost.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoHost/ZoUserValueTable.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace lv2test
{
// The fixed start state makes the noise the same on every run. in_dBurst must not exceed
// in_dTotal, because the noise is written into a buffer sized by the total alone.
Audio PaddedBurst(uint32_t in_uChannels, uint32_t in_uRate, double in_dBurst, double in_dTotal)
{
    Audio Out;
    Out.uChannels = in_uChannels;
    Out.uRate = in_uRate;
    const size_t uFrames = size_t(in_dTotal * in_uRate);
    const size_t uBurst = size_t(in_dBurst * in_uRate);
    Out.Samples.assign(uFrames * in_uChannels, 0.0f);
    uint32_t uState = 12345;
    for (size_t n = 0; n < uBurst * in_uChannels; ++n)
    {
        uState = uState * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 lie in [0, 2), so a sample lies in [-0.5, 0.5). A state
        // whose top 24 bits are 0x400000 gives 0.5 * (0.5 - 1) = -0.25.
        Out.Samples[n] = 0.5f * (float(uState >> 8) / 8388608.0f - 1.0f);
    }
    return Out;
}

void WriteWav(const std::string& in_Path, const Audio& in_Audio)
{
    SF_INFO Info{};
    Info.samplerate = int(in_Audio.uRate);
    Info.channels = int(in_Audio.uChannels);
    Info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* pFile = sf_open(in_Path.c_str(), SFM_WRITE, &Info);
    // ASSERT needs a function that returns void, and it leaves only this one: the caller still
    // runs its next line.
    ASSERT_NE(pFile, nullptr) << sf_strerror(nullptr);
    sf_writef_float(pFile, in_Audio.Samples.data(),
                    sf_count_t(in_Audio.Samples.size() / in_Audio.uChannels));
    sf_close(pFile);
}

Audio ReadWav(const std::string& in_Path)
{
    Audio Out;
    SF_INFO Info{};
    SNDFILE* pFile = sf_open(in_Path.c_str(), SFM_READ, &Info);
    if (!pFile)
    {
        // ADD_FAILURE, because ASSERT cannot be used where a value is returned. The caller gets no
        // samples and the default format.
        ADD_FAILURE() << "cannot read " << in_Path;
        return Out;
    }
    Out.uChannels = uint32_t(Info.channels);
    Out.uRate = uint32_t(Info.samplerate);
    Out.Samples.resize(size_t(Info.frames) * Out.uChannels);
    sf_readf_float(pFile, Out.Samples.data(), Info.frames);
    sf_close(pFile);
    return Out;
}

Values DefaultValues()
{
    Values Out;
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        Out[ZoHost::UserValues()[i].pName] = ZoHost::UserValues()[i].fDefault;
    // The seed is a port but not an entry of the host's value table, so it is added by hand.
    Out[zolv2::SEED_SYMBOL] = zolv2::SEED_DEFAULT;
    return Out;
}

RunResult RunProgram(const std::vector<std::string>& in_Args,
                     const std::vector<std::string>& in_Env)
{
    RunResult Result;
    // Errors go to a file, not a pipe: the parent reads only after the program has ended, and a
    // full pipe would block both.
    char aErr[] = "/tmp/zotambrel-lv2-test-XXXXXX";
    const int iErr = mkstemp(aErr);
    const pid_t Pid = fork();
    if (Pid == 0)
    {
        dup2(iErr, 2);
        const int iNull = open("/dev/null", O_WRONLY);
        dup2(iNull, 1);
        std::vector<char*> Argv;
        for (const std::string& rArg : in_Args)
            Argv.push_back(const_cast<char*>(rArg.c_str()));
        Argv.push_back(nullptr);
        setenv("LV2_PATH", BundleParent().c_str(), 1);
        // Set after LV2_PATH, so a caller's setting can replace it. putenv keeps the pointer,
        // which stays valid up to the exec.
        for (const std::string& rSetting : in_Env)
            putenv(const_cast<char*>(rSetting.c_str()));
        execvp(Argv[0], Argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    int iStatus = 0;
    waitpid(Pid, &iStatus, 0);
    Result.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    std::string Data;
    ZoHost::ReadWholeFile(aErr, 1 << 20, Data, Result.Err);
    Result.Err = Data;
    close(iErr);
    unlink(aErr);
    return Result;
}

std::string ModelsDir() { return ZOTAMBREL_MODELS_DIR; }

void CLv2Test::SetUp()
{
    char aDir[] = "/tmp/zotambrel-lv2-XXXXXX";
    ASSERT_NE(mkdtemp(aDir), nullptr);
    m_Dir = aDir;
}

void CLv2Test::TearDown() { std::filesystem::remove_all(m_Dir); }

#ifndef ZOTAMBREL_EXE
#define ZOTAMBREL_EXE "zotambrel" // built without the tools: no test renders
#endif

Audio CLv2Test::Render(const std::string& in_Model, const Audio& in_Input, const Values& in_Values,
                       uint32_t in_uBlock)
{
    WriteWav(Path("render-in.wav"), in_Input);
    std::vector<std::string> Args = {ZOTAMBREL_EXE, "render", "-q",      "--no-tail",
                                     "--model",     in_Model, "--block", std::to_string(in_uBlock)};
    // The --set options come last, right before IN and OUT, as a user
    // writes them.
    Args.insert(Args.end(), {"--seed", std::to_string(int64_t(in_Values.at(zolv2::SEED_SYMBOL)))});
    // The seed has its own option above, as a whole number, and is left out here.
    for (const auto& rValue : in_Values)
        if (rValue.first != zolv2::SEED_SYMBOL)
            Args.insert(Args.end(),
                        {"--set", rValue.first + "=" + ZoHost::FloatText(rValue.second)});
    Args.insert(Args.end(), {Path("render-in.wav"), Path("render-out.wav")});
    const RunResult Result = RunProgram(Args);
    EXPECT_EQ(Result.iExit, 0) << Result.Err;
    return ReadWav(Path("render-out.wav"));
}

Audio CLv2Test::Lv2Apply(zolv2::Variant in_eVariant, const Audio& in_Input, const Values& in_Values)
{
    WriteWav(Path("apply-in.wav"), in_Input);
    std::vector<std::string> Args = {"lv2apply", "-i", Path("apply-in.wav"), "-o",
                                     Path("apply-out.wav")};
    for (const auto& rValue : in_Values)
        Args.insert(Args.end(), {"-c", rValue.first, ZoHost::FloatText(rValue.second)});
    Args.push_back(zolv2::VariantUri(in_eVariant));
    const RunResult Result = RunProgram(Args);
    EXPECT_EQ(Result.iExit, 0) << Result.Err;
    return ReadWav(Path("apply-out.wav"));
}

// Looks at frames in_uFrom up to but not including in_uTo, each against the frame before it, so
// frame 0 is skipped. Mono samples 0, 0.2, -0.3 over frames 0 to 3 give 0.5. A step that is not a
// number is passed over, since std::max then keeps the old value.
float LargestStep(const std::vector<float>& in_Samples, uint32_t in_uChannels, size_t in_uFrom,
                  size_t in_uTo)
{
    float fLargest = 0.0f;
    for (size_t n = std::max<size_t>(in_uFrom, 1); n < in_uTo; ++n)
        for (uint32_t c = 0; c < in_uChannels; ++c)
            fLargest = std::max(fLargest, std::fabs(in_Samples[n * in_uChannels + c] -
                                                    in_Samples[(n - 1) * in_uChannels + c]));
    return fLargest;
}
} // namespace lv2test
