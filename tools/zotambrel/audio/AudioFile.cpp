/*
 * Moves interleaved float audio between libsndfile, memory and the standard streams. A source is
 * opened, which fixes channels, rate and length, and then read until it returns zero frames; a
 * file that holds less than its header promises is refused with a message giving the times. The
 * file sink is opened, written and then committed: each block is first measured for peak and
 * overs, then encoded to PCM or passed on as float. It goes out through libsndfile, or, when
 * standard output is a pipe, as hand-made WAV bytes. Commit must come last, since it closes the
 * file before the temporary takes its final name.
 */
#include "audio/AudioFile.h"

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
// Loops because write may accept only part of a buffer, as pipes often do, and moves the pointer
// and the remaining size on by what was taken. An interrupted call is repeated. On false, some
// bytes may already have gone out, and errno is what the callers put in their message.
bool WriteAll(int in_iFd, const uint8_t* in_pData, size_t in_uSize)
{
    while (in_uSize > 0)
    {
        const ssize_t iWritten = write(in_iFd, in_pData, in_uSize);
        if (iWritten < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well, so the loop cannot spin without progress.
        if (iWritten <= 0)
            return false;
        in_pData += iWritten;
        in_uSize -= static_cast<size_t>(iWritten);
    }
    return true;
}

// Copies a pipe to an anonymous temporary file, which libsndfile can seek.
FILE* Spool(int in_iFd, std::string& out_Error)
{
    // tmpfile gives a file without a lasting name that vanishes when closed, so the fclose on each
    // failure path, or in the source's destructor, is all the cleanup needed. The caller owns the
    // returned handle.
    FILE* pSpool = tmpfile();
    if (!pSpool)
    {
        out_Error = std::string("standard input: cannot make a temporary copy: ") + strerror(errno);
        return nullptr;
    }
    std::vector<uint8_t> Chunk(1 << 16);
    for (;;)
    {
        const ssize_t iRead = read(in_iFd, Chunk.data(), Chunk.size());
        if (iRead < 0 && errno == EINTR)
            continue;
        // A failed read and a short fwrite end the same way: a partial copy would look like a
        // recording that was cut short.
        if (iRead < 0 || (iRead > 0 && fwrite(Chunk.data(), 1, static_cast<size_t>(iRead),
                                              pSpool) != static_cast<size_t>(iRead)))
        {
            out_Error = std::string("standard input: cannot copy it: ") + strerror(errno);
            fclose(pSpool);
            return nullptr;
        }
        if (iRead == 0)
            break;
    }
    // libsndfile will read through the bare descriptor and sees nothing of stdio's buffer, so the
    // last bytes must be flushed and the position put back to the start before the handle is
    // returned.
    if (fflush(pSpool) != 0 || fseek(pSpool, 0, SEEK_SET) != 0)
    {
        out_Error = std::string("standard input: cannot copy it: ") + strerror(errno);
        fclose(pSpool);
        return nullptr;
    }
    return pSpool;
}

// Appends the low in_uBytes bytes, lowest first, whatever the byte order of the machine. For
// example, 0x00012345 with three bytes appends 45 23 01, and the top byte is dropped.
void PutLE(std::vector<uint8_t>& io_Bytes, uint32_t in_uValue, unsigned in_uBytes)
{
    for (unsigned b = 0; b < in_uBytes; ++b)
        io_Bytes.push_back(static_cast<uint8_t>(in_uValue >> (8 * b)));
}

// The header of a WAV file whose length is not known yet: both sizes at
// their largest, which readers of a stream take as "until the end".
std::vector<uint8_t> StreamHeader(unsigned in_uChannels, uint32_t in_uSampleRate,
                                  const OutputFormat& in_Format)
{
    // The fields follow in the exact order of the format, so none can be moved. PCM gives 44 bytes
    // in all; float gives 46, because its format chunk has 18 bytes in place of 16.
    const unsigned uBytes = in_Format.BytesPerSample();
    std::vector<uint8_t> Header;
    for (char c : std::string("RIFF"))
        Header.push_back(static_cast<uint8_t>(c));
    PutLE(Header, 0xFFFFFFFFu, 4);
    for (char c : std::string("WAVEfmt "))
        Header.push_back(static_cast<uint8_t>(c));
    // Float takes the extended form of the chunk, with no extra bytes.
    PutLE(Header, in_Format.IsPcm() ? 16 : 18, 4);
    PutLE(Header, in_Format.IsPcm() ? 1 : 3, 2); // integer PCM or IEEE float
    PutLE(Header, in_uChannels, 2);
    PutLE(Header, in_uSampleRate, 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 48000 Hz gives 192000 and 4.
    PutLE(Header, in_uSampleRate * in_uChannels * uBytes, 4);
    PutLE(Header, in_uChannels * uBytes, 2);
    PutLE(Header, 8 * uBytes, 2);
    if (!in_Format.IsPcm())
        PutLE(Header, 0, 2);
    for (char c : std::string("data"))
        Header.push_back(static_cast<uint8_t>(c));
    PutLE(Header, 0xFFFFFFFFu, 4);
    return Header;
}
// Frames that a header gives beyond the end of the file, which libsndfile
// silently takes as shorter: its log notes the audio's chunk as
// "data : 576000 (should be 287960)" (WAV), " SSND : ..." (AIFF),
// "  Data Size : ..." (AU) or "riff : ..." (Wave64, whose data chunk's size
// is logged unchecked: the whole file's is the one compared). A size of 0
// or 0xFFFFFFFF is a stream's "until the end".
uint64_t FramesCutOff(SNDFILE* in_pFile, int64_t in_iFrames)
{
    // The log is copied into a zero-filled buffer and then cut at its terminator, so the line scan
    // below sees only text that the library wrote.
    std::string Log(16384, '\0');
    sf_command(in_pFile, SFC_GET_LOG_INFO, Log.data(), static_cast<int>(Log.size()));
    Log.resize(strlen(Log.c_str()));
    for (size_t uAt = 0; uAt < Log.size();)
    {
        // The last line may have no newline; find then gives npos, which min turns into the end of
        // the log.
        const size_t uEnd = std::min(Log.find('\n', uAt), Log.size());
        const std::string Line = Log.substr(uAt, uEnd - uAt);
        uAt = uEnd + 1;
        const size_t uName = Line.find_first_not_of(' ');
        const size_t uColon = Line.find(':');
        if (uName == std::string::npos || uColon == std::string::npos)
            continue;
        // Strips the padding on both sides of the name, so that "  Data Size : " compares as "Data
        // Size".
        const std::string Name =
            Line.substr(uName, Line.find_last_not_of(' ', uColon - 1) + 1 - uName);
        if (Name != "data" && Name != "SSND" && Name != "Data Size" && Name != "riff")
            continue;
        unsigned long long uHeader = 0, uHeld = 0;
        // The first line with a known name decides. Without a "should be" part the sizes agreed
        // and sscanf fills one value only, which means nothing is missing. An unknown length,
        // passed as -1, also ends here, as no frame size can be worked out from it.
        if (sscanf(Line.c_str() + uColon + 1, " %llu (should be %llu)", &uHeader, &uHeld) != 2 ||
            uHeader <= uHeld || uHeader == 0xFFFFFFFFull || uHeld == 0 || in_iFrames <= 0)
            return 0;
        // The bytes per frame come from what the file holds, so this works for compressed data
        // too, as an average. With 287960 bytes holding 71990 frames, a frame takes 4 bytes, and
        // the 288040 missing bytes of a 576000-byte header make 72010 frames.
        const double dBytesPerFrame = static_cast<double>(uHeld) / static_cast<double>(in_iFrames);
        return static_cast<uint64_t>(static_cast<double>(uHeader - uHeld) / dBytesPerFrame);
    }
    return 0;
}
} // namespace

// Rounds to the millisecond, so 10 frames at 48000 Hz read "0.000 s". The rate must not be zero;
// the file source rejects such a file before it calls this.
std::string SecondsText(uint64_t in_uFrames, uint32_t in_uRate)
{
    char aText[32];
    snprintf(aText, sizeof(aText), "%.3f s", static_cast<double>(in_uFrames) / in_uRate);
    return aText;
}

// The order matters: libsndfile may be reading through the spool's descriptor, so it is closed
// before the spool is.
CSoundFileSource::~CSoundFileSource()
{
    if (m_pFile)
        sf_close(m_pFile);
    if (m_pSpool)
        fclose(m_pSpool);
}

// On failure the handles stay in the members, and the destructor closes them.
bool CSoundFileSource::Open(const std::string& in_Path, std::string& out_Error)
{
    SF_INFO Info{};
    m_Path = in_Path == "-" ? "standard input" : in_Path;
    if (in_Path == "-")
    {
        int iFd = STDIN_FILENO;
        // The seek by zero moves nothing and only tests the input: a redirected file passes and is
        // read in place, while a pipe fails and is spooled.
        if (lseek(iFd, 0, SEEK_CUR) < 0)
        {
            m_pSpool = Spool(iFd, out_Error);
            if (!m_pSpool)
                return false;
            iFd = fileno(m_pSpool);
        }
        // SF_FALSE leaves the descriptor open when the library closes its handle, because it
        // belongs to the process or to m_pSpool.
        m_pFile = sf_open_fd(iFd, SFM_READ, &Info, SF_FALSE);
    }
    else
        m_pFile = sf_open(in_Path.c_str(), SFM_READ, &Info);
    if (!m_pFile)
    {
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
    const uint64_t uCutOff = FramesCutOff(m_pFile, m_iFrames);
    if (uCutOff > 0)
    {
        out_Error = m_Path + ": the file ends " + SecondsText(uCutOff, m_uSampleRate) +
                    " before the end its header gives (after " +
                    SecondsText(static_cast<uint64_t>(m_iFrames), m_uSampleRate) +
                    "); it was cut short";
        return false;
    }
    // The command fills one int per channel and reports SF_TRUE only when the file names its
    // speakers; otherwise m_ChannelMap stays empty, which means unknown.
    std::vector<int> Map(m_uChannels);
    if (sf_command(m_pFile, SFC_GET_CHANNEL_MAP_INFO, Map.data(),
                   static_cast<int>(Map.size() * sizeof(int))) == SF_TRUE)
        m_ChannelMap = Map;
    return true;
}

bool CSoundFileSource::Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                            std::string& out_Error)
{
    // Counts are in frames, so out_pInterleaved must have room for in_uFrames times the channel
    // count.
    const sf_count_t iRead =
        sf_readf_float(m_pFile, out_pInterleaved, static_cast<sf_count_t>(in_uFrames));
    // A decoder that fails part way returns the frames it had: the error
    // state, not the count, tells.
    if (iRead < 0 || sf_error(m_pFile) != SF_ERR_NO_ERROR)
    {
        const uint64_t uReached =
            m_uFramesRead + static_cast<uint64_t>(std::max<sf_count_t>(iRead, 0));
        out_Error = m_Path + ": cannot be read past " + SecondsText(uReached, m_uSampleRate) +
                    " (" + sf_strerror(m_pFile) + "); it is damaged or cut short";
        return false;
    }
    out_uRead = static_cast<size_t>(iRead);
    m_uFramesRead += out_uRead;
    // A short read is no error by itself; only a read of nothing ahead of the promised length is.
    // If the header gives 144000 frames at 48000 Hz and the data stops after 96000, the message
    // says 1.000 s is missing after 2.000 s. A length of -1 skips the test.
    if (iRead == 0 && m_iFrames >= 0 && m_uFramesRead < static_cast<uint64_t>(m_iFrames))
    {
        out_Error = m_Path + ": the file ends " +
                    SecondsText(static_cast<uint64_t>(m_iFrames) - m_uFramesRead, m_uSampleRate) +
                    " before the end its header gives (after " +
                    SecondsText(m_uFramesRead, m_uSampleRate) + "); it was cut short";
        return false;
    }
    return true;
}

// The channel count must not be zero, as Frames and Read divide by it.
CMemorySource::CMemorySource(std::vector<float> in_Samples, unsigned in_uChannels,
                             uint32_t in_uSampleRate, std::vector<int> in_ChannelMap)
    : m_Samples(std::move(in_Samples)), m_ChannelMap(std::move(in_ChannelMap)),
      m_uChannels(in_uChannels), m_uSampleRate(in_uSampleRate)
{
}

// Reads blocks of 4096 frames until the source returns none, then moves the samples into the new
// source without a second copy. If a read fails, out_pMemory is left as it was.
bool ReadIntoMemory(IAudioSource& io_Source, std::unique_ptr<CMemorySource>& out_pMemory,
                    std::string& out_Error)
{
    const size_t uChannels = io_Source.Channels();
    std::vector<float> Samples;
    std::vector<float> Chunk(uChannels * 4096);
    for (;;)
    {
        size_t uRead = 0;
        if (!io_Source.Read(Chunk.data(), 4096, uRead, out_Error))
            return false;
        if (uRead == 0)
            break;
        Samples.insert(Samples.end(), Chunk.begin(), Chunk.begin() + uRead * uChannels);
    }
    out_pMemory = std::make_unique<CMemorySource>(std::move(Samples), io_Source.Channels(),
                                                  io_Source.SampleRate(), io_Source.ChannelMap());
    return true;
}

// m_uPos counts frames, not samples, and the end shows as zero frames with a true result. Six
// stereo samples are three frames: requests for two return 2, then 1, then 0.
bool CMemorySource::Read(float* out_pInterleaved, size_t in_uFrames, size_t& out_uRead,
                         std::string&)
{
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
                          uint32_t in_uSampleRate, const OutputFormat& in_Format,
                          const SinkOptions& in_Options, std::string& out_Error)
{
    m_Format = in_Format;
    m_uChannels = in_uChannels;
    m_uSampleRate = in_uSampleRate;
    // The encoder exists for PCM only, and Write and WriteStream take its presence as the choice
    // between integer and float samples.
    if (m_Format.IsPcm())
        m_pEncoder =
            std::make_unique<CPcmEncoder>(m_Format.eSample == SampleFormat::PCM16 ? 16 : 24,
                                          in_Options.bDither, in_Options.uDitherSeed);
    // A layout that the plain WAV header cannot carry needs the extensible one.
    const bool bKeepMap =
        !in_Options.ChannelMap.empty() && in_Options.ChannelMap.size() == in_uChannels;
    SF_INFO Info{};
    Info.channels = static_cast<int>(in_uChannels);
    Info.samplerate = static_cast<int>(in_uSampleRate);
    Info.format = m_Format.SndfileFormat();
    // Only the container bits are exchanged; the sample type that the format chose stays.
    if (bKeepMap && (Info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        Info.format = (Info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_WAVEX;
    if (in_Path == "-")
    {
        m_Path = "standard output";
        if (lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0)
        {
            // A pipe cannot be sought back to for the sizes: stream it.
            m_Format.bStream = true;
            const std::vector<uint8_t> Header =
                StreamHeader(in_uChannels, in_uSampleRate, m_Format);
            if (WriteAll(STDOUT_FILENO, Header.data(), Header.size()))
                return true;
            out_Error = m_Path + ": write error: " + strerror(errno);
            return false;
        }
        m_pFile = sf_open_fd(STDOUT_FILENO, SFM_WRITE, &Info, SF_FALSE);
    }
    else
    {
        m_Path = in_Path;
        if (!m_Temp.Create(in_Path, out_Error, in_Options.bReplaceProtected))
            return false;
        m_pFile = sf_open_fd(m_Temp.Fd(), SFM_WRITE, &Info, SF_FALSE);
    }
    if (!m_pFile)
    {
        out_Error =
            m_Path + ": cannot write " + m_Format.Container + ": " + ErrorText(sf_error(nullptr));
        m_Temp.Discard();
        return false;
    }
    // These settings shape the header, so they are made before the first frame is written.
    if (m_Format.bRf64Downgrade)
        sf_command(m_pFile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (bKeepMap)
        sf_command(m_pFile, SFC_SET_CHANNEL_MAP_INFO,
                   const_cast<int*>(in_Options.ChannelMap.data()),
                   static_cast<int>(in_Options.ChannelMap.size() * sizeof(int)));
    // The PEAK chunk carries a time stamp; without it the same render gives
    // the same file, byte for byte.
    sf_command(m_pFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

// Measures the samples as given, before any encoding, so Peak can exceed 1.0 even where PCM output
// clips. A sample of exactly 1.0 is not counted as over.
bool CSoundFileSink::Write(const float* in_pInterleaved, size_t in_uFrames, std::string& out_Error)
{
    const size_t uSamples = in_uFrames * m_uChannels;
    // Eight peaks and counts side by side, which the compiler keeps in vector
    // registers; the largest of them is the same whatever the order.
    const size_t LANES = 8;
    float afPeak[LANES] = {};
    uint32_t auOver[LANES] = {}; // a buffer holds far fewer samples than 2^32
    size_t i = 0;
    for (; i + LANES <= uSamples; i += LANES)
        for (size_t k = 0; k < LANES; ++k)
        {
            const float fMagnitude = std::fabs(in_pInterleaved[i + k]);
            afPeak[k] = fMagnitude > afPeak[k] ? fMagnitude : afPeak[k];
            auOver[k] += fMagnitude > 1.0f ? 1u : 0u;
        }
    // The samples left after the last full group of eight go to the first lane: ten samples make
    // one group and two extra steps here.
    for (; i < uSamples; ++i)
    {
        const float fMagnitude = std::fabs(in_pInterleaved[i]);
        afPeak[0] = fMagnitude > afPeak[0] ? fMagnitude : afPeak[0];
        auOver[0] += fMagnitude > 1.0f ? 1u : 0u;
    }
    for (size_t k = 0; k < LANES; ++k)
    {
        m_fPeak = afPeak[k] > m_fPeak ? afPeak[k] : m_fPeak;
        m_uOver += auOver[k];
    }
    m_uFrames += in_uFrames;
    // A stream has no libsndfile handle, as Open returned before making one, so this test must
    // come before m_pFile is used.
    if (m_Format.bStream)
        return WriteStream(in_pInterleaved, uSamples, out_Error);
    sf_count_t iWritten = 0;
    if (m_pEncoder)
    {
        m_Pcm.resize(uSamples);
        m_pEncoder->Encode(in_pInterleaved, uSamples, m_Pcm.data());
        iWritten = sf_writef_int(m_pFile, m_Pcm.data(), static_cast<sf_count_t>(in_uFrames));
    }
    else
        iWritten = sf_writef_float(m_pFile, in_pInterleaved, static_cast<sf_count_t>(in_uFrames));
    if (iWritten != static_cast<sf_count_t>(in_uFrames))
    {
        out_Error = m_Path + ": write error: " + ErrorText(sf_error(m_pFile));
        return false;
    }
    // The disk writes while the render goes on, so that the sync at the end
    // waits for the last stretch only.
    m_uUnflushed += uSamples * m_Format.BytesPerSample();
    // WRITEBACK_BYTES is 4194304, which 16-bit stereo at 4 bytes a frame reaches after 1048576
    // frames.
    if (m_uUnflushed >= WRITEBACK_BYTES)
    {
        m_Temp.StartWriteback();
        m_uUnflushed = 0;
    }
    return true;
}

// Builds the whole block as little-endian bytes in m_Bytes, to match the header that Open sent,
// and writes it in one go. Both buffers are members so that their memory is reused from block to
// block.
bool CSoundFileSink::WriteStream(const float* in_pInterleaved, size_t in_uSamples,
                                 std::string& out_Error)
{
    m_Bytes.clear();
    if (m_pEncoder)
    {
        m_Pcm.resize(in_uSamples);
        m_pEncoder->Encode(in_pInterleaved, in_uSamples, m_Pcm.data());
        const unsigned uBytes = m_Format.BytesPerSample();
        // The encoder's values fill the 32-bit word from the top, so the shift brings the wanted
        // bytes down: for 16 bits, 0x12340000 becomes 0x1234 and goes out as 34 12. The cast to
        // unsigned keeps the sign from being smeared in.
        for (int32_t iSample : m_Pcm)
            PutLE(m_Bytes, static_cast<uint32_t>(iSample) >> (32 - 8 * uBytes), uBytes);
    }
    else
        for (size_t i = 0; i < in_uSamples; ++i)
        {
            uint32_t uBits;
            memcpy(&uBits, &in_pInterleaved[i], sizeof(uBits));
            PutLE(m_Bytes, uBits, 4);
        }
    if (WriteAll(STDOUT_FILENO, m_Bytes.data(), m_Bytes.size()))
        return true;
    out_Error = m_Path + ": write error: " + strerror(errno);
    return false;
}

// Takes an error number, not a handle, so that it also serves when opening failed and after Commit
// has closed the file.
std::string CSoundFileSink::ErrorText(int in_iError) const
{
    std::string Text = sf_error_number(in_iError);
    // The library says "format not recognised" for a layout its encoder
    // cannot take, such as Vorbis at a very high rate or FLAC past 8 channels.
    if (in_iError == SF_ERR_UNRECOGNISED_FORMAT)
        Text += " " + m_Format.Container + " cannot hold " + std::to_string(m_uChannels) +
                (m_uChannels == 1 ? " channel" : " channels") + " at " +
                std::to_string(m_uSampleRate) + " Hz; write another format, such as .wav or .w64";
    return Text;
}

bool CSoundFileSink::Commit(std::string& out_Error)
{
    // A stream's bytes are already out and its sizes were left open, so nothing remains to finish.
    if (m_Format.bStream)
        return true;
    // Closing writes the final sizes into the header, so it must succeed before the temporary file
    // replaces the target. The pointer is cleared at once to keep the destructor from closing it
    // again.
    const int iError = sf_close(m_pFile);
    m_pFile = nullptr;
    if (iError != 0)
    {
        out_Error = m_Path + ": write error: " + ErrorText(iError);
        m_Temp.Discard();
        return false;
    }
    return m_Path == "standard output" || m_Temp.Commit(out_Error);
}

// Appends to one growing buffer, so memory use rises with the length of the render.
bool CMemorySink::Write(const float* in_pInterleaved, size_t in_uFrames, std::string&)
{
    m_Samples.insert(m_Samples.end(), in_pInterleaved, in_pInterleaved + in_uFrames * m_uChannels);
    return true;
}
} // namespace zotambrel
