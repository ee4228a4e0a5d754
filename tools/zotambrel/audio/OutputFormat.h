// Which file an output becomes: the container from OUT's extension, the
// sample type from --format, and for WAV the header that its size needs.
#pragma once

#include <cstdint>
#include <string>

namespace zotambrel
{
enum class SampleFormat
{
    FLOAT,
    PCM16,
    PCM24,
    VORBIS // lossy, Ogg only
};

struct OutputFormat
{
    std::string Container; // "WAV", "FLAC", ... for messages
    int iMajor = 0;        // libsndfile major format
    SampleFormat eSample = SampleFormat::FLOAT;
    bool bRf64Downgrade = false; // RF64 that stays plain WAV while small
    bool bStream = false;        // WAV streamed to a pipe, sizes unknown

    bool IsPcm() const { return eSample == SampleFormat::PCM16 || eSample == SampleFormat::PCM24; }
    int SndfileFormat() const;
    unsigned BytesPerSample() const;
};

// The containers by extension, for --help and messages.
const char* KnownExtensions();

// From OUT (any case of the extension; "-" and a device are WAV) and --format ("" picks
// the container's usual type). in_uMaxDataBytes bounds the audio data
// (UINT64_MAX when unknown): WAV becomes RF64 when it can pass 4 GiB.
// False with a message for an unknown extension or a type the container
// cannot hold.
bool ChooseOutputFormat(const std::string& in_Path, const std::string& in_Format,
                        uint64_t in_uMaxDataBytes, OutputFormat& out_Format,
                        std::string& out_Error);

// A plain WAV header holds 32-bit sizes; beyond them the file reads back as
// a fraction of its length.
bool NeedsRf64(uint64_t in_uMaxDataBytes);
} // namespace zotambrel
