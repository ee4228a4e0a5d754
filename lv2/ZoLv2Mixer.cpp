/*
 * Mixes up to three voices while one replaces another. A voice moves from current to ringing to
 * dying and then to the retired list, from which TakeRetired hands it to the caller. Accept shifts
 * the voices along and Process does the rest: it runs them all, sums their outputs, then advances
 * the fades and the level test. The caller must check CanAccept before Accept and empty the
 * retired list after a run.
 */
#include "ZoLv2Mixer.h"

#include <ZoModalSynth.h>

#include <algorithm>

namespace zolv2
{

// Both lengths are raised to at least 1, since the fade length is a divisor and an empty window
// would have no mean.
CSetMixer::CSetMixer(uint32_t in_uFadeFrames, uint32_t in_uWindowFrames, uint64_t in_uMaxRingFrames)
    : m_uFadeFrames(std::max<uint32_t>(in_uFadeFrames, 1)),
      m_uWindowFrames(std::max<uint32_t>(in_uWindowFrames, 1)), m_uMaxRingFrames(in_uMaxRingFrames)
{
}

float CSetMixer::FadeGain(uint32_t in_uDone) const
{
    return std::min(1.0f, float(in_uDone) / float(m_uFadeFrames));
}

void CSetMixer::Retire(CEffectSet* in_pSet)
{
    if (!in_pSet)
        return;
    for (CEffectSet*& rpSlot : m_apRetired)
        if (!rpSlot)
        {
            rpSlot = in_pSet;
            return;
        }
    // Cannot happen: at most three voices live and the caller drains the
    // list after every run. Keeping the voice is safer than losing it.
}

// Gives up one voice a call, in slot order, and null once the list is empty; call it until then.
CEffectSet* CSetMixer::TakeRetired()
{
    for (CEffectSet*& rpSlot : m_apRetired)
        if (rpSlot)
        {
            CEffectSet* pSet = rpSlot;
            rpSlot = nullptr;
            return pSet;
        }
    return nullptr;
}

void CSetMixer::Accept(CEffectSet* in_pSet)
{
    // With no sound to carry over, the new voice starts with its fade marked complete, so its
    // input enters at full gain.
    if (m_bFresh || !m_Current.pSet)
    {
        Retire(m_Current.pSet);
        m_Current = Voice();
        m_Current.pSet = in_pSet;
        m_Current.uFade = m_uFadeFrames;
        return;
    }
    // The caller checked CanAccept: the dying slot is free.
    m_Dying = Voice();
    // The moves run from the oldest voice to the newest; in any other order a pointer would be
    // overwritten before it had moved on.
    m_Dying.pSet = m_Ringing.pSet;
    m_Ringing = m_Current;
    m_Ringing.uFade = 0;
    m_Ringing.uRing = 0;
    m_Current = Voice();
    m_Current.pSet = in_pSet;
}

void CSetMixer::Restart()
{
    Retire(m_Ringing.pSet);
    Retire(m_Dying.pSet);
    m_Ringing = Voice();
    m_Dying = Voice();
    if (m_Current.pSet)
        m_Current.pSet->Reset();
    // Marks the fade-in complete, so the reset voice takes its input at full gain and CanAccept
    // holds at once.
    m_Current.uFade = m_uFadeFrames;
    m_bFresh = true;
}

void CSetMixer::SetLevels(float in_fDirectDb, float in_fOutputDb)
{
    // Old voices get the new levels too, so a level change during a crossover applies to the whole
    // sum.
    for (Voice* pVoice : {&m_Current, &m_Ringing, &m_Dying})
        if (pVoice->pSet)
            pVoice->pSet->SetLevels(in_fDirectDb, in_fOutputDb);
}

void CSetMixer::AddScaled(const CEffectSet& in_Set, float* const* in_ppOut, uint32_t in_uChannels,
                          uint32_t in_uFrames, float in_fGain0, float in_fStep)
{
    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        const float* pVoice = in_Set.Output(c);
        float* pOut = in_ppOut[c];
        for (uint32_t n = 0; n < in_uFrames; ++n)
            pOut[n] += pVoice[n] * std::clamp(in_fGain0 + float(n) * in_fStep, 0.0f, 1.0f);
    }
}

void CSetMixer::Measure(Voice& io_Voice, uint32_t in_uFrames)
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

