// Runs an audio source through one effect instance per channel, buffer by
// buffer, then renders the tail until every instance reports its end or the
// cap is reached.
#pragma once

#include "AudioFile.h"
#include "PluginHost.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zotambrel
{
struct RenderOptions
{
    uint16_t uBlockFrames = 512;
    bool bTail = true;
    double dMaxTailSeconds = 30.0;
};

struct RenderStats
{
    uint64_t uInputFrames = 0;
    uint64_t uOutputFrames = 0;
    uint64_t uTailFrames = 0;
    bool bTailCapped = false; // the cap, not the effect, ended the tail
};

// Called after every buffer with the frames done so far.
using ProgressFn = std::function<void(uint64_t in_uInputFrames, uint64_t in_uTailFrames)>;

bool RenderThrough(CEffectChannels& io_Effects, IAudioSource& io_Source, CSoundFileSink& io_Sink,
                   const RenderOptions& in_Options, RenderStats& out_Stats,
                   const ProgressFn& in_Progress, std::string& out_Error);
} // namespace zotambrel
