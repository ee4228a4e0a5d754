// Input built to cost the program more than its size, or to pass values
// that are no numbers: refused with the cause, or bounded, never drawn or
// rendered as something else.
#include "E2eSupport.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>
#include <unistd.h>

namespace e2e
{
namespace
{
const std::string PLUGIN = ZOTAMBREL_PLUGIN;

class HostileInputTest : public CE2eTest
{
};

std::string Repeated(const std::string& in_Text, size_t in_uTimes)
{
    std::string Text;
    for (size_t i = 0; i < in_uTimes; ++i)
        Text += in_Text;
    return Text;
}

TEST_F(HostileInputTest, ModelFilesAreBoundedInDepthCountAndTextLength)
{
    const std::string Many = "{\"modes\": [" + Repeated("1,", 600000) + "1]}";
    const struct
    {
        const char* pName;
        std::string Text;
        const char* pCause;
    } Cases[] = {
        {"deep.json", "{\"modes\": " + std::string(4 << 20, '['), "nested more than 16 deep"},
        {"deep-objects.json", Repeated("{\"a\": ", 100000), "nested more than 16 deep"},
        {"many.json", Many, "more than 524288 values"},
        {"description.json",
         "{\"description\": \"" + std::string(1 << 20, 'a') + "\", \"modes\": []}",
         "description: a text of 1048576 bytes"},
        {"key.json", "{\"" + std::string(100000, 'k') + "\": 1}", "a text of 100000 bytes"},
    };
    for (const auto& rCase : Cases)
    {
        WriteText(rCase.pName, rCase.Text);
        const RunResult Result = Run({"model", "show", Path(rCase.pName)});
        EXPECT_EQ(Result.iExitCode, 1) << rCase.pName;
        EXPECT_NE(Result.Err.find(rCase.pCause), std::string::npos) << rCase.pName << Result.Err;
    }
    // The largest model there is still loads.
    std::string Largest = "{\"modes\": [";
    for (int i = 0; i < 65535; ++i)
        Largest += std::string(i ? "," : "") + "{\"freq_hz\": " + std::to_string(100 + i % 9000) +
                   ", \"value2\": -3.5, \"bw_hz\": 2.5}";
    WriteText("largest.json", Largest + "]}");
    const RunResult Shown = Run({"model", "show", Path("largest.json")});
    EXPECT_EQ(Shown.iExitCode, 0) << Shown.Err;
}

// A file damaged after the stretch analyze reads is never read that far.
TEST_F(HostileInputTest, AnalyzeReadsOnlyTheStretchItAnalyses)
{
    const uint32_t uRate = 8000;
    Audio Long;
    Long.uChannels = 1;
    Long.uSampleRate = uRate;
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Noise(-1e-3f, 1e-3f);
    for (size_t i = 0; i < 150 * uRate; ++i)
    {
        const double t = static_cast<double>(i) / uRate - 1.0;
        const double x = t < 0 ? 0 : 0.5 * std::exp(-M_PI * 0.5 * t) * std::cos(2 * M_PI * 440 * t);
        Long.Samples.push_back(static_cast<float>(x) + Noise(Random));
    }
    WriteAudio("long.flac", Long, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string Bytes = ReadBytes("long.flac");
    WriteText("damaged-late.flac", Bytes.substr(0, Bytes.size() * 95 / 100));

    const RunResult Result =
        Run({"analyze", Path("damaged-late.flac"), "-o", Path("m.json"), "--plugin", PLUGIN, "-q"});
    ASSERT_EQ(Result.iExitCode, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("goes on past 120 s from --start; only those are read"),
              std::string::npos)
        << Result.Err;
    // and the decay is not said to end where the reading stopped.
    EXPECT_NE(Result.Err.find("lasts more than 119.0 s after the attack"), std::string::npos)
        << Result.Err;
    // The damage itself is met when the stretch reaches it.
    const RunResult Late = Run({"analyze", Path("damaged-late.flac"), "-o", Path("m2.json"),
                                "--start", "100", "--plugin", PLUGIN, "-q"});
    EXPECT_EQ(Late.iExitCode, 1);
    EXPECT_NE(Late.Err.find("cut short"), std::string::npos) << Late.Err;
}

// A FLAC header may claim 2^36 frames of a silence that takes a few bytes.
TEST_F(HostileInputTest, ASpectrogramReadsABoundedLength)
{
    WriteAudio("short.flac", Impulse(1, 8000, 8000), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string Bytes = ReadBytes("short.flac");
    // STREAMINFO's 36-bit sample count ends the 8 bytes at offset 18.
    ASSERT_EQ(Bytes.compare(0, 4, "fLaC"), 0);
    uint64_t uField = 0;
    for (int i = 0; i < 8; ++i)
        uField = (uField << 8) | static_cast<unsigned char>(Bytes[18 + i]);
    uField = (uField & ~((uint64_t(1) << 36) - 1)) | (uint64_t(1) << 30);
    for (int i = 7; i >= 0; --i, uField >>= 8)
        Bytes[18 + i] = static_cast<char>(uField & 0xFF);
    WriteText("claims-hours.flac", Bytes);
    const RunResult Result =
        Run({"plot", "spectrogram", Path("claims-hours.flac"), "-o", Path("out.png")});
    EXPECT_EQ(Result.iExitCode, 1);
    EXPECT_NE(Result.Err.find("longer than the 268435456 frames a spectrogram reads"),
              std::string::npos)
        << Result.Err;
    EXPECT_EQ(access(Path("out.png").c_str(), F_OK), -1);
}

TEST_F(HostileInputTest, ValuesThatAreNoNumbersAreRefused)
{
    Audio Tone = Impulse(2, 48000, 48000);
    Tone.Samples[2 * 24000 + 1] = std::nanf("");
    WriteAudio("nan.wav", Tone);
    Tone.Samples[2 * 24000 + 1] = INFINITY;
    WriteAudio("inf.wav", Tone);
    WriteAudio("in.wav", Impulse(1, 48000, 4800));
    // A raw block whose model level is NaN: the level follows the eleven
    // values (eight floats and three switch bytes).
    WriteText("one.json", OneModeModel(440, 2));
    ASSERT_EQ(Run({"model", "convert", Path("one.json"), Path("nan-level.raw")}).iExitCode, 0);
    std::string Block = ReadBytes("nan-level.raw");
    const float fNaN = std::nanf("");
    std::memcpy(&Block[35], &fNaN, sizeof(fNaN));
    WriteText("nan-level.raw", Block);

    const std::vector<std::vector<std::string>> Cases = {
        {"plot", "spectrogram", Path("nan.wav"), "-o", Path("out.png")},
        {"plot", "spectrogram", Path("in.wav"), Path("inf.wav"), "-o", Path("out.png")},
        {"analyze", Path("nan.wav"), "-o", Path("out.json"), "--plugin", PLUGIN},
        {"render", "-m", Path("nan-level.raw"), Path("in.wav"), Path("out.wav"), "--plugin",
         PLUGIN},
        {"plot", "model", Path("nan-level.raw"), "-o", Path("out.png"), "--plugin", PLUGIN},
    };
    for (const std::vector<std::string>& rArgs : Cases)
    {
        const RunResult Result = Run(rArgs);
        EXPECT_EQ(Result.iExitCode, 1) << rArgs[1] << " " << rArgs[2] << Result.Err;
        EXPECT_TRUE(Result.Err.find("not finite") != std::string::npos ||
                    Result.Err.find("model level of nan") != std::string::npos)
            << Result.Err;
        for (const char* pOut : {"out.png", "out.json", "out.wav"})
            EXPECT_EQ(access(Path(pOut).c_str(), F_OK), -1) << pOut;
    }
}
} // namespace
} // namespace e2e
