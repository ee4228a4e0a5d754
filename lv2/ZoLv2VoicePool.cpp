/*
 * Runs effect voices one audio block at a time and hands the input from one voice to the next by
 * crossfade. Process splits the input into a share for the voices and a dry share, lets each voice
 * render into its own output, sums those and the dry share into the host's buffers, and only then
 * moves the fade counters on. RunVoices and Mix therefore see the same uFade within a block. A
 * caller asks MakeRoom before Accept and drains the retired queue afterwards, since no voice is
 * deleted here.
 */
#include "ZoLv2VoicePool.h"

#include <ZoModalSynth.h>

#include <algorithm>

namespace zolv2
{
namespace
{
// One past the last index, so it cannot be mistaken for a place.
const size_t NONE = CVoicePool::MAX_VOICES;

uint32_t Advanced(uint32_t in_uDone, uint32_t in_uFrames, uint32_t in_uLength)
{
    // Summed in 64 bits so that a large block cannot wrap the counter, then held at the length:
    // 400 done plus 256 frames of a 480-frame fade gives 480.
    return uint32_t(std::min<uint64_t>(uint64_t(in_uDone) + in_uFrames, in_uLength));
}
} // namespace

CVoicePool::CVoicePool(uint32_t in_uFadeFrames, uint32_t in_uWindowFrames,
                       uint64_t in_uMaxRingFrames)
    : m_uFadeFrames(std::max<uint32_t>(in_uFadeFrames, 1)),
      m_uWindowFrames(std::max<uint32_t>(in_uWindowFrames, 1)), m_uMaxRingFrames(in_uMaxRingFrames)
{
}

void CVoicePool::Reserve(uint32_t in_uChannels, uint32_t in_uMaxFrames)
{
    // m_apWet has two entries, so the pool never prepares more than two channels.
    m_uChannels = std::min<uint32_t>(in_uChannels, 2);
    m_uMaxFrames = in_uMaxFrames;
    m_Wet.assign(size_t(m_uChannels) * in_uMaxFrames, 0.0f);
    m_Dry.assign(size_t(m_uChannels) * in_uMaxFrames, 0.0f);
}

float CVoicePool::FadeGain(uint32_t in_uDone) const
{
    return std::min(1.0f, float(in_uDone) / float(m_uFadeFrames));
}

void CVoicePool::Retire(Voice& io_Voice)
{
    // Never full: it holds each voice at most once and is drained after
    // every run and every Activate.
    if (io_Voice.pSet)
        m_Retired.Push(io_Voice.pSet);
    io_Voice = Voice();
}

size_t CVoicePool::FreePlace() const
{
    for (size_t i = 0; i < MAX_VOICES; ++i)
        if (m_aVoices[i].eRole == Role::FREE)
            return i;
    return NONE;
}

size_t CVoicePool::Live() const
{
    size_t uLive = 0;
    for (const Voice& rVoice : m_aVoices)
        uLive += rVoice.eRole == Role::FREE ? 0 : 1;
    return uLive;
}

// A false answer can still have an effect: it may have started a fade that frees a place some
// blocks later, so the caller asks again.
bool CVoicePool::MakeRoom()
{
    const Voice& rCurrent = m_aVoices[m_uCurrent];
    // Refused even with places free: Accept sets uFade back to 0, so a voice that had only reached
    // a gain of 0.25 would have its input jump to nearly full before fading out.
    if (rCurrent.pSet && rCurrent.uFade < m_uFadeFrames)
        return false;
    if (m_bFresh || !rCurrent.pSet || FreePlace() != NONE)
        return true;
    // Full: the oldest ringing voice makes room, unless one already does.
    size_t uOldest = NONE;
    for (size_t i = 0; i < MAX_VOICES; ++i)
    {
        const Voice& rVoice = m_aVoices[i];
        // One voice is already on its way out; starting another would cut a second tail short for
        // a single newcomer.
        if (rVoice.eRole == Role::FADING)
            return false;
        // uAge is the clock value at which the voice stopped playing, so the smallest number is
        // the oldest voice.
        if (rVoice.eRole == Role::RINGING &&
            (uOldest == NONE || rVoice.uAge < m_aVoices[uOldest].uAge))
            uOldest = i;
    }
    if (uOldest != NONE)
    {
        m_aVoices[uOldest].eRole = Role::FADING;
        m_aVoices[uOldest].uFade = 0;
    }
    return false;
}

void CVoicePool::Accept(CEffectSet* in_pSet)
{
    Voice& rCurrent = m_aVoices[m_uCurrent];
    // Without a free place (a caller that did not ask MakeRoom) the new
    // voice replaces the playing one rather than overrun the pool.
    if (m_bFresh || !rCurrent.pSet || FreePlace() == NONE)
    {
        // The replaced voice goes to the retired queue. The new one starts with its fade counted
        // as done, so it takes the input at full gain from its first frame.
        Retire(rCurrent);
        rCurrent.pSet = in_pSet;
        rCurrent.eRole = Role::PLAYING;
        rCurrent.uFade = m_uFadeFrames;
        return;
    }
    // Looked up while the old voice still holds its place; that voice stays where it is and only
    // m_uCurrent moves.
    const size_t uPlace = FreePlace();
    rCurrent.eRole = Role::RINGING;
    rCurrent.uFade = 0;
    rCurrent.uRing = 0;
    rCurrent.dEnergy = 0.0;
    rCurrent.uWindow = 0;
    rCurrent.uAge = m_uClock++;
    m_uCurrent = uPlace;
    // A blank Voice has uFade 0, which is what starts the fade-in on the next block.
    m_aVoices[uPlace] = Voice();
    m_aVoices[uPlace].pSet = in_pSet;
    m_aVoices[uPlace].eRole = Role::PLAYING;
}

void CVoicePool::Restart()
{
    for (size_t i = 0; i < MAX_VOICES; ++i)
        if (i != m_uCurrent)
            Retire(m_aVoices[i]);
    Voice& rCurrent = m_aVoices[m_uCurrent];
    if (rCurrent.pSet)
        rCurrent.pSet->Reset();
    rCurrent.uFade = m_uFadeFrames;
    // The bypass jumps straight to its target here, as a restart leaves no earlier sound to fade
    // from.
    m_fWet = m_bEnabled ? 1.0f : 0.0f;
    m_bFresh = true;
}

void CVoicePool::SetLevels(float in_fDirectDb, float in_fOutputDb)
{
    for (Voice& rVoice : m_aVoices)
        if (rVoice.pSet)
            rVoice.pSet->SetLevels(in_fDirectDb, in_fOutputDb);
}

void CVoicePool::AddScaled(const CEffectSet& in_Set, float* const* in_ppOut, uint32_t in_uChannels,
                           uint32_t in_uFrames, float in_fGain0, float in_fStep)
{
    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        const float* pVoice = in_Set.Output(c);
        float* pOut = in_ppOut[c];
        // The clamp matters when a fade ends inside the block: a falling gain stays at 0 for the
        // remaining frames instead of turning negative and inverting the signal.
        for (uint32_t n = 0; n < in_uFrames; ++n)
            pOut[n] += pVoice[n] * std::clamp(in_fGain0 + float(n) * in_fStep, 0.0f, 1.0f);
    }
}

