// The voices on the audio thread. One plays: it takes the input, and a new
// one takes over from it with a crossfade of the input over a few
// milliseconds. Each voice it replaces keeps ringing on silence, summed into
// the output, until its own level falls below the effect's tail threshold;
// it then fades out over those few milliseconds. The pool has a fixed
// number of places: only when every one is taken does the oldest ringing
// voice fade out early to make room. With the plug-in disabled, the input
// reaches no voice and passes to the output dry, while the voices ring out.
// Nothing here allocates once Reserve is done.
#pragma once

#include "ZoLv2EffectSet.h"
#include "ZoLv2FixedQueue.h"

#include <cstdint>
#include <vector>

namespace zolv2
{
class CVoicePool
{
public:
    // The playing voice and up to seven that still ring.
    static const size_t MAX_VOICES = 8;

    // in_uFadeFrames: length of every crossfade; in_uWindowFrames: frames
    // over which a ringing voice's level is measured; in_uMaxRingFrames: the
    // longest a voice may ring before it fades out regardless.
    CVoicePool(uint32_t in_uFadeFrames, uint32_t in_uWindowFrames, uint64_t in_uMaxRingFrames);
    // Off the audio thread, before Process: room for the input of
    // in_uChannels channels of in_uMaxFrames each while the bypass fades.
    void Reserve(uint32_t in_uChannels, uint32_t in_uMaxFrames);

    CEffectSet* Current() const { return m_aVoices[m_uCurrent].pSet; }
    // True when a new voice can be taken now: the playing one has faded in
    // and a place is free. When every place is taken, the oldest ringing
    // voice starts fading out, and a place is free once it has.
    bool MakeRoom();
    // Before any frame has run since the last Restart, the new voice simply
    // replaces the playing one; afterwards they cross over (after MakeRoom).
    void Accept(CEffectSet* in_pSet);
    // Drops every voice but the playing one (retired) and resets it.
    void Restart();
    void SetLevels(float in_fDirectDb, float in_fOutputDb);
    // Off: the input fades away from the voices and passes dry instead.
    void SetEnabled(bool in_bEnabled) { m_bEnabled = in_bEnabled; }

    // in_uFrames at most the voices' MaxFrames; in and out may be the same
    // buffers. Silence from the voices when there is none.
    void Process(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uChannels,
                 uint32_t in_uFrames);

    // Voices done with; the caller ends them off the audio thread.
    bool TakeRetired(CEffectSet*& out_pSet) { return m_Retired.Pop(out_pSet); }
    // Voices playing, ringing or fading out.
    size_t Live() const;

private:
    enum class Role
    {
        FREE,
        PLAYING, // takes the input; uFade: frames of its fade-in done
        RINGING, // uFade: frames of its input's fade-out done
        FADING   // uFade: frames of its output's fade-out done
    };
    struct Voice
    {
        CEffectSet* pSet = nullptr;
        Role eRole = Role::FREE;
        uint32_t uFade = 0;
        uint64_t uRing = 0;   // frames rung on silence
        double dEnergy = 0.0; // sum of squares in the window so far
        uint32_t uWindow = 0; // frames in the window so far
        uint64_t uAge = 0;    // when it stopped playing, to find the oldest
    };

    float FadeGain(uint32_t in_uDone) const;
    void Retire(Voice& io_Voice);
    size_t FreePlace() const;
    // The input as the voices take it, and the dry part the bypass adds.
    const float* const* SplitInput(const float* const* in_ppIn, uint32_t in_uChannels,
                                   uint32_t in_uFrames, bool& out_bDry);
    void RunVoices(const float* const* in_ppWet, uint32_t in_uFrames);
    void Mix(float* const* in_ppOut, uint32_t in_uChannels, uint32_t in_uFrames, bool in_bDry);
    void Advance(uint32_t in_uFrames);
    // Adds in_fGain0 + n * in_fStep times the voice's output.
    static void AddScaled(const CEffectSet& in_Set, float* const* in_ppOut, uint32_t in_uChannels,
                          uint32_t in_uFrames, float in_fGain0, float in_fStep);
    void Measure(Voice& io_Voice, uint32_t in_uFrames);

    uint32_t m_uFadeFrames;
    uint32_t m_uWindowFrames;
    uint64_t m_uMaxRingFrames;
    bool m_bFresh = true;
    Voice m_aVoices[MAX_VOICES];
    size_t m_uCurrent = 0;
    uint64_t m_uClock = 0;
    // Room for every voice twice over: a Restart and the Accept after it
    // may retire all of them before the caller drains the queue.
    CFixedQueue<CEffectSet*, 2 * MAX_VOICES> m_Retired;
    // The bypass: the share of the input the voices take, moving towards
    // 1 (enabled) or 0 by one fade's length.
    bool m_bEnabled = true;
    float m_fWet = 1.0f;
    uint32_t m_uChannels = 0;
    uint32_t m_uMaxFrames = 0;
    std::vector<float> m_Wet, m_Dry; // planar, m_uMaxFrames per channel
    const float* m_apWet[2] = {};
};
} // namespace zolv2
