// Audio in and out through libsndfile: any format it reads, WAV out.
#pragma once

#include <ZoHost/ZoTempOutput.h>

#include <cstddef>
#include <cstdint>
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
    // Frames in the source, or -1 when unknown (a pipe).
    virtual int64_t Frames() const = 0;
    // Reads up to in_uFrames interleaved frames; returns how many, 0 at the
    // end. False with a message on a read error.
    virtual bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                      std::string& out_Error) = 0;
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
    // "-" reads standard input.
    bool Open(const std::string& in_Path, std::string& out_Error);

    unsigned Channels() const override { return m_uChannels; }
    uint32_t SampleRate() const override { return m_uSampleRate; }
    int64_t Frames() const override { return m_iFrames; }
    bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
              std::string& out_Error) override;

private:
    SNDFILE* m_pFile = nullptr;
    std::string m_Path;
    unsigned m_uChannels = 0;
    uint32_t m_uSampleRate = 0;
    int64_t m_iFrames = -1;
};

// Audio already in memory, interleaved.
class CMemorySource : public IAudioSource
{
public:
    CMemorySource(std::vector<float> in_Samples, unsigned in_uChannels, uint32_t in_uSampleRate);
    unsigned Channels() const override { return m_uChannels; }
    uint32_t SampleRate() const override { return m_uSampleRate; }
    int64_t Frames() const override { return static_cast<int64_t>(m_Samples.size() / m_uChannels); }
    bool Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
              std::string& out_Error) override;

private:
    std::vector<float> m_Samples;
    unsigned m_uChannels;
    uint32_t m_uSampleRate;
    size_t m_uPos = 0;
};

// A seekable file in memory, for libsndfile's virtual I/O.
struct MemoryBytes
{
    std::vector<uint8_t> Bytes;
    size_t uPos = 0;
};

enum class SampleFormat
{
    FLOAT,
    PCM16,
    PCM24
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

// Writes WAV. A named file goes to a temporary file that Commit renames
// over the target. WAV cannot be written to a pipe as it goes, so "-" is
// assembled in memory and copied to standard output by Commit.
class CSoundFileSink : public IAudioSink
{
public:
    ~CSoundFileSink();
    bool Open(const std::string& in_Path, unsigned in_uChannels, uint32_t in_uSampleRate,
              SampleFormat in_eFormat, bool in_bReplaceProtected, std::string& out_Error);
    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) override;
    bool Commit(std::string& out_Error);

    uint64_t Frames() const { return m_uFrames; }
    float Peak() const { return m_fPeak; }
    // Samples beyond full scale, which PCM output clips.
    uint64_t OverFullScale() const { return m_uOver; }

private:
    SNDFILE* m_pFile = nullptr;
    ZoHost::CTempOutput m_Temp;
    std::string m_Path;
    bool m_bToStdout = false;
    MemoryBytes m_Memory;
    unsigned m_uChannels = 0;
    uint64_t m_uFrames = 0;
    float m_fPeak = 0.0f;
    uint64_t m_uOver = 0;
};

bool ParseSampleFormat(const std::string& in_Text, SampleFormat& out_eFormat);
} // namespace zotambrel
