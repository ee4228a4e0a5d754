// The choice of container and header for an output, without writing one:
// the 4 GiB boundary of a plain WAV header is where a long render used to
// wrap its sizes.
#include "audio/OutputFormat.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>

namespace
{
using zotambrel::ChooseOutputFormat;
using zotambrel::OutputFormat;

TEST(OutputFormat, WavTurnsRf64WhereItsSizesWouldWrap)
{
    // The last size a plain WAV may have, 4294963199 bytes: the 32-bit maximum less 4096. One byte
    // more must give RF64.
    const uint64_t uLimit = 0xFFFFFFFFull - 4096;
    struct Case
    {
        uint64_t uMaxBytes;
        // UINT64_MAX catches a sum that wraps: adding 4096 to it would give 4095, which looks like
        // a small file.
        bool bRf64;
    } aCases[] = {{0, false}, {uLimit, false}, {uLimit + 1, true}, {UINT64_MAX, true}};
    for (const Case& rCase : aCases)
    {
        OutputFormat Format;
        std::string Error;
        ASSERT_TRUE(ChooseOutputFormat("out.wav", "", rCase.uMaxBytes, Format, Error)) << Error;
        EXPECT_EQ(Format.bRf64Downgrade, rCase.bRf64) << rCase.uMaxBytes;
        EXPECT_EQ(Format.SndfileFormat() & SF_FORMAT_TYPEMASK,
                  rCase.bRf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
        // Other containers keep their own header whatever the size.
        ASSERT_TRUE(ChooseOutputFormat("out.w64", "", rCase.uMaxBytes, Format, Error));
        // Format still holds the WAV or RF64 choice from the call above, so this also shows that a
        // second call replaces the container.
        EXPECT_EQ(Format.SndfileFormat() & SF_FORMAT_TYPEMASK, SF_FORMAT_W64);
    }
}

// An empty format takes the container's default, such as float for WAV and 24 bits for FLAC. Only
// the file name's own extension counts, in either case, so dir.wav/out is refused.
TEST(OutputFormat, ExtensionAndSampleType)
{
    struct Case
    {
        const char* pPath;
        const char* pFormat;
        int iFormat; // 0: refused
    } aCases[] = {
        {"a.WAV", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"-", "pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"dir.flac/a.aif", "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"a.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.flac", "float", 0},
        {"a.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"a.ogg", "pcm16", 0},
        {"a.mp3", "", 0},
        {"wav", "", 0},
        {"dir.wav/out", "", 0},
    };
    for (const Case& rCase : aCases)
    {
        // Fresh for each row, so a message from an earlier refusal cannot pass the check for a
        // non-empty Error.
        OutputFormat Format;
        std::string Error;
        // Size 0 keeps the WAV rows clear of RF64.
        const bool bChosen = ChooseOutputFormat(rCase.pPath, rCase.pFormat, 0, Format, Error);
        EXPECT_EQ(bChosen, rCase.iFormat != 0) << rCase.pPath << " " << rCase.pFormat;
        if (bChosen)
            EXPECT_EQ(Format.SndfileFormat(), rCase.iFormat) << rCase.pPath;
        else
            EXPECT_FALSE(Error.empty()) << rCase.pPath;
    }
}
} // namespace
