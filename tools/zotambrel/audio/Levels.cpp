/*
 * Measures a render block by block and can hold it back until its level is known. The meter adds
 * up squares and peaks itself and leaves loudness to libebur128; its results may be read at any
 * point and cover what was added so far. The spool sink takes all writes first, then Replay scales
 * the samples and passes them to the next sink.
 */
#include "audio/Levels.h"
#include <ZoUnits/Units.h>

#include <ebur128.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace zotambrel
{
// A null state can mean that loudness was not asked for or that the library could not start;
// m_bLoudness tells the two apart in Lufs.
CLevelMeter::CLevelMeter(unsigned in_uChannels, uint32_t in_uSampleRate, bool in_bLoudness)
    : m_pState(in_bLoudness ? ebur128_init(in_uChannels, in_uSampleRate, EBUR128_MODE_I) : nullptr),
      m_uChannels(in_uChannels), m_bLoudness(in_bLoudness)
{
}

namespace
{
ebur128_state* State(void* in_pState) { return static_cast<ebur128_state*>(in_pState); }
} // namespace

CLevelMeter::~CLevelMeter()
{
    // ebur128_destroy wants the address of a typed pointer, hence the local copy.
    ebur128_state* pState = State(m_pState);
    if (pState)
        ebur128_destroy(&pState);
}

void CLevelMeter::Add(const float* in_pInterleaved, size_t in_uFrames)
{
    // Eight running sums and peaks side by side, which the compiler keeps in
    // vector registers; one chain through every sample would wait on each
    // addition in turn.
    const size_t uSamples = in_uFrames * m_uChannels;
    const size_t LANES = 8;
    double adSquares[LANES] = {};
    float afPeak[LANES] = {};
    size_t i = 0;
    for (; i + LANES <= uSamples; i += LANES)
        for (size_t k = 0; k < LANES; ++k)
        {
            const double x = in_pInterleaved[i + k];
            adSquares[k] += x * x;
            const float fMagnitude = std::fabs(in_pInterleaved[i + k]);
            afPeak[k] = fMagnitude > afPeak[k] ? fMagnitude : afPeak[k];
        }
    for (; i < uSamples; ++i)
    {
        const double x = in_pInterleaved[i];
        adSquares[0] += x * x;
        afPeak[0] = std::max(afPeak[0], std::fabs(in_pInterleaved[i]));
    }
    for (size_t k = 0; k < LANES; ++k)
    {
        m_dSquares += adSquares[k];
        m_fPeak = std::max(m_fPeak, afPeak[k]);
    }
    m_uSamples += uSamples;
    if (m_pState && in_uFrames > 0)
        ebur128_add_frames_float(State(m_pState), in_pInterleaved, in_uFrames);
}

double CLevelMeter::RmsDbfs() const
{
    // Also covers a meter that was given nothing, so the division below never has a zero count.
    // Samples all at plus or minus 0.5 give a mean square of 0.25.
    if (m_dSquares <= 0.0)
        return -INFINITY;
    return zounits::db_from_power(m_dSquares / static_cast<double>(m_uSamples));
}

double CLevelMeter::Lufs() const
{
    if (!m_bLoudness)
        return NAN;
    double dLoudness = -INFINITY;
    if (!m_pState || ebur128_loudness_global(State(m_pState), &dLoudness) != EBUR128_SUCCESS)
        return -INFINITY;
    // Any result that is not finite is reported as -inf, leaving NaN to mean "not measured" alone.
    return std::isfinite(dLoudness) ? dLoudness : -INFINITY;
}

CSpoolSink::~CSpoolSink()
{
    if (m_pFile)
        fclose(m_pFile);
}

bool CSpoolSink::Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error)
{
    // The file is made at the first write, so Replay takes a null handle as an empty render and
    // succeeds.
    if (!m_pFile)
        m_pFile = tmpfile();
    const size_t uSamples = in_uFrames * m_uChannels;
    if (!m_pFile || fwrite(in_pInterleaved, sizeof(float), uSamples, m_pFile) != uSamples)
    {
        out_Error = std::string("cannot hold the render in a temporary file: ") + strerror(errno);
        return false;
    }
    return true;
}

bool CSpoolSink::Replay(float in_fGain, IAudioSink& io_Next, std::string& out_Error)
{
    if (!m_pFile)
        return true;
    // A stdio stream must be flushed or repositioned between writing and reading; the seek also
    // starts the replay at the first sample.
    if (fflush(m_pFile) != 0 || fseek(m_pFile, 0, SEEK_SET) != 0)
    {
        out_Error = std::string("cannot read the render back: ") + strerror(errno);
        return false;
    }
    std::vector<float> Chunk(size_t(m_uChannels) * 4096);
    for (;;)
    {
        // The chunk holds whole frames, so the division below leaves no remainder. A stereo render
        // of 5000 frames is read as 8192 and 1808 floats, passed on as 4096 and 904 frames.
        const size_t uRead = fread(Chunk.data(), sizeof(float), Chunk.size(), m_pFile);
        if (uRead == 0)
            break;
        for (size_t i = 0; i < uRead; ++i)
            Chunk[i] *= in_fGain;
        if (!io_Next.Write(Chunk.data(), uRead / m_uChannels, out_Error))
            return false;
    }
    // fread returns zero at the end and on an error alike; only this check tells them apart.
    if (ferror(m_pFile))
    {
        out_Error = std::string("cannot read the render back: ") + strerror(errno);
        return false;
    }
    return true;
}
} // namespace zotambrel
