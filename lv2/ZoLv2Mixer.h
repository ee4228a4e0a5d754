// Crossing over from one voice to the next on the audio thread. The new
// voice's input fades in over a few milliseconds while the old voice's input
// fades out; the old voice keeps ringing on silence, summed into the output,
// until its level falls below the effect's tail threshold, and then fades
// out. Nothing here allocates.
#pragma once

#include "ZoLv2EffectSet.h"

#include <cstdint>

namespace zolv2
{
class CSetMixer
{
public:
    static const uint32_t MAX_RETIRED = 4;

    // in_uFadeFrames: length of every crossfade; in_uWindowFrames: frames
    // over which a ringing voice's level is measured; in_uMaxRingFrames: the
    // longest a voice may ring before it fades out regardless.
    CSetMixer(uint32_t in_uFadeFrames, uint32_t in_uWindowFrames, uint64_t in_uMaxRingFrames);

    CEffectSet* Current() const { return m_Current.pSet; }
    // A new voice can be taken once the last crossover is complete and no
    // voice is still fading out.
    bool CanAccept() const
    {
        return m_Dying.pSet == nullptr && m_Current.uFade >= m_uFadeFrames &&
               (m_Ringing.pSet == nullptr || m_Ringing.uFade >= m_uFadeFrames);
    }
    // Before any frame has run since the last Restart, the new voice simply
    // replaces the old; afterwards they cross over.
    void Accept(CEffectSet* in_pSet);
    // Drops every voice but the current one (retired) and resets it.
    void Restart();
    void SetLevels(float in_fDirectDb, float in_fOutputDb);

    // in_uFrames at most the voices' MaxFrames; in and out may be the same
    // buffers. Silence when there is no voice.
    void Process(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uChannels,
                 uint32_t in_uFrames);

    // Voices done with; the caller ends them off the audio thread.
    CEffectSet* TakeRetired();

private:
    struct Voice
    {
        CEffectSet* pSet = nullptr;
        uint32_t uFade = 0;   // frames of its current fade done
        uint64_t uRing = 0;   // frames rung on silence
        double dEnergy = 0.0; // sum of squares in the window so far
        uint32_t uWindow = 0; // frames in the window so far
    };
    void Retire(CEffectSet* in_pSet);
    float FadeGain(uint32_t in_uDone) const;
    // Adds in_fGain0 + n * in_fStep times the voice's output.
    static void AddScaled(const CEffectSet& in_Set, float* const* in_ppOut, uint32_t in_uChannels,
                          uint32_t in_uFrames, float in_fGain0, float in_fStep);
    void Measure(Voice& io_Voice, uint32_t in_uFrames);

    uint32_t m_uFadeFrames;
    uint32_t m_uWindowFrames;
    uint64_t m_uMaxRingFrames;
    bool m_bFresh = true;
    Voice m_Current; // uFade: frames of its input fade-in done
    Voice m_Ringing; // uFade: frames of its input fade-out done
    Voice m_Dying;   // uFade: frames of its output fade-out done
    CEffectSet* m_apRetired[MAX_RETIRED] = {};
};
} // namespace zolv2
