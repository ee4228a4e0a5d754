#include "RenderLoop.h"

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
    // hands back and raises io_uValid to the frames it marked valid.
    ZORESULT Run(CEffectChannels& io_Effects, size_t in_uChannel, uint16_t in_uValidFrames,
                 ZORESULT in_eState, size_t& io_uValid)
    {
        ZoAudioBuffer Buffer{};
        Buffer.pData = m_Planar.data() + in_uChannel * m_uFrames;
        Buffer.uBufferChannels = 1;
        Buffer.eState = in_eState;
        Buffer.uMaxFrames = m_uFrames;
        Buffer.uValidFrames = in_uValidFrames;
        io_Effects.Execute(in_uChannel, Buffer);
        io_uValid = std::max<size_t>(io_uValid, Buffer.uValidFrames);
        return Buffer.eState;
    }

private:
    size_t m_uChannels;
    uint16_t m_uFrames;
    std::vector<float> m_Planar;
    std::vector<float> m_Interleaved;
};
} // namespace

bool RenderThrough(CEffectChannels& io_Effects, IAudioSource& io_Source, CSoundFileSink& io_Sink,
                   const RenderOptions& in_Options, RenderStats& out_Stats,
                   const ProgressFn& in_Progress, std::string& out_Error)
{
    const size_t uChannels = io_Effects.Channels();
    const uint16_t uFrames = in_Options.uBlockFrames;
    CBlock Block(uChannels, uFrames);
    out_Stats = RenderStats();
    const double dCap = std::floor(in_Options.dMaxTailSeconds * io_Source.SampleRate());
    const uint64_t uCapFrames = in_Options.bTail && dCap > 0.0 ? static_cast<uint64_t>(dCap) : 0;

    // The input, at the state that leaves the tail stage off.
    for (;;)
    {
        size_t uRead = 0;
        if (!io_Source.Read(Block.Interleaved(), uFrames, uRead, out_Error))
            return false;
        if (uRead == 0)
            break;
        Block.Deinterleave(uRead);
        size_t uValid = uRead;
        for (size_t c = 0; c < uChannels; ++c)
            Block.Run(io_Effects, c, static_cast<uint16_t>(uRead), RESULT_DATA_READY, uValid);
        Block.Interleave();
        out_Stats.uInputFrames += uRead;
        // The effect fills a short last buffer up to its end; with a tail
        // those frames are its first ones.
        const size_t uKeep =
            uRead + static_cast<size_t>(std::min<uint64_t>(uValid - uRead, uCapFrames));
        if (!io_Sink.Write(Block.Interleaved(), uKeep, out_Error))
            return false;
        out_Stats.uTailFrames += uKeep - uRead;
        if (in_Progress)
            in_Progress(out_Stats.uInputFrames, out_Stats.uTailFrames);
        if (uRead < uFrames)
            break;
    }

    if (in_Options.bTail)
    {
        std::vector<bool> Ended(uChannels, false);
        size_t uRunning = uChannels;
        // The cap counts buffers as well, in case an instance claims an
        // audible tail without handing back any frames.
        uint64_t uRendered = out_Stats.uTailFrames;
        while (uRunning > 0 && out_Stats.uTailFrames < uCapFrames && uRendered < uCapFrames)
        {
            uRendered += uFrames;
            // Channels whose tail has ended stay silent until the others end.
            Block.Silence();
            size_t uValid = 0;
            for (size_t c = 0; c < uChannels; ++c)
            {
                if (Ended[c])
                    continue;
                // A buffer handed back at "no more data" is the instance's last.
                if (Block.Run(io_Effects, c, 0, RESULT_NO_MORE_DATA, uValid) == RESULT_NO_MORE_DATA)
                {
                    Ended[c] = true;
                    --uRunning;
                }
            }
            Block.Interleave();
            const uint64_t uLeft = uCapFrames - out_Stats.uTailFrames;
            const size_t uKeep = static_cast<size_t>(std::min<uint64_t>(uValid, uLeft));
            if (!io_Sink.Write(Block.Interleaved(), uKeep, out_Error))
                return false;
            out_Stats.uTailFrames += uKeep;
            if (in_Progress)
                in_Progress(out_Stats.uInputFrames, out_Stats.uTailFrames);
        }
        out_Stats.bTailCapped = uRunning > 0;
    }
    out_Stats.uOutputFrames = io_Sink.Frames();
    return true;
}
} // namespace zotambrel
