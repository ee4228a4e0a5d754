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
        : m_uChannels(in_uChannels), m_uFrames(in_uFrames),
          m_Planar(in_uChannels * in_uFrames), m_Interleaved(in_uChannels * in_uFrames)
    {
    }

    float* Interleaved() { return m_Interleaved.data(); }

    void Deinterleave()
    {
        for (size_t c = 0; c < m_uChannels; ++c)
            for (size_t n = 0; n < m_uFrames; ++n)
                m_Planar[c * m_uFrames + n] = m_Interleaved[n * m_uChannels + c];
    }

    void Interleave()
    {
        for (size_t c = 0; c < m_uChannels; ++c)
            for (size_t n = 0; n < m_uFrames; ++n)
                m_Interleaved[n * m_uChannels + c] = m_Planar[c * m_uFrames + n];
    }

    void Silence(size_t in_uChannel)
    {
        std::fill_n(m_Planar.begin() + static_cast<ptrdiff_t>(in_uChannel * m_uFrames), m_uFrames,
                    0.0f);
    }

    // Runs channel c's instance over its run; returns the buffer state it
    // hands back.
    ZORESULT Run(CEffectChannels& io_Effects, size_t in_uChannel, uint16_t in_uValidFrames,
                 ZORESULT in_eState)
    {
        ZoAudioBuffer Buffer{};
        Buffer.pData = m_Planar.data() + in_uChannel * m_uFrames;
        Buffer.uBufferChannels = 1;
        Buffer.eState = in_eState;
        Buffer.uMaxFrames = m_uFrames;
        Buffer.uValidFrames = in_uValidFrames;
        io_Effects.Execute(in_uChannel, Buffer);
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
        Block.Deinterleave();
        for (size_t c = 0; c < uChannels; ++c)
            Block.Run(io_Effects, c, static_cast<uint16_t>(uRead), RESULT_DATA_READY);
        Block.Interleave();
        out_Stats.uInputFrames += uRead;
        // The effect fills a short last buffer up to its end; with a tail
        // those frames are its first ones.
        size_t uKeep = uRead;
        if (uRead < uFrames)
            uKeep += std::min<uint64_t>(uFrames - uRead, uCapFrames);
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
        while (uRunning > 0 && out_Stats.uTailFrames < uCapFrames)
        {
            for (size_t c = 0; c < uChannels; ++c)
            {
                if (Ended[c])
                {
                    Block.Silence(c);
                    continue;
                }
                // A buffer handed back at "no more data" is the instance's last.
                if (Block.Run(io_Effects, c, 0, RESULT_NO_MORE_DATA) == RESULT_NO_MORE_DATA)
                {
                    Ended[c] = true;
                    --uRunning;
                }
            }
            Block.Interleave();
            const uint64_t uLeft = uCapFrames - out_Stats.uTailFrames;
            const size_t uKeep = uLeft < uFrames ? static_cast<size_t>(uLeft) : uFrames;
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
