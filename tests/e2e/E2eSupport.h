// Helpers of the end-to-end tests: run the program, make and read files in
// a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e
{
struct RunResult
{
    int iExitCode = -1;
    std::string Out;
    std::string Err;
};

struct Audio
{
    unsigned uChannels = 0;
    uint32_t uSampleRate = 0;
    int iSubtype = 0;            // libsndfile subtype of the file
    std::vector<float> Samples;  // interleaved
    int iMajor = 0;              // libsndfile major format
    std::vector<int> ChannelMap; // as libsndfile reads it; empty when none

    size_t Frames() const { return uChannels ? Samples.size() / uChannels : 0; }
    std::vector<float> Channel(unsigned in_uChannel) const;
};

// A folder of its own for every test, removed afterwards.
class CE2eTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& in_Name) const { return m_Dir + "/" + in_Name; }
    // Runs zotambrel with these arguments (no shell), standard input from
    // in_Stdin when given.
    RunResult Run(const std::vector<std::string>& in_Args, const std::string& in_Stdin = "");
    // Starts zotambrel without waiting, output discarded; returns its pid.
    pid_t Start(const std::vector<std::string>& in_Args);
    // Runs a shell command line with ZOTAMBREL standing for the program,
    // for pipes; returns the exit code, standard error in out_Err.
    int Shell(const std::string& in_Command, std::string& out_Err);
    void WriteText(const std::string& in_Name, const std::string& in_Text);
    std::string ReadBytes(const std::string& in_Name) const;
    // WAV float unless given; the channel map when not empty.
    void WriteAudio(const std::string& in_Name, const Audio& in_Audio, int in_iFormat = 0,
                    const std::vector<int>& in_ChannelMap = {});
    Audio ReadAudio(const std::string& in_Name) const;
    std::set<std::string> Files() const;

    std::string m_Dir;
};

// A JSON model of one mode, every value at its default unless given
// (in_Values: the inside of "values", e.g. "\"freq_random\": 50").
std::string OneModeModel(double in_dFreq, double in_dBW, const std::string& in_Values = "");

// The bytes of any file.
std::string ReadFile(const std::string& in_Path);

// One impulse of height 1 at frame 0 in every channel.
Audio Impulse(unsigned in_uChannels, uint32_t in_uSampleRate, size_t in_uFrames);
// Frequency of the largest component of x, searched from 50 Hz to 20 kHz.
double PeakFrequency(const std::vector<float>& in_Samples, uint32_t in_uSampleRate);
// Least-squares slope, dB per second, of the level of x in 10 ms windows
// between the two times.
double DecayRate(const std::vector<float>& in_Samples, uint32_t in_uSampleRate, double in_dFrom,
                 double in_dTo);
// Sends in_iSignal to a process that Start began and waits for it; true when
// the signal ended it.
bool EndedBySignal(pid_t in_iChild, int in_iSignal);

// Integrated loudness (EBU R128, libebur128) of the whole file.
double IntegratedLufs(const Audio& in_Audio);
} // namespace e2e