void CVoicePool::Measure(Voice& io_Voice, uint32_t in_uFrames)
{
    for (uint32_t c = 0; c < io_Voice.pSet->Channels(); ++c)
    {
        const float* p = io_Voice.pSet->Output(c);
        for (uint32_t n = 0; n < in_uFrames; ++n)
            io_Voice.dEnergy += double(p[n]) * double(p[n]);
    }
    io_Voice.uWindow += in_uFrames;
    io_Voice.uRing += in_uFrames;
}

const float* const* CVoicePool::SplitInput(const float* const* in_ppIn, uint32_t in_uChannels,
                                           uint32_t in_uFrames, bool& out_bDry)
{
    const float fTarget = m_bEnabled ? 1.0f : 0.0f;
    // Comparing floats exactly works because the clamp below lands on 1.0 itself once the fade is
    // over.
    out_bDry = !(m_fWet == 1.0f && fTarget == 1.0f);
    if (!out_bDry || m_uMaxFrames < in_uFrames || in_uChannels > m_uChannels)
    {
        out_bDry = false;
        return in_ppIn;
    }
    // Copied before anything is written: in and out may be one buffer.
    const float fStep = (m_bEnabled ? 1.0f : -1.0f) / float(m_uFadeFrames);
    float fWet = m_fWet;
    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        float* pWet = m_Wet.data() + size_t(c) * m_uMaxFrames;
        float* pDry = m_Dry.data() + size_t(c) * m_uMaxFrames;
        const float* pIn = in_ppIn ? in_ppIn[c] : nullptr;
        for (uint32_t n = 0; n < in_uFrames; ++n)
        {
            // Each channel starts from the unchanged m_fWet, which is stored only after the loop,
            // so both channels follow the same ramp. With a fade of 4 frames, enabling from 0
            // gives 0.25, 0.5, 0.75 and 1, and the dry share takes the rest.
            const float fGain = std::clamp(m_fWet + float(n + 1) * fStep, 0.0f, 1.0f);
            const float fIn = pIn ? pIn[n] : 0.0f;
            pWet[n] = fIn * fGain;
            pDry[n] = fIn * (1.0f - fGain);
        }
        m_apWet[c] = pWet;
        fWet = std::clamp(m_fWet + float(in_uFrames) * fStep, 0.0f, 1.0f);
    }
    m_fWet = fWet;
    return m_apWet;
}

