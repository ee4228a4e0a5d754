// Audio in and out through libsndfile: any format it reads; out, the
// format that OutputFormat chose.
#pragma once

#include "audio/OutputFormat.h"
#include "audio/PcmEncoder.h"
#include <ZoHost/ZoTempOutput.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace zotambrel
{
class IAudioSource
{
public:
    virtual ~IAudioSource() = default;
    virtual unsigned Channels() const = 0;
    virtual uint32_t SampleRate() const = 0;
    // Frames in the source, or -1 when unknown.
    virtual int64_t Frames() const = 0;
    // Reads up to in_uFrames interleaved frames; returns how many, 0 at the
    // end. False with a message on a read error.
    virtual bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                      std::string& out_Error) = 0;
    // The speaker of each channel (libsndfile's SF_CHANNEL_MAP_*), empty
    // when the source does not say.
    virtual std::vector<int> ChannelMap() const { return {}; }
};

// Where rendered audio goes: a file, or a stage on the way to one.
class IAudioSink
{
public:
    virtual ~IAudioSink() = default;
    virtual bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) = 0;
};

class CSoundFileSource : public IAudioSource
{
public:
    ~CSoundFileSource() override;
    // "-" reads standard input; a pipe is first copied to a temporary file,
    // since FLAC and others need to seek. A file that ends before its header
    // says is refused: at Open when the header tells, else at the read that
    // meets the end.
    bool Open(const std::string& in_Path, std::string& out_Error);

    unsigned Channels() const override { return m_uChannels; }
    uint32_t SampleRate() const override { return m_uSampleRate; }
    int64_t Frames() const override { return m_iFrames; }
    bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
              std::string& out_Error) override;
    std::vector<int> ChannelMap() const override { return m_ChannelMap; }

private:
    SNDFILE* m_pFile = nullptr;
    FILE* m_pSpool = nullptr;
    std::string m_Path;
    unsigned m_uChannels = 0;
    uint32_t m_uSampleRate = 0;
    int64_t m_iFrames = -1;
    uint64_t m_uFramesRead = 0;
    std::vector<int> m_ChannelMap;
};

// Audio already in memory, interleaved.
class CMemorySource : public IAudioSource
{
public:
    CMemorySource(std::vector<float> in_Samples, unsigned in_uChannels, uint32_t in_uSampleRate,
                  std::vector<int> in_ChannelMap = {});
    unsigned Channels() const override { return m_uChannels; }
    uint32_t SampleRate() const override { return m_uSampleRate; }
    int64_t Frames() const override { return static_cast<int64_t>(m_Samples.size() / m_uChannels); }
    bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
              std::string& out_Error) override;
    std::vector<int> ChannelMap() const override { return m_ChannelMap; }

private:
    std::vector<float> m_Samples;
    std::vector<int> m_ChannelMap;
    unsigned m_uChannels;
    uint32_t m_uSampleRate;
    size_t m_uPos = 0;
};

// Reads all of a source into a memory source, to play it more than once.
bool ReadIntoMemory(IAudioSource& io_Source, std::unique_ptr<CMemorySource>& out_pMemory,
                    std::string& out_Error);

// A frame count at a rate as the messages give it: "1.500 s".
std::string SecondsText(uint64_t in_uFrames, uint32_t in_uRate);

struct SinkOptions
{
    bool bReplaceProtected = false;
    bool bDither = true; // PCM only
    uint64_t uDitherSeed = 1;
    std::vector<int> ChannelMap; // kept in the output where the container can
};

// Keeps the render in memory, interleaved.
class CMemorySink : public IAudioSink
{
public:
    explicit CMemorySink(unsigned in_uChannels) : m_uChannels(in_uChannels) {}
    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) override;
    const std::vector<float>& Samples() const { return m_Samples; }

private:
    unsigned m_uChannels;
    std::vector<float> m_Samples;
};

// Writes the chosen format. A named file goes to a temporary file that
// Commit renames over the target. "-" is WAV on standard output: streamed
// with open sizes to a pipe, written whole to a file.
class CSoundFileSink : public IAudioSink
{
public:
    ~CSoundFileSink() override;
    bool Open(const std::string& in_Path, unsigned in_uChannels, uint32_t in_uSampleRate,
              const OutputFormat& in_Format, const SinkOptions& in_Options, std::string& out_Error);
    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) override;
    bool Commit(std::string& out_Error);

    uint64_t Frames() const { return m_uFrames; }
    float Peak() const { return m_fPeak; }
    // Samples beyond full scale, which PCM output clips.
    uint64_t OverFullScale() const { return m_uOver; }
    const OutputFormat& Format() const { return m_Format; }

private:
    bool WriteStream(const float* in_pInterleaved, size_t in_uSamples, std::string& out_Error);
    // The library's message for error in_iError, and what to do when the
    // container refused this many channels at this rate.
    std::string ErrorText(int in_iError) const;

    SNDFILE* m_pFile = nullptr;
    ZoHost::CTempOutput m_Temp;
    std::string m_Path;
    OutputFormat m_Format;
    std::unique_ptr<CPcmEncoder> m_pEncoder;
    std::vector<int32_t> m_Pcm;
    std::vector<uint8_t> m_Bytes;
    unsigned m_uChannels = 0;
    uint32_t m_uSampleRate = 0;
    uint64_t m_uFrames = 0;
    float m_fPeak = 0.0f;
    uint64_t m_uOver = 0;
    uint64_t m_uUnflushed = 0; // bytes written since the disk was last started on them
    static const uint64_t WRITEBACK_BYTES = 4u << 20;
};
} // namespace zotambrel