void CSetMixer::Process(const float* const* in_ppIn, float* const* in_ppOut, uint32_t in_uChannels,
                        uint32_t in_uFrames)
{
    // A run of zero frames makes no sound and leaves the mixer fresh.
    m_bFresh = m_bFresh && in_uFrames == 0;
    const float fStep = 1.0f / float(m_uFadeFrames);

    // Every voice takes its input before the output is written: the host
    // may hand the same buffer for both.
    const bool bFadingIn = m_Current.uFade < m_uFadeFrames;
    // The +1 makes the last fade frame reach full gain. With a fade of 4, the new voice's input
    // gets 0.25, 0.5, 0.75, 1 and the old one's 0.75, 0.5, 0.25, 0, so the two sum to 1 at each
    // frame. A block longer than the fade is held at the ends by the clamp in Run.
    const float fInGain = FadeGain(m_Current.uFade + 1);
    if (m_Current.pSet)
        m_Current.pSet->Run(in_ppIn, in_uFrames, bFadingIn ? fInGain : 1.0f,
                            bFadingIn ? fStep : 0.0f);
    const bool bRingFading = m_Ringing.pSet && m_Ringing.uFade < m_uFadeFrames;
    if (m_Ringing.pSet)
        m_Ringing.pSet->Run(bRingFading ? in_ppIn : nullptr, in_uFrames,
                            1.0f - FadeGain(m_Ringing.uFade + 1), bRingFading ? -fStep : 0.0f);
    if (m_Dying.pSet)
        m_Dying.pSet->Run(nullptr, in_uFrames, 1.0f, 0.0f);

    for (uint32_t c = 0; c < in_uChannels; ++c)
    {
        float* pOut = in_ppOut[c];
        // The current voice overwrites the output and the others add to it, so this loop must come
        // first.
        if (m_Current.pSet)
            std::copy(m_Current.pSet->Output(c), m_Current.pSet->Output(c) + in_uFrames, pOut);
        else
            std::fill(pOut, pOut + in_uFrames, 0.0f);
    }
    if (m_Ringing.pSet)
        AddScaled(*m_Ringing.pSet, in_ppOut, in_uChannels, in_uFrames, 1.0f, 0.0f);
    if (m_Dying.pSet)
        AddScaled(*m_Dying.pSet, in_ppOut, in_uChannels, in_uFrames,
                  1.0f - FadeGain(m_Dying.uFade + 1), -fStep);

    // Advance the fades and the ringing voice's level test.
    m_Current.uFade =
        uint32_t(std::min<uint64_t>(uint64_t(m_Current.uFade) + in_uFrames, m_uFadeFrames));
    if (m_Dying.pSet)
    {
        m_Dying.uFade =
            uint32_t(std::min<uint64_t>(uint64_t(m_Dying.uFade) + in_uFrames, m_uFadeFrames));
        if (m_Dying.uFade >= m_uFadeFrames)
        {
            Retire(m_Dying.pSet);
            m_Dying = Voice();
        }
    }
    if (m_Ringing.pSet)
    {
        // Measuring starts with the block after the input fade-out ends, so the energy and the
        // ring time cover only blocks run wholly on silence.
        if (m_Ringing.uFade < m_uFadeFrames)
            m_Ringing.uFade =
                uint32_t(std::min<uint64_t>(uint64_t(m_Ringing.uFade) + in_uFrames, m_uFadeFrames));
        else
            Measure(m_Ringing, in_uFrames);
        bool bEnd = m_Ringing.uRing >= m_uMaxRingFrames;
        if (m_Ringing.uWindow >= m_uWindowFrames)
        {
            // Mean square per sample over all channels: an energy of 2 over 100 frames of 2
            // channels gives 0.01.
            const double dMean =
                m_Ringing.dEnergy / (double(m_Ringing.uWindow) * m_Ringing.pSet->Channels());
            bEnd = bEnd || !(dMean >= ZOTAMBREL_TAIL_THRESHOLD); // a NaN level ends it too
            m_Ringing.dEnergy = 0.0;
            m_Ringing.uWindow = 0;
        }
        // The voice keeps ringing if the dying slot is taken. Once moved, its output fade starts
        // with the next block.
        if (bEnd && !m_Dying.pSet)
        {
            m_Dying = Voice();
            m_Dying.pSet = m_Ringing.pSet;
            m_Ringing = Voice();
        }
    }
}
} // namespace zolv2
