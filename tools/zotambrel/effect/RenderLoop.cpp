#include "effect/RenderLoop.h"
#include "effect/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zotambrel
{
namespace
{
// Planar buffers, one run of uMaxFrames floats per channel, each handed to
// its channel's instance as a one-channel host buffer.
class CBlock
{
public:
    CBlock(size_t in_uChannels, uint16_t in_uFrames)
        : m_uChannels(in_uChannels), m_uFrames(in_uFrames), m_Planar(in_uChannels * in_uFrames),
          m_Interleaved(in_uChannels * in_uFrames)
    {
    }

    float* Interleaved() { return m_Interleaved.data(); }

    // Frames beyond in_uFrames are zero: an instance that renders nothing
    // leaves its buffer as it was given. One channel is a plain copy.
    void Deinterleave(size_t in_uFrames)
    {
        for (size_t c = 0; c < m_uChannels; ++c)
        {
            float* pTo = m_Planar.data() + c * m_uFrames;
            if (m_uChannels == 1)
                std::copy(m_Interleaved.begin(), m_Interleaved.begin() + in_uFrames, pTo);
            else
                for (size_t n = 0; n < in_uFrames; ++n)
                    pTo[n] = m_Interleaved[n * m_uChannels + c];
            std::fill(pTo + in_uFrames, pTo + m_uFrames, 0.0f);
        }
    }

    void Interleave()
    {
        if (m_uChannels == 1)
        {
            std::copy(m_Planar.begin(), m_Planar.end(), m_Interleaved.begin());
            return;
        }
        for (size_t c = 0; c < m_uChannels; ++c)
            for (size_t n = 0; n < m_uFrames; ++n)
                m_Interleaved[n * m_uChannels + c] = m_Planar[c * m_uFrames + n];
    }

    void Silence() { std::fill(m_Planar.begin(), m_Planar.end(), 0.0f); }

    // Runs channel c's instance over its run; returns the buffer state it
    // hands back and the frames it marked valid. Touches channel c alone, so
    // channels may run on different threads.
    ZORESULT Run(ZoHost::CZoEffectVoice& io_Voice, size_t in_uChannel, uint16_t in_uValidFrames,
                 ZORESULT in_eState, size_t& out_uValid)
    {
        uint16_t uValid = 0;
        const ZORESULT eState =
            io_Voice.Execute(in_uChannel, m_Planar.data() + in_uChannel * m_uFrames, m_uFrames,
                             in_uValidFrames, in_eState, uValid);
        out_uValid = uValid;
        return eState;
    }

private:
    size_t m_uChannels;
    uint16_t m_uFrames;
    std::vector<float> m_Planar;
    std::vector<float> m_Interleaved;
};

struct ChannelRun
{
    size_t uValid = 0;
    uint64_t uQuietFrames = 0; // consecutive frames the effect called silent
    bool bEnded = false;
};

size_t MostValid(const std::vector<ChannelRun>& in_Runs)
{
    size_t uValid = 0;
    for (const ChannelRun& rRun : in_Runs)
        uValid = std::max(uValid, rRun.uValid);
    return uValid;
}

std::string Position(size_t in_uChannel, uint64_t in_uFrame, uint32_t in_uSampleRate)
{
    char aText[128];
    snprintf(aText, sizeof(aText), "channel %zu, frame %llu (%.3f s)", in_uChannel + 1,
             static_cast<unsigned long long>(in_uFrame),
             static_cast<double>(in_uFrame) / in_uSampleRate);
    return aText;
}

// True when no sample is NaN or infinite: one pass without a branch, which
// the compiler vectorises; the slow search for the culprit runs only when it
// fails. NaN fails the comparison as infinity does.
bool AllFinite(const float* in_pSamples, size_t in_uCount)
{
    uint32_t uBad = 0;
    for (size_t i = 0; i < in_uCount; ++i)
        uBad |= std::fabs(in_pSamples[i]) <= std::numeric_limits<float>::max() ? 0u : 1u;
    return uBad == 0;
}

// NaN or infinity in the input would make a resonator's state non-finite
// for the rest of the channel; refused, or replaced by 0 when asked.
bool CheckInput(float* io_pInterleaved, size_t in_uFrames, size_t in_uChannels,
                uint64_t in_uFirstFrame, const RenderOptions& in_Options, RenderStats& io_Stats,
                const IAudioSource& in_Source, std::string& out_Error)
{
    if (AllFinite(io_pInterleaved, in_uFrames * in_uChannels))
        return true;
    for (size_t i = 0; i < in_uFrames * in_uChannels; ++i)
    {
        if (std::isfinite(io_pInterleaved[i]))
            continue;
        if (!in_Options.bSanitize)
        {
            out_Error = "the input holds a sample that is " +
                        std::string(std::isnan(io_pInterleaved[i]) ? "NaN" : "infinite") + " at " +
                        Position(i % in_uChannels, in_uFirstFrame + i / in_uChannels,
                                 in_Source.SampleRate()) +
                        "; --sanitize replaces such samples by 0";
            return false;
        }
        io_pInterleaved[i] = 0.0f;
        ++io_Stats.uSanitized;
    }
    return true;
}

// A non-finite output sample means the resonators overflowed; no file may
// carry it.
bool CheckOutput(const float* in_pInterleaved, size_t in_uFrames, size_t in_uChannels,
                 uint64_t in_uFirstFrame, uint32_t in_uSampleRate, std::string& out_Error)
{
    if (AllFinite(in_pInterleaved, in_uFrames * in_uChannels))
        return true;
    for (size_t i = 0; i < in_uFrames * in_uChannels; ++i)
        if (!std::isfinite(in_pInterleaved[i]))
        {
            out_Error =
                "the output overflowed to " +
                std::string(std::isnan(in_pInterleaved[i]) ? "NaN" : "infinity") + " at " +
                Position(i % in_uChannels, in_uFirstFrame + i / in_uChannels, in_uSampleRate) +
                ": the model's levels or the input are too large for the effect";
            return false;
        }
    return true;
}

// Holds back the last frames written, so that a tail cut by the cap can
// fade out over them; anything else passes unchanged.
class CFadeHold
{
public:
    CFadeHold(IAudioSink& io_Sink, size_t in_uChannels, size_t in_uHoldFrames)
        : m_rSink(io_Sink), m_uChannels(in_uChannels), m_uHold(in_uHoldFrames)
    {
    }

    bool Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error)
    {
        m_Held.insert(m_Held.end(), in_pInterleaved, in_pInterleaved + in_uFrames * m_uChannels);
        const size_t uHeldFrames = m_Held.size() / m_uChannels;
        if (uHeldFrames <= 2 * m_uHold)
            return true;
        return Pass(uHeldFrames - m_uHold, out_Error);
    }

    // Writes what is held, faded to silence over in_uFadeFrames when given.
    bool Finish(size_t in_uFadeFrames, std::string& out_Error)
    {
        const size_t uHeldFrames = m_Held.size() / m_uChannels;
        const size_t uFade = std::min(in_uFadeFrames, uHeldFrames);
        for (size_t n = 0; n < uFade; ++n)
        {
            const float fGain = static_cast<float>(uFade - 1 - n) / static_cast<float>(uFade);
            float* pFrame = m_Held.data() + (uHeldFrames - uFade + n) * m_uChannels;
            for (size_t c = 0; c < m_uChannels; ++c)
                pFrame[c] *= fGain;
        }
        return Pass(uHeldFrames, out_Error);
    }

private:
    bool Pass(size_t in_uFrames, std::string& out_Error)
    {
        if (in_uFrames == 0)
            return true;
        if (!m_rSink.Write(m_Held.data(), in_uFrames, out_Error))
            return false;
        m_Held.erase(m_Held.begin(),
                     m_Held.begin() + static_cast<std::ptrdiff_t>(in_uFrames * m_uChannels));
        return true;
    }

    IAudioSink& m_rSink;
    size_t m_uChannels;
    size_t m_uHold;
    std::vector<float> m_Held;
};
} // namespace

