// Audio that ends before its header says: every command that reads audio
// refuses it, naming the file, whatever the size of its reads, and writes
// nothing.
#include "E2eSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace e2e
{
namespace
{
// Cuts good audio files of five formats in half and feeds them to render, analyze and plot, by
// name and, for render, through standard input. SetUp makes both the whole and the cut files, so
// the test itself only runs commands and checks the outcome. The whole files are rendered at the
// end to show that the refusal comes from the cut and not from the format.
const std::string PLUGIN = ZOTAMBREL_PLUGIN;
const uint32_t RATE = 48000;

class TruncatedInputTest : public CE2eTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base version, which has to be called here before the helpers
        // are used.
        CE2eTest::SetUp();
        Audio Tone;
        Tone.uChannels = 1;
        Tone.uSampleRate = RATE;
        // Three seconds, 144,000 frames, of a sine near 458 Hz at half of full scale.
        for (size_t n = 0; n < 3 * RATE; ++n)
            Tone.Samples.push_back(0.5f *
                                   static_cast<float>(std::sin(0.06 * static_cast<double>(n))));
        WriteAudio("whole.wav", Tone);
        WriteAudio("whole.flac", Tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        WriteAudio("whole.aiff", Tone, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
        WriteAudio("whole.au", Tone, SF_FORMAT_AU | SF_FORMAT_FLOAT);
        WriteAudio("whole.w64", Tone, SF_FORMAT_W64 | SF_FORMAT_PCM_24);
        WriteText("one.json", OneModeModel(800.0, 20.0));
        for (const char* pName : {"wav", "flac", "aiff", "au", "w64"})
        {
            // Half the bytes go but the header at the front stays, so it still promises all the
            // frames.
            const std::string Bytes = ReadBytes(std::string("whole.") + pName);
            WriteText(std::string("cut.") + pName, Bytes.substr(0, Bytes.size() / 2));
        }
    }
};

TEST_F(TruncatedInputTest, InputThatEndsEarlyIsRefused)
{
    for (const std::string Input : {"cut.wav", "cut.flac", "cut.aiff", "cut.au", "cut.w64"})
        for (const std::vector<std::string>& rArgs : std::vector<std::vector<std::string>>{
                 {"render", "-m", Path("one.json"), Path(Input), Path("out.wav"), "--block", "512"},
                 {"render", "-m", Path("one.json"), Path(Input), Path("out.wav"), "--block",
                  "65535"},
                 {"render", "-m", Path("one.json"), "-", Path("out.wav")},
                 {"analyze", Path(Input), "-o", Path("out.json")},
                 {"plot", "spectrogram", Path(Input), "-o", Path("out.png")},
             })
        {
            std::vector<std::string> Args = rArgs;
            // plot is run without the plug-in option and -q.
            if (Args[0] != "plot")
                Args.insert(Args.end(), {"--plugin", PLUGIN, "-q"});
            // Compares whole arguments, so -o and -q do not count as the dash for standard input.
            const bool bStdin = std::find(Args.begin(), Args.end(), "-") != Args.end();
            const RunResult Result = Run(Args, bStdin ? Path(Input) : "");
            const std::string What = Input + " " + Args[0] + " " + Args.back();
            EXPECT_EQ(Result.iExitCode, 1) << What << "\n" << Result.Err;
            EXPECT_TRUE(Result.Err.find("cut short") != std::string::npos) << What << Result.Err;
            // Piped audio has no file name to report.
            EXPECT_TRUE(Result.Err.find(bStdin ? "standard input" : Input) != std::string::npos)
                << What << Result.Err;
            for (const char* pOut : {"out.wav", "out.json", "out.png"})
                EXPECT_EQ(access(Path(pOut).c_str(), F_OK), -1) << What << " wrote " << pOut;
        }
    // The whole files pass.
    for (const char* pInput : {"whole.wav", "whole.flac", "whole.aiff", "whole.au", "whole.w64"})
    {
        // The last read is short here too, 144000 - 2 * 65535 = 12930 frames, and must not be
        // taken for a cut.
        const RunResult Result =
            Run({"render", "-m", Path("one.json"), Path(pInput), Path("out.wav"), "--block",
                 "65535", "--no-tail", "-q", "--plugin", PLUGIN});
        EXPECT_EQ(Result.iExitCode, 0) << pInput << Result.Err;
        EXPECT_EQ(ReadAudio("out.wav").Frames(), 3 * RATE) << pInput;
    }
}
} // namespace
} // namespace e2e
