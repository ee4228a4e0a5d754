#include "RenderLoop.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cmath>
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
    // leaves its buffer as it was given.
    void Deinterleave(size_t in_uFrames)
    {
        for (size_t c = 0; c < m_uChannels; ++c)
            for (size_t n = 0; n < m_uFrames; ++n)
                m_Planar[c * m_uFrames + n] =
                    n < in_uFrames ? m_Interleaved[n * m_uChannels + c] : 0.0f;
    }

    void Interleave()
    {
        for (size_t c = 0; c < m_uChannels; ++c)
            for (size_t n = 0; n < m_uFrames; ++n)
                m_Interleaved[n * m_uChannels + c] = m_Planar[c * m_uFrames + n];
    }

    void Silence() { std::fill(m_Planar.begin(), m_Planar.end(), 0.0f); }

    // Runs channel c's instance over its run; returns the buffer state it
    // hands back and the frames it marked valid. Touches channel c alone, so
    // channels may run on different threads.
    ZORESULT Run(CEffectChannels& io_Effects, size_t in_uChannel, uint16_t in_uValidFrames,
                 ZORESULT in_eState, size_t& out_uValid)
    {
        ZoAudioBuffer Buffer{};
        Buffer.pData = m_Planar.data() + in_uChannel * m_uFrames;
        Buffer.uBufferChannels = 1;
        Buffer.eState = in_eState;
        Buffer.uMaxFrames = m_uFrames;
        Buffer.uValidFrames = in_uValidFrames;
        io_Effects.Execute(in_uChannel, Buffer);
        out_uValid = Buffer.uValidFrames;
        return Buffer.eState;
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

// NaN or infinity in the input would make a resonator's state non-finite
// for the rest of the channel; refused, or replaced by 0 when asked.
bool CheckInput(float* io_pInterleaved, size_t in_uFrames, size_t in_uChannels,
                uint64_t in_uFirstFrame, const RenderOptions& in_Options, RenderStats& io_Stats,
                const IAudioSource& in_Source, std::string& out_Error)
{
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

bool RenderThrough(CEffectChannels& io_Effects, IAudioSource& io_Source, IAudioSink& io_Sink,
                   const RenderOptions& in_Options, RenderStats& out_Stats,
                   const ProgressFn& in_Progress, std::string& out_Error)
{
    const size_t uChannels = io_Effects.Channels();
    const uint16_t uFrames = in_Options.uBlockFrames;
    const uint32_t uRate = io_Source.SampleRate();
    CBlock Block(uChannels, uFrames);
    out_Stats = RenderStats();
    const double dCap = std::floor(in_Options.dMaxTailSeconds * uRate);
    const uint64_t uCapFrames = in_Options.bTail && dCap > 0.0 ? static_cast<uint64_t>(dCap) : 0;
    const size_t uFadeFrames =
        static_cast<size_t>(std::min<double>(dCap, std::round(CAP_FADE_SECONDS * uRate)));
    CFadeHold Output(io_Sink, uChannels, uFadeFrames);
    CParallelFor Workers(RenderThreads(in_Options.uThreads, uChannels, uFrames));
    out_Stats.uThreads = Workers.Threads();
    std::vector<ChannelRun> Runs(uChannels);
    uint64_t uWritten = 0;
    auto Emit = [&](size_t in_uKeep)
    {
        if (!CheckOutput(Block.Interleaved(), in_uKeep, uChannels, uWritten, uRate, out_Error) ||
            !Output.Write(Block.Interleaved(), in_uKeep, out_Error))
            return false;
        uWritten += in_uKeep;
        return true;
    };

    // The input, at the state that leaves the tail stage off.
    for (;;)
    {
        size_t uRead = 0;
        if (!io_Source.Read(Block.Interleaved(), uFrames, uRead, out_Error))
            return false;
        if (uRead == 0)
            break;
        if (!CheckInput(Block.Interleaved(), uRead, uChannels, out_Stats.uInputFrames, in_Options,
                        out_Stats, io_Source, out_Error))
            return false;
        Block.Deinterleave(uRead);
        Workers.Run(uChannels,
                    [&](size_t c) {
                        Block.Run(io_Effects, c, static_cast<uint16_t>(uRead), RESULT_DATA_READY,
                                  Runs[c].uValid);
                    });
        Block.Interleave();
        out_Stats.uInputFrames += uRead;
        // The effect fills a short last buffer up to its end; with a tail
        // those frames are its first ones.
        const size_t uValid = std::max(uRead, MostValid(Runs));
        const size_t uKeep =
            uRead + static_cast<size_t>(std::min<uint64_t>(uValid - uRead, uCapFrames));
        if (!Emit(uKeep))
            return false;
        out_Stats.uTailFrames += uKeep - uRead;
        if (in_Progress)
            in_Progress(out_Stats.uInputFrames, out_Stats.uTailFrames);
        if (uRead < uFrames)
            break;
    }

    if (in_Options.bTail)
    {
        size_t uRunning = uChannels;
        // The cap counts buffers as well, in case an instance claims an
        // audible tail without handing back any frames.
        uint64_t uRendered = out_Stats.uTailFrames;
        while (uRunning > 0 && out_Stats.uTailFrames < uCapFrames && uRendered < uCapFrames)
        {
            uRendered += uFrames;
            // Channels whose tail has ended stay silent until the others end.
            Block.Silence();
            Workers.Run(uChannels,
                        [&](size_t c)
                        {
                            ChannelRun& rRun = Runs[c];
                            rRun.uValid = 0;
                            if (rRun.bEnded)
                                return;
                            // A buffer handed back at "no more data" is one
                            // the effect found silent.
                            if (Block.Run(io_Effects, c, 0, RESULT_NO_MORE_DATA, rRun.uValid) ==
                                RESULT_NO_MORE_DATA)
                                rRun.uQuietFrames += uFrames;
                            else
                                rRun.uQuietFrames = 0;
                            rRun.bEnded = rRun.uQuietFrames >= TAIL_HOLD_FRAMES;
                        });
            uRunning = 0;
            for (const ChannelRun& rRun : Runs)
                uRunning += rRun.bEnded ? 0 : 1;
            Block.Interleave();
            const uint64_t uLeft = uCapFrames - out_Stats.uTailFrames;
            const size_t uKeep = static_cast<size_t>(std::min<uint64_t>(MostValid(Runs), uLeft));
            if (!Emit(uKeep))
                return false;
            out_Stats.uTailFrames += uKeep;
            if (in_Progress)
                in_Progress(out_Stats.uInputFrames, out_Stats.uTailFrames);
        }
        out_Stats.bTailCapped = uRunning > 0;
    }
    if (!Output.Finish(out_Stats.bTailCapped ? uFadeFrames : 0, out_Error))
        return false;
    out_Stats.uOutputFrames = uWritten;
    return true;
}
} // namespace zotambrel