namespace
{
// One pass of a source through the voice: the input buffers, then the tail,
// every buffer checked and written through the fade hold.
class CRenderRun
{
public:
    CRenderRun(ZoHost::CZoEffectVoice& io_Voice, IAudioSource& io_Source, IAudioSink& io_Sink,
               const RenderOptions& in_Options, RenderStats& out_Stats,
               const ProgressFn& in_Progress)
        : m_rVoice(io_Voice), m_rSource(io_Source), m_rOptions(in_Options), m_rStats(out_Stats),
          m_rProgress(in_Progress), m_uChannels(io_Voice.Channels()),
          m_uFrames(in_Options.uBlockFrames), m_uRate(io_Source.SampleRate()),
          m_Block(m_uChannels, m_uFrames), m_uCapFrames(CapFrames(in_Options, m_uRate)),
          m_uFadeFrames(FadeFrames(in_Options, m_uRate)),
          m_Output(io_Sink, m_uChannels, m_uFadeFrames),
          m_Workers(RenderThreads(in_Options.uThreads, m_uChannels, m_uFrames)), m_Runs(m_uChannels)
    {
        m_rStats = RenderStats();
        m_rStats.uThreads = m_Workers.Threads();
    }

    bool Input(std::string& out_Error);
    bool Tail(std::string& out_Error);

    bool Finish(std::string& out_Error)
    {
        if (!m_Output.Finish(m_rStats.bTailCapped ? m_uFadeFrames : 0, out_Error))
            return false;
        m_rStats.uOutputFrames = m_uWritten;
        return true;
    }

private:
    static uint64_t CapFrames(const RenderOptions& in_Options, uint32_t in_uRate)
    {
        const double dCap = std::floor(in_Options.dMaxTailSeconds * in_uRate);
        return in_Options.bTail && dCap > 0.0 ? static_cast<uint64_t>(dCap) : 0;
    }

    static size_t FadeFrames(const RenderOptions& in_Options, uint32_t in_uRate)
    {
        const double dCap = std::floor(in_Options.dMaxTailSeconds * in_uRate);
        return static_cast<size_t>(std::min<double>(dCap, std::round(CAP_FADE_SECONDS * in_uRate)));
    }

