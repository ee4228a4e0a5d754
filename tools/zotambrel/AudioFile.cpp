/*
 * Moves interleaved float audio between callers and libsndfile or memory, behind the source and
 * sink interfaces. A source is opened, then read block by block until it reports 0 frames. The
 * file sink is opened, written and then committed, and only Commit delivers the result: it closes
 * the libsndfile handle first, since closing finishes the WAV header, then hands over the
 * temporary file or copies the bytes held in memory to standard output. The Mem functions are the
 * callbacks through which libsndfile fills that memory.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace zotambrel
{
namespace
{
// libsndfile's virtual I/O over a growing byte vector.
MemoryBytes& Mem(void* in_pUser) { return *static_cast<MemoryBytes*>(in_pUser); }

sf_count_t MemLength(void* in_pUser) { return static_cast<sf_count_t>(Mem(in_pUser).Bytes.size()); }

// With 100 bytes held, an offset of -20 from SEEK_END lands on 80. A target before the start
// returns -1 and leaves the position alone.
sf_count_t MemSeek(sf_count_t in_iOffset, int in_iWhence, void* in_pUser)
{
    MemoryBytes& rIO = Mem(in_pUser);
    sf_count_t iBase = 0;
    if (in_iWhence == SEEK_CUR)
        iBase = static_cast<sf_count_t>(rIO.uPos);
    else if (in_iWhence == SEEK_END)
        iBase = static_cast<sf_count_t>(rIO.Bytes.size());
    const sf_count_t iTarget = iBase + in_iOffset;
    if (iTarget < 0)
        return -1;
    // The target may lie past the end; Bytes grows only when MemWrite puts something there.
    rIO.uPos = static_cast<size_t>(iTarget);
    return iTarget;
}

sf_count_t MemRead(void* out_pData, sf_count_t in_iCount, void* in_pUser)
{
    MemoryBytes& rIO = Mem(in_pUser);
    const size_t uSize = rIO.Bytes.size();
    // Clamping keeps uSize - uFrom from wrapping below zero. With 100 bytes and the position at
    // 90, a request for 20 yields 10.
    const size_t uFrom = rIO.uPos < uSize ? rIO.uPos : uSize;
    const size_t uCount = std::min(static_cast<size_t>(in_iCount), uSize - uFrom);
    memcpy(out_pData, rIO.Bytes.data() + uFrom, uCount);
    rIO.uPos = uFrom + uCount;
    return static_cast<sf_count_t>(uCount);
}

sf_count_t MemWrite(const void* in_pData, sf_count_t in_iCount, void* in_pUser)
{
    MemoryBytes& rIO = Mem(in_pUser);
    const size_t uCount = static_cast<size_t>(in_iCount);
    // Only the part past the end grows the vector, so seeking back to rewrite a header keeps the
    // size. Resizing may move the storage, hence data() is taken afterwards.
    if (rIO.Bytes.size() < rIO.uPos + uCount)
        rIO.Bytes.resize(rIO.uPos + uCount);
    memcpy(rIO.Bytes.data() + rIO.uPos, in_pData, uCount);
    rIO.uPos += uCount;
    return in_iCount;
}

sf_count_t MemTell(void* in_pUser) { return static_cast<sf_count_t>(Mem(in_pUser).uPos); }

// SF_VIRTUAL_IO fixes this order. The table itself has no state: the user pointer given to
// sf_open_virtual picks the MemoryBytes.
SF_VIRTUAL_IO g_MemoryIO = {MemLength, MemSeek, MemRead, MemWrite, MemTell};

// A pipe may accept fewer bytes than offered, so the loop advances by what was taken. EINTR means
// nothing was written, and the same bytes are tried again.
bool WriteAll(int in_iFd, const uint8_t* in_pData, size_t in_uSize)
{
    while (in_uSize > 0)
    {
        const ssize_t iWritten = write(in_iFd, in_pData, in_uSize);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
            return false;
        in_pData += iWritten;
        in_uSize -= static_cast<size_t>(iWritten);
    }
    return true;
}
} // namespace

CSoundFileSource::~CSoundFileSource()
{
    if (m_pFile)
        sf_close(m_pFile);
}

bool CSoundFileSource::Open(const std::string& in_Path, std::string& out_Error)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO Info{};
    m_Path = in_Path == "-" ? "standard input" : in_Path;
    // SF_FALSE keeps sf_close from closing standard input.
    m_pFile = in_Path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &Info, SF_FALSE)
                             : sf_open(in_Path.c_str(), SFM_READ, &Info);
    if (!m_pFile)
    {
        // There is no handle to ask after a failed open, so the null argument fetches the
        // library's last open error.
        out_Error = m_Path + ": cannot read audio: " + sf_strerror(nullptr);
        return false;
    }
    if (Info.channels <= 0 || Info.samplerate <= 0)
    {
        out_Error = m_Path + ": no channels or no sample rate";
        return false;
    }
    m_uChannels = static_cast<unsigned>(Info.channels);
    m_uSampleRate = static_cast<uint32_t>(Info.samplerate);
    // libsndfile reports a huge count for streams of unknown length.
    m_iFrames = (Info.seekable && Info.frames >= 0) ? static_cast<int64_t>(Info.frames) : -1;
    return true;
}

bool CSoundFileSource::Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                            std::string& out_Error)
{
    // The count is in frames, so the buffer needs room for in_uFrames times the channel count.
    const sf_count_t iRead =
        sf_readf_float(m_pFile, out_pInterleaved, static_cast<sf_count_t>(in_uFrames));
    // Zero frames is the normal end unless the handle also holds an error.
    if (iRead < 0 || (iRead == 0 && sf_error(m_pFile) != SF_ERR_NO_ERROR))
    {
        out_Error = m_Path + ": read error: " + sf_strerror(m_pFile);
        return false;
    }
    out_uRead = static_cast<size_t>(iRead);
    return true;
}

CMemorySource::CMemorySource(std::vector<float> in_Samples, unsigned in_uChannels,
                             uint32_t in_uSampleRate)
    : m_Samples(std::move(in_Samples)), m_uChannels(in_uChannels), m_uSampleRate(in_uSampleRate)
{
}

bool CMemorySource::Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                         std::string&)
{
    // m_uPos counts frames and never passes the total, so this cannot wrap. The division drops a
    // partial last frame: 7 stereo samples make 3 frames.
    const size_t uLeft = m_Samples.size() / m_uChannels - m_uPos;
    out_uRead = in_uFrames < uLeft ? in_uFrames : uLeft;
    const float* pFrom = m_Samples.data() + m_uPos * m_uChannels;
    std::copy(pFrom, pFrom + out_uRead * m_uChannels, out_pInterleaved);
    m_uPos += out_uRead;
    return true;
}

CSoundFileSink::~CSoundFileSink()
{
    if (m_pFile)
        sf_close(m_pFile);
}

bool CSoundFileSink::Open(const std::string& in_Path, unsigned in_uChannels,
                          uint32_t in_uSampleRate, SampleFormat in_eFormat,
                          bool in_bReplaceProtected, std::string& out_Error)
{
    SF_INFO Info{};
    Info.channels = static_cast<int>(in_uChannels);
    Info.samplerate = static_cast<int>(in_uSampleRate);
    Info.format = SF_FORMAT_WAV | (in_eFormat == SampleFormat::PCM16   ? SF_FORMAT_PCM_16
                                   : in_eFormat == SampleFormat::PCM24 ? SF_FORMAT_PCM_24
                                                                       : SF_FORMAT_FLOAT);
    m_uChannels = in_uChannels;
    if (in_Path == "-")
    {
        m_Path = "standard output";
        m_bToStdout = true;
        // libsndfile keeps the address of m_Memory, so the sink must stay where it is while the
        // file is open.
        m_pFile = sf_open_virtual(&g_MemoryIO, SFM_WRITE, &Info, &m_Memory);
    }
    else
    {
        m_Path = in_Path;
        if (!m_Temp.Create(in_Path, out_Error, in_bReplaceProtected))
            return false;
        // SF_FALSE leaves the descriptor with m_Temp when the handle is closed.
        m_pFile = sf_open_fd(m_Temp.Fd(), SFM_WRITE, &Info, SF_FALSE);
    }
    if (!m_pFile)
    {
        out_Error = m_Path + ": cannot write audio: " + sf_strerror(nullptr);
        m_Temp.Discard();
        return false;
    }
    // Saturate rather than wrap when float samples beyond full scale go to PCM.
    sf_command(m_pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk carries a time stamp; without it the same render gives
    // the same file, byte for byte.
    sf_command(m_pFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool CSoundFileSink::Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error)
{
    const size_t uSamples = in_uFrames * m_uChannels;
    for (size_t i = 0; i < uSamples; ++i)
    {
        // Levels are taken from the floats before any conversion clips them. A sample of exactly
        // 1.0 is not counted as over; one of -1.25 is, and can raise the peak to 1.25.
        const float fMagnitude = std::fabs(in_pInterleaved[i]);
        if (fMagnitude > m_fPeak)
            m_fPeak = fMagnitude;
        if (fMagnitude > 1.0f)
            ++m_uOver;
    }
    const sf_count_t iWritten =
        sf_writef_float(m_pFile, in_pInterleaved, static_cast<sf_count_t>(in_uFrames));
    if (iWritten != static_cast<sf_count_t>(in_uFrames))
    {
        out_Error = m_Path + ": write error: " + sf_strerror(m_pFile);
        return false;
    }
    m_uFrames += in_uFrames;
    return true;
}

bool CSoundFileSink::Commit(std::string& out_Error)
{
    // Closing can still fail on the last writes, so its result decides whether anything is
    // delivered. Clearing the pointer stops the destructor from closing twice.
    const int iError = sf_close(m_pFile);
    m_pFile = nullptr;
    if (iError != 0)
    {
        out_Error = m_Path + ": write error: " + sf_error_number(iError);
        m_Temp.Discard();
        return false;
    }
    if (m_bToStdout)
    {
        if (WriteAll(STDOUT_FILENO, m_Memory.Bytes.data(), m_Memory.Bytes.size()))
            return true;
        out_Error = m_Path + ": write error: " + strerror(errno);
        return false;
    }
    return m_Temp.Commit(out_Error);
}

bool CMemorySink::Write(const float* in_pInterleaved, size_t in_uFrames, std::string&)
{
    m_Samples.insert(m_Samples.end(), in_pInterleaved, in_pInterleaved + in_uFrames * m_uChannels);
    return true;
}

// Matching is exact and case-sensitive; on failure out_eFormat keeps its value.
bool ParseSampleFormat(const std::string& in_Text, SampleFormat& out_eFormat)
{
    if (in_Text == "float")
        out_eFormat = SampleFormat::FLOAT;
    else if (in_Text == "pcm16")
        out_eFormat = SampleFormat::PCM16;
    else if (in_Text == "pcm24")
        out_eFormat = SampleFormat::PCM24;
    else
        return false;
    return true;
}
} // namespace zotambrel
