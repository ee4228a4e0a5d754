// What the renderer tells the user: a progress bar while a long render
// runs on a terminal, and a short summary at the end.
#pragma once

#include "audio/OutputFormat.h"
#include "effect/RenderLoop.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
class CProgressBar
{
public:
    // Shown only when enabled and standard error is a terminal, and only
    // once the render has taken longer than a moment.
    // The time left comes from the share of the input done, then from the
    // tail's cap, in_uTailCapFrames (0 for no tail). in_pShareText follows
    // the share: what the input's frames stand for.
    CProgressBar(bool in_bEnabled, int64_t in_iInputFrames, uint32_t in_uSampleRate,
                 uint64_t in_uTailCapFrames, const char* in_pShareText = "of the input");
    ~CProgressBar() { Finish(); }
    void Update(uint64_t in_uInputFrames, uint64_t in_uTailFrames);
    void Finish();

private:
    bool m_bEnabled;
    bool m_bShown = false;
    int64_t m_iInputFrames;
    uint32_t m_uSampleRate;
    uint64_t m_uTailCapFrames;
    std::string m_ShareText;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_LastDraw;
};

struct OutputFacts
{
    std::string Path;
    unsigned uChannels;
    uint32_t uSampleRate;
    float fPeak;
    uint64_t uOverFullScale;
    OutputFormat Format;
    double dRmsDbfs;     // -inf for silence
    double dLufs;        // -inf when it cannot be measured
    double dGainDb;      // applied to reach a level
    std::string GainWhy; // empty when no level was asked for
    std::vector<std::string> ModelNotes;
};

// Warnings (clipping, output beyond full scale, a capped tail, replaced
// input samples) always; the summary unless quiet. Both on standard error, so standard output can
// carry audio.
void ReportRender(const RenderStats& in_Stats, const RenderOptions& in_Options,
                  const OutputFacts& in_Output, bool in_bQuiet);
// The warnings alone, each after in_Prefix ("hit-03.wav: ").
void ReportWarnings(const RenderStats& in_Stats, const RenderOptions& in_Options,
                    const OutputFacts& in_Output, const std::string& in_Prefix);

std::string Decibels(float in_fLinear);
} // namespace zotambrel