    // Checks the first in_uKeep interleaved frames and writes them.
    bool Emit(size_t in_uKeep, std::string& out_Error)
    {
        if (!CheckOutput(m_Block.Interleaved(), in_uKeep, m_uChannels, m_uWritten, m_uRate,
                         out_Error) ||
            !m_Output.Write(m_Block.Interleaved(), in_uKeep, out_Error))
            return false;
        m_uWritten += in_uKeep;
        return true;
    }

    void Progress() const
    {
        if (m_rProgress)
            m_rProgress(m_rStats.uInputFrames, m_rStats.uTailFrames);
    }

    // One tail buffer through every channel whose tail has not ended.
    void TailBuffer();

    ZoHost::CZoEffectVoice& m_rVoice;
    IAudioSource& m_rSource;
    const RenderOptions& m_rOptions;
    RenderStats& m_rStats;
    const ProgressFn& m_rProgress;
    size_t m_uChannels;
    uint16_t m_uFrames;
    uint32_t m_uRate;
    CBlock m_Block;
    uint64_t m_uCapFrames;
    size_t m_uFadeFrames;
    CFadeHold m_Output;
    CParallelFor m_Workers;
    std::vector<ChannelRun> m_Runs;
    uint64_t m_uWritten = 0;
};

// The input, at the state that leaves the tail stage off.
bool CRenderRun::Input(std::string& out_Error)
{
    for (;;)
    {
        size_t uRead = 0;
        if (!m_rSource.Read(m_Block.Interleaved(), m_uFrames, uRead, out_Error))
            return false;
        if (uRead == 0)
            return true;
        if (!CheckInput(m_Block.Interleaved(), uRead, m_uChannels, m_rStats.uInputFrames,
                        m_rOptions, m_rStats, m_rSource, out_Error))
            return false;
        m_Block.Deinterleave(uRead);
        m_Workers.Run(m_uChannels,
                      [&](size_t c) {
                          m_Block.Run(m_rVoice, c, static_cast<uint16_t>(uRead), RESULT_DATA_READY,
                                      m_Runs[c].uValid);
                      });
        m_Block.Interleave();
        m_rStats.uInputFrames += uRead;
        // The effect fills a short last buffer up to its end; with a tail
        // those frames are its first ones.
        const size_t uValid = std::max(uRead, MostValid(m_Runs));
        const size_t uKeep =
            uRead + static_cast<size_t>(std::min<uint64_t>(uValid - uRead, m_uCapFrames));
        if (!Emit(uKeep, out_Error))
            return false;
        m_rStats.uTailFrames += uKeep - uRead;
        Progress();
        if (uRead < m_uFrames)
            return true;
    }
}

void CRenderRun::TailBuffer()
{
    // Channels whose tail has ended stay silent until the others end.
    m_Block.Silence();
    m_Workers.Run(m_uChannels,
                  [&](size_t c)
                  {
                      ChannelRun& rRun = m_Runs[c];
                      rRun.uValid = 0;
                      if (rRun.bEnded)
                          return;
                      // A buffer handed back at "no more data" is one the
                      // effect found silent.
                      if (m_Block.Run(m_rVoice, c, 0, RESULT_NO_MORE_DATA, rRun.uValid) ==
                          RESULT_NO_MORE_DATA)
                          rRun.uQuietFrames += m_uFrames;
                      else
                          rRun.uQuietFrames = 0;
                      rRun.bEnded = rRun.uQuietFrames >= TAIL_HOLD_FRAMES;
                  });
    m_Block.Interleave();
}

bool CRenderRun::Tail(std::string& out_Error)
{
    if (!m_rOptions.bTail)
        return true;
    size_t uRunning = m_uChannels;
    // The cap counts buffers as well, in case an instance claims an audible
    // tail without handing back any frames.
    uint64_t uRendered = m_rStats.uTailFrames;
    while (uRunning > 0 && m_rStats.uTailFrames < m_uCapFrames && uRendered < m_uCapFrames)
    {
        uRendered += m_uFrames;
        TailBuffer();
        uRunning = 0;
        for (const ChannelRun& rRun : m_Runs)
            uRunning += rRun.bEnded ? 0 : 1;
        const uint64_t uLeft = m_uCapFrames - m_rStats.uTailFrames;
        const size_t uKeep = static_cast<size_t>(std::min<uint64_t>(MostValid(m_Runs), uLeft));
        if (!Emit(uKeep, out_Error))
            return false;
        m_rStats.uTailFrames += uKeep;
        Progress();
    }
    m_rStats.bTailCapped = uRunning > 0;
    return true;
}
} // namespace

bool RenderThrough(ZoHost::CZoEffectVoice& io_Voice, IAudioSource& io_Source, IAudioSink& io_Sink,
                   const RenderOptions& in_Options, RenderStats& out_Stats,
                   const ProgressFn& in_Progress, std::string& out_Error)
{
    CRenderRun Run(io_Voice, io_Source, io_Sink, in_Options, out_Stats, in_Progress);
    return Run.Input(out_Error) && Run.Tail(out_Error) && Run.Finish(out_Error);
}
} // namespace zotambrel
