// Runs an audio source through the effect voice, one instance per channel,
// buffer by buffer, then renders the tail until every instance reports its
// end or the cap is reached.
#pragma once

#include "audio/AudioFile.h"
#include "effect/PluginHost.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zotambrel
{
// The effect judges each tail buffer on its own; a buffer of a few frames
// near a zero crossing can look silent while the tail is loud. A channel's
// tail ends once the effect has called it silent over this many
// consecutive frames (one buffer at 1024 frames and more).
const uint64_t TAIL_HOLD_FRAMES = 1024;
// A tail cut by the cap fades out over its last 10 ms instead of clicking.
const double CAP_FADE_SECONDS = 0.010;

struct RenderOptions
{
    uint16_t uBlockFrames = 512;
    bool bTail = true;
    double dMaxTailSeconds = 30.0;
    bool bSanitize = false; // non-finite input samples become 0 instead of an error
    size_t uThreads = 0;    // 0: as many as help
};

struct RenderStats
{
    uint64_t uInputFrames = 0;
    uint64_t uOutputFrames = 0;
    uint64_t uTailFrames = 0;
    bool bTailCapped = false; // the cap, not the effect, ended the tail
    uint64_t uSanitized = 0;  // non-finite input samples replaced by 0
    size_t uThreads = 1;      // threads the channels ran on
};

// Called after every buffer with the frames done so far.
using ProgressFn = std::function<void(uint64_t in_uInputFrames, uint64_t in_uTailFrames)>;

bool RenderThrough(ZoHost::CZoEffectVoice& io_Voice, IAudioSource& io_Source, IAudioSink& io_Sink,
                   const RenderOptions& in_Options, RenderStats& out_Stats,
                   const ProgressFn& in_Progress, std::string& out_Error);
} // namespace zotambrel
