/*
 * Runs the program as a child process or through a shell, moves text and audio in and out of a
 * temporary folder, and measures the audio that results. SetUp has to come first, because the
 * fixture's file names hang on the folder it creates; a fixture that overrides it calls it before
 * anything else. Run waits for the child and reads its output back from two capture files, while
 * Start leaves the waiting to the caller, usually through EndedBySignal. Run and Shell capture
 * standard error under the same name, so within one test they must follow each other. The
 * measuring functions keep no state and work on samples alone.
 */
#include "E2eSupport.h"

#include <ebur128.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e
{
namespace
{
void RemoveTree(const std::string& in_Dir)
{
    if (DIR* pDir = opendir(in_Dir.c_str()))
    {
        while (dirent* pEntry = readdir(pDir))
        {
            const std::string Name = pEntry->d_name;
            if (Name != "." && Name != "..")
                unlink((in_Dir + "/" + Name).c_str());
        }
        closedir(pDir);
    }
    rmdir(in_Dir.c_str());
}

// Returns the squared magnitude, which is enough for finding the largest. in_dOmega is in radians
// per sample: 12000 Hz at a rate of 48000 is pi/2, where dCoef becomes 0.
double Magnitude(const std::vector<float>& in_Window, double in_dOmega)
{
    // Goertzel recursion at one frequency.
    const double dCoef = 2.0 * std::cos(in_dOmega);
    double s1 = 0.0, s2 = 0.0;
    for (float x : in_Window)
    {
        const double s = x + dCoef * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - dCoef * s1 * s2;
}
} // namespace

// A file that cannot be opened reads as an empty string, without an error. Binary mode keeps the
// bytes as they are, which the byte comparisons of the tests need.
std::string ReadFile(const std::string& in_Path)
{
    std::ifstream File(in_Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

// in_Values is pasted in unchecked, so it must be valid JSON members without the braces; empty
// gives "values": {}. std::to_string writes six decimals, so 220 becomes 220.000000 and anything
// finer is lost.
std::string OneModeModel(double in_dFreq, double in_dBW, const std::string& in_Values)
{
    return "{\"level_db\": 0, \"values\": {" + in_Values +
           "}, \"modes\": [{\"freq_hz\": " + std::to_string(in_dFreq) +
           ", \"bw_hz\": " + std::to_string(in_dBW) + "}]}";
}

// Samples are interleaved: in stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7. in_uChannel
// must be below uChannels.
std::vector<float> Audio::Channel(unsigned in_uChannel) const
{
    std::vector<float> Out;
    for (size_t n = 0; n < Frames(); ++n)
        Out.push_back(Samples[n * uChannels + in_uChannel]);
    return Out;
}

void CE2eTest::SetUp()
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char aTemplate[] = "/tmp/zotambrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(aTemplate), nullptr);
    m_Dir = aTemplate;
}

void CE2eTest::TearDown() { RemoveTree(m_Dir); }

namespace
{
// Runs in the child after fork and does not return. It leaves through _exit, since exit would run
// the test program's own exit handlers and flush its buffers a second time. Code 127 stands for a
// program that could not be started, as in a shell.
[[noreturn]] void ExecProgram(const std::vector<std::string>& in_Args, const std::string& in_Stdin,
                              const std::string& in_Stdout, const std::string& in_Stderr)
{
    const int iIn = open(in_Stdin.c_str(), O_RDONLY);
    const int iOut = open(in_Stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int iErr = open(in_Stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (iIn < 0 || iOut < 0 || iErr < 0)
        _exit(127);
    dup2(iIn, 0);
    dup2(iOut, 1);
    dup2(iErr, 2);
    // Argv points into the strings of Args, so the program's name has to be inserted before the
    // pointers are taken, and Args must live until execv.
    std::vector<std::string> Args = in_Args;
    Args.insert(Args.begin(), ZOTAMBREL_EXE);
    std::vector<char*> Argv;
    for (std::string& rArg : Args)
        Argv.push_back(rArg.data());
    Argv.push_back(nullptr);
    execv(Argv[0], Argv.data());
    // Reached only when execv fails, as a successful one replaces the process.
    _exit(127);
}
} // namespace

// The exit code stays -1 when fork fails or a signal ends the program, so a crash cannot pass for
// one of the program's own codes.
RunResult CE2eTest::Run(const std::vector<std::string>& in_Args, const std::string& in_Stdin)
{
    // Output goes to files and not to pipes, so a child that writes a lot cannot block while the
    // parent waits for it.
    const std::string OutPath = m_Dir + "/.stdout", ErrPath = m_Dir + "/.stderr";
    const pid_t iChild = fork();
    if (iChild == 0)
        ExecProgram(in_Args, in_Stdin.empty() ? "/dev/null" : in_Stdin, OutPath, ErrPath);
    RunResult Result;
    int iStatus = 0;
    if (iChild > 0 && waitpid(iChild, &iStatus, 0) == iChild && WIFEXITED(iStatus))
        Result.iExitCode = WEXITSTATUS(iStatus);
    Result.Out = ReadFile(OutPath);
    Result.Err = ReadFile(ErrPath);
    // Files() lists names with a leading dot too, so captures left behind would show up as changes
    // in tests that compare the folder before and after a run.
    unlink(OutPath.c_str());
    unlink(ErrPath.c_str());
    return Result;
}

// Returns -1 when fork fails. The caller has to wait for the child, or it stays as a zombie until
// the test program ends.
pid_t CE2eTest::Start(const std::vector<std::string>& in_Args)
{
    const pid_t iChild = fork();
    if (iChild == 0)
        ExecProgram(in_Args, "/dev/null", "/dev/null", "/dev/null");
    return iChild;
}

// The stream is a temporary, closed at the end of the statement, so a program started next reads
// the complete text. An existing file is replaced.
void CE2eTest::WriteText(const std::string& in_Name, const std::string& in_Text)
{
    std::ofstream(Path(in_Name), std::ios::binary) << in_Text;
}

std::string CE2eTest::ReadBytes(const std::string& in_Name) const
{
    return ReadFile(Path(in_Name));
}

// Runs inside the test's folder, so commands can use bare file names. For a pipeline the code is
// that of its last command, which is why tests with pipes also check the files that come out.
int CE2eTest::Shell(const std::string& in_Command, std::string& out_Err)
{
    const std::string ErrPath = m_Dir + "/.stderr";
    // The assignment is a statement of its own, so the shell already knows the variable when it
    // expands the command. The parentheses make the redirection cover every part of a pipeline.
    const std::string Script = "ZOTAMBREL='" ZOTAMBREL_EXE "'; cd '" + m_Dir + "' && (" +
                               in_Command + ") 2>'" + ErrPath + "'";
    const int iStatus = system(Script.c_str());
    out_Err = ReadFile(ErrPath);
    unlink(ErrPath.c_str());
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

void CE2eTest::WriteAudio(const std::string& in_Name, const Audio& in_Audio, int in_iFormat,
                          const std::vector<int>& in_ChannelMap)
{
    SF_INFO Info{};
    Info.channels = static_cast<int>(in_Audio.uChannels);
    Info.samplerate = static_cast<int>(in_Audio.uSampleRate);
    Info.format = in_iFormat ? in_iFormat : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* pFile = sf_open(Path(in_Name).c_str(), SFM_WRITE, &Info);
    ASSERT_NE(pFile, nullptr) << sf_strerror(nullptr);
    // The map belongs to the header, so it is set before any samples are written. libsndfile takes
    // the size in bytes, not in entries.
    if (!in_ChannelMap.empty())
        sf_command(pFile, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(in_ChannelMap.data()),
                   static_cast<int>(in_ChannelMap.size() * sizeof(int)));
    sf_writef_float(pFile, in_Audio.Samples.data(), static_cast<sf_count_t>(in_Audio.Frames()));
    sf_close(pFile);
}

Audio CE2eTest::ReadAudio(const std::string& in_Name) const
{
    Audio Result;
    SF_INFO Info{};
    SNDFILE* pFile = sf_open(Path(in_Name).c_str(), SFM_READ, &Info);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and an
    // empty Audio with rate 0 goes back to the caller.
    EXPECT_NE(pFile, nullptr) << in_Name << ": " << sf_strerror(nullptr);
    if (!pFile)
        return Result;
    Result.uChannels = static_cast<unsigned>(Info.channels);
    Result.uSampleRate = static_cast<uint32_t>(Info.samplerate);
    Result.iSubtype = Info.format & SF_FORMAT_SUBMASK;
    Result.iMajor = Info.format & SF_FORMAT_TYPEMASK;
    std::vector<int> Map(Result.uChannels);
    // Succeeds only when the file holds a map; otherwise ChannelMap stays empty.
    if (sf_command(pFile, SFC_GET_CHANNEL_MAP_INFO, Map.data(),
                   static_cast<int>(Map.size() * sizeof(int))) == SF_TRUE)
        Result.ChannelMap = Map;
    Result.Samples.resize(static_cast<size_t>(Info.frames) * Result.uChannels);
    sf_readf_float(pFile, Result.Samples.data(), Info.frames);
    sf_close(pFile);
    return Result;
}

// Lists one level only: a subfolder appears by its name, without its contents.
std::set<std::string> CE2eTest::Files() const
{
    std::set<std::string> Names;
    if (DIR* pDir = opendir(m_Dir.c_str()))
    {
        while (dirent* pEntry = readdir(pDir))
        {
            const std::string Name = pEntry->d_name;
            if (Name != "." && Name != "..")
                Names.insert(Name);
        }
        closedir(pDir);
    }
    return Names;
}

// in_uFrames must be at least 1. Frame 0 is the first in_uChannels samples, as they are
// interleaved.
Audio Impulse(unsigned in_uChannels, uint32_t in_uSampleRate, size_t in_uFrames)
{
    Audio Result;
    Result.uChannels = in_uChannels;
    Result.uSampleRate = in_uSampleRate;
    Result.Samples.assign(in_uFrames * in_uChannels, 0.0f);
    for (unsigned c = 0; c < in_uChannels; ++c)
        Result.Samples[c] = 1.0f;
    return Result;
}

double PeakFrequency(const std::vector<float>& in_Samples, uint32_t in_uSampleRate)
{
    const size_t uLength = std::min<size_t>(in_Samples.size(), 8192);
    std::vector<float> Window(in_Samples.begin(), in_Samples.begin() + uLength);
    for (size_t n = 0; n < uLength; ++n)
        Window[n] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / uLength));
    auto Search = [&](double dFrom, double dTo, double dStep)
    {
        // Starting below zero lets the first frequency win even in silence, and a tie keeps the
        // lower one. All-zero input thus gives 50 Hz, then 44 Hz from the finer search.
        double dBest = dFrom, dBestMagnitude = -1.0;
        for (double f = dFrom; f <= dTo; f += dStep)
        {
            const double dMagnitude = Magnitude(Window, 2.0 * M_PI * f / in_uSampleRate);
            if (dMagnitude > dBestMagnitude)
            {
                dBestMagnitude = dMagnitude;
                dBest = f;
            }
        }
        return dBest;
    };
    const double dCoarse = Search(50.0, 20000.0, 4.0);
    return Search(dCoarse - 6.0, dCoarse + 6.0, 0.1);
}

// Levels of -10, -20 and -30 dB in three neighbouring windows give a covariance of -0.2 and a
// variance of 0.0002, so -1000 dB per second. The range must hold signal, since a wholly silent
// window has a level of minus infinity.
double DecayRate(const std::vector<float>& in_Samples, uint32_t in_uSampleRate, double in_dFrom,
                 double in_dTo)
{
    const size_t uWindow = in_uSampleRate / 100;
    std::vector<double> Times, Levels;
    // Takes whole windows only, 480 samples each at 48000 Hz, and stops at the end of the range or
    // of the recording, whichever comes first.
    for (size_t uStart = static_cast<size_t>(in_dFrom * in_uSampleRate);
         uStart + uWindow <= static_cast<size_t>(in_dTo * in_uSampleRate) &&
         uStart + uWindow <= in_Samples.size();
         uStart += uWindow)
    {
        double dSum = 0.0;
        for (size_t n = uStart; n < uStart + uWindow; ++n)
            dSum += static_cast<double>(in_Samples[n]) * in_Samples[n];
        Times.push_back((uStart + uWindow / 2.0) / in_uSampleRate);
        Levels.push_back(10.0 * std::log10(dSum / uWindow));
    }
    const double dCount = static_cast<double>(Times.size());
    double dMeanT = 0.0, dMeanL = 0.0;
    for (size_t i = 0; i < Times.size(); ++i)
    {
        dMeanT += Times[i] / dCount;
        dMeanL += Levels[i] / dCount;
    }
    double dCovariance = 0.0, dVariance = 0.0;
    for (size_t i = 0; i < Times.size(); ++i)
    {
        dCovariance += (Times[i] - dMeanT) * (Levels[i] - dMeanL);
        dVariance += (Times[i] - dMeanT) * (Times[i] - dMeanT);
    }
    // With fewer than two windows the variance is 0 and the slope is reported as 0.
    return dVariance > 0.0 ? dCovariance / dVariance : 0.0;
}

double IntegratedLufs(const Audio& in_Audio)
{
    ebur128_state* pState = ebur128_init(in_Audio.uChannels, in_Audio.uSampleRate, EBUR128_MODE_I);
    ebur128_add_frames_float(pState, in_Audio.Samples.data(), in_Audio.Frames());
    double dLufs = 0.0;
    ebur128_loudness_global(pState, &dLufs);
    ebur128_destroy(&pState);
    return dLufs;
}

// Blocks until the child has ended and reaps it. A program that catches the signal and exits by
// itself gives false.
bool EndedBySignal(pid_t in_iChild, int in_iSignal)
{
    kill(in_iChild, in_iSignal);
    int iStatus = 0;
    return waitpid(in_iChild, &iStatus, 0) == in_iChild && WIFSIGNALED(iStatus);
}
} // namespace e2e