void CVoicePool::RunVoices(const float* const* in_ppWet, uint32_t in_uFrames)
{
    const float fStep = 1.0f / float(m_uFadeFrames);
    for (Voice& rVoice : m_aVoices)
    {
        if (!rVoice.pSet)
            continue;
        const bool bFading = rVoice.uFade < m_uFadeFrames;
        // Counting from uFade + 1 makes the two input gains add up to 1. With a fade of 4 frames
        // the new voice gets 0.25, 0.5, 0.75, 1 while the one it replaces gets 0.75, 0.5, 0.25, 0.
        const float fGain = FadeGain(rVoice.uFade + 1);
        switch (rVoice.eRole)
        {
        case Role::PLAYING:
            rVoice.pSet->Run(in_ppWet, in_uFrames, bFading ? fGain : 1.0f, bFading ? fStep : 0.0f);
            break;
        case Role::RINGING:
            // Once its input has faded out the voice is run without input, so only its tail is
            // left to sound.
            rVoice.pSet->Run(bFading ? in_ppWet : nullptr, in_uFrames, 1.0f - fGain,
                             bFading ? -fStep : 0.0f);
            break;
        case Role::FADING:
            rVoice.pSet->Run(nullptr, in_uFrames, 1.0f, 0.0f);
            break;
        case Role::FREE:
            break;
        }
    }
}

void CVoicePool::Mix(float* const* in_ppOut, uint32_t in_uChannels, uint32_t in_uFrames,
                     bool in_bDry)
{
    const CEffectSet* pCurrent = Current();
    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        float* pOut = in_ppOut[c];
        // The playing voice is copied unscaled, because its fade-in was already applied to its
        // input. The copy also overwrites whatever the host's buffer held, so it must come before
        // the sums.
        if (pCurrent)
            std::copy(pCurrent->Output(c), pCurrent->Output(c) + in_uFrames, pOut);
        else
            std::fill(pOut, pOut + in_uFrames, 0.0f);
    }
    const float fStep = 1.0f / float(m_uFadeFrames);
    for (const Voice& rVoice : m_aVoices)
        if (rVoice.eRole == Role::RINGING)
            AddScaled(*rVoice.pSet, in_ppOut, in_uChannels, in_uFrames, 1.0f, 0.0f);
        else if (rVoice.eRole == Role::FADING)
            AddScaled(*rVoice.pSet, in_ppOut, in_uChannels, in_uFrames,
                      1.0f - FadeGain(rVoice.uFade + 1), -fStep);
    if (in_bDry)
        for (uint32_t c = 0; c < in_uChannels; ++c)
            for (uint32_t n = 0; n < in_uFrames; ++n)
                in_ppOut[c][n] += m_Dry[size_t(c) * m_uMaxFrames + n];
}

void CVoicePool::Advance(uint32_t in_uFrames)
{
    for (Voice& rVoice : m_aVoices)
    {
        switch (rVoice.eRole)
        {
        case Role::PLAYING:
            rVoice.uFade = Advanced(rVoice.uFade, in_uFrames, m_uFadeFrames);
            break;
        case Role::FADING:
            rVoice.uFade = Advanced(rVoice.uFade, in_uFrames, m_uFadeFrames);
            if (rVoice.uFade >= m_uFadeFrames)
                Retire(rVoice);
            break;
        case Role::RINGING:
        {
            // A block that still carried some faded input is not measured, even if the fade ends
            // within it; uRing and the window count only blocks run wholly on silence.
            if (rVoice.uFade < m_uFadeFrames)
                rVoice.uFade = Advanced(rVoice.uFade, in_uFrames, m_uFadeFrames);
            else
                Measure(rVoice, in_uFrames);
            bool bEnd = rVoice.uRing >= m_uMaxRingFrames;
            // Tested once per block, so a window may run over: with a window of 4800 and blocks of
            // 512 it closes at 5120 frames. The mean square divides by the frames really gathered,
            // and is a power, not an amplitude.
            if (rVoice.uWindow >= m_uWindowFrames)
            {
                const double dMean =
                    rVoice.dEnergy / (double(rVoice.uWindow) * rVoice.pSet->Channels());
                // A NaN level ends it too.
                bEnd = bEnd || !(dMean >= double(ZOTAMBREL_TAIL_THRESHOLD));
                rVoice.dEnergy = 0.0;
                rVoice.uWindow = 0;
            }
            if (bEnd)
            {
                // The output fade starts with the next block, since Mix has already added this one
                // at full gain.
                rVoice.eRole = Role::FADING;
                rVoice.uFade = 0;
            }
            break;
        }
        case Role::FREE:
            break;
        }
    }
}

void CVoicePool::Process(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uChannels,
                         uint32_t in_uFrames)
{
    // A run of zero frames leaves the pool fresh, so a voice accepted after it still replaces the
    // playing one without a crossfade.
    m_bFresh = m_bFresh && in_uFrames == 0;
    bool bDry = false;
    // Every voice takes its input before the output is written: the host
    // may hand the same buffer for both.
    const float* const* ppWet = SplitInput(in_ppIn, in_uChannels, in_uFrames, bDry);
    RunVoices(ppWet, in_uFrames);
    Mix(in_ppOut, in_uChannels, in_uFrames, bDry);
    Advance(in_uFrames);
}
} // namespace zolv2
