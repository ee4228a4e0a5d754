// Levels of a render as it passes: sample peak, RMS over every sample, and
// integrated loudness after EBU R128 (libebur128). Also the stages that
// measure on the way to a file, or hold a whole render so that it can be
// scaled to a level once that is known.
#pragma once

#include "audio/AudioFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zotambrel
{
class CLevelMeter
{
public:
    // Without in_bLoudness the meter takes the peak and RMS only; the
    // loudness filter costs more than the effect's bank at a few modes.
    CLevelMeter(unsigned in_uChannels, uint32_t in_uSampleRate, bool in_bLoudness = true);
    ~CLevelMeter();
    CLevelMeter(const CLevelMeter&) = delete;
    CLevelMeter& operator=(const CLevelMeter&) = delete;

    void Add(const float* in_pInterleaved, size_t in_uFrames);
    float Peak() const { return m_fPeak; }
    // -inf for silence.
    double RmsDbfs() const;
    // -inf when nothing passes the gates: silence, or under 0.4 s; NaN when
    // not measured.
    double Lufs() const;

private:
    void* m_pState; // ebur128_state, whose typedef names no struct to declare here
    unsigned m_uChannels;
    bool m_bLoudness;
    double m_dSquares = 0.0;
    uint64_t m_uSamples = 0;
    float m_fPeak = 0.0f;
};

// Measures, then passes on.
class CMeteredSink : public IAudioSink
{
public:
    CMeteredSink(IAudioSink& io_Next, CLevelMeter& io_Meter) : m_rNext(io_Next), m_rMeter(io_Meter)
    {
    }
    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) override
    {
        m_rMeter.Add(in_pInterleaved, in_uFrames);
        return m_rNext.Write(in_pInterleaved, in_uFrames, out_Error);
    }

private:
    IAudioSink& m_rNext;
    CLevelMeter& m_rMeter;
};

// Holds the whole render in an anonymous temporary file, then plays it
// into the next stage with a gain.
class CSpoolSink : public IAudioSink
{
public:
    explicit CSpoolSink(unsigned in_uChannels) : m_uChannels(in_uChannels) {}
    ~CSpoolSink() override;
    CSpoolSink(const CSpoolSink&) = delete;
    CSpoolSink& operator=(const CSpoolSink&) = delete;

    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error) override;
    bool Replay(float in_fGain, IAudioSink& io_Next, std::string& out_Error);

private:
    unsigned m_uChannels;
    FILE* m_pFile = nullptr;
};
} // namespace zotambrel
