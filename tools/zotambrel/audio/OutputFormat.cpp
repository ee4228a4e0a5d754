/*
 * Turns an output path and a --format word into an OutputFormat, and that into the format code
 * libsndfile takes. One table drives the choice: ChooseOutputFormat finds the row for the
 * extension, starts from its default sample type, lets the format word replace it where the row's
 * flags allow, and last decides whether a WAV needs the RF64 header. SndfileFormat and
 * BytesPerSample then work from the chosen fields alone.
 */
#include "audio/OutputFormat.h"

#include <sndfile.h>

#include <cctype>
#include <sys/stat.h>

namespace zotambrel
{
namespace
{
struct Container
{
    const char* pExtension;
    const char* pName;
    int iMajor;
    SampleFormat eDefault;
    bool bFloat; // holds 32-bit float samples
    bool bPcm;
};

// Extensions stand here in lower case because Extension() lowers what it returns.
// KnownExtensions() repeats them as text, so a new row has to be added there as well.
const Container g_aContainers[] = {
    {"wav", "WAV", SF_FORMAT_WAV, SampleFormat::FLOAT, true, true},
    {"rf64", "RF64", SF_FORMAT_RF64, SampleFormat::FLOAT, true, true},
    {"w64", "Wave64", SF_FORMAT_W64, SampleFormat::FLOAT, true, true},
    {"aiff", "AIFF", SF_FORMAT_AIFF, SampleFormat::FLOAT, true, true},
    {"aif", "AIFF", SF_FORMAT_AIFF, SampleFormat::FLOAT, true, true},
    {"caf", "CAF", SF_FORMAT_CAF, SampleFormat::FLOAT, true, true},
    {"flac", "FLAC", SF_FORMAT_FLAC, SampleFormat::PCM24, false, true},
    {"ogg", "Ogg Vorbis", SF_FORMAT_OGG, SampleFormat::VORBIS, false, false},
    {"oga", "Ogg Vorbis", SF_FORMAT_OGG, SampleFormat::VORBIS, false, false},
};

// The header of a WAV file comes before the data; leave it room.
const uint64_t WAV_SIZE_LIMIT = 0xFFFFFFFFull - 4096;

std::string Extension(const std::string& in_Path)
{
    const size_t uDot = in_Path.rfind('.');
    const size_t uSlash = in_Path.rfind('/');
    // A dot before the last slash belongs to a folder: "takes.v2/out" has no extension, while
    // "takes.v2/out.WAV" gives "wav".
    if (uDot == std::string::npos || (uSlash != std::string::npos && uDot < uSlash))
        return "";
    std::string Ext = in_Path.substr(uDot + 1);
    for (char& c : Ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Ext;
}
} // namespace

int OutputFormat::SndfileFormat() const
{
    // iMajor stays WAV when RF64 is chosen; the swap happens only in the code handed to
    // libsndfile.
    const int iMajorNow = bRf64Downgrade ? SF_FORMAT_RF64 : iMajor;
    switch (eSample)
    {
    case SampleFormat::PCM16:
        return iMajorNow | SF_FORMAT_PCM_16;
    case SampleFormat::PCM24:
        return iMajorNow | SF_FORMAT_PCM_24;
    case SampleFormat::VORBIS:
        return iMajorNow | SF_FORMAT_VORBIS;
    case SampleFormat::FLOAT:
        break;
    }
    return iMajorNow | SF_FORMAT_FLOAT;
}

unsigned OutputFormat::BytesPerSample() const
{
    return eSample == SampleFormat::PCM16 ? 2 : eSample == SampleFormat::PCM24 ? 3 : 4;
}

const char* KnownExtensions() { return ".wav, .rf64, .w64, .aiff, .aif, .caf, .flac, .ogg, .oga"; }

// The limit is 4294967295 - 4096 = 4294963199 bytes: exactly that much still fits plain WAV, one
// byte more does not, and neither does UINT64_MAX for an unknown size.
bool NeedsRf64(uint64_t in_uMaxDataBytes) { return in_uMaxDataBytes > WAV_SIZE_LIMIT; }

bool ChooseOutputFormat(const std::string& in_Path, const std::string& in_Format,
                        uint64_t in_uMaxDataBytes, OutputFormat& out_Format, std::string& out_Error)
{
    // Standard output, and a device such as /dev/null, have no extension.
    struct stat Info;
    // stat fails for a file that does not exist yet, which therefore goes by its extension.
    const bool bDevice = stat(in_Path.c_str(), &Info) == 0 && S_ISCHR(Info.st_mode);
    const std::string Ext = in_Path == "-" || bDevice ? "wav" : Extension(in_Path);
    const Container* pContainer = nullptr;
    for (const Container& rContainer : g_aContainers)
        if (Ext == rContainer.pExtension)
            pContainer = &rContainer;
    if (!pContainer)
    {
        out_Error = in_Path + ": the extension names no audio format this program writes (" +
                    KnownExtensions() + ")";
        return false;
    }
    // Filled as a local so that out_Format keeps its old value on a refusal.
    OutputFormat Format;
    Format.Container = pContainer->pName;
    Format.iMajor = pContainer->iMajor;
    Format.eSample = pContainer->eDefault;
    // An empty word passes through every branch and keeps the default. A misspelled word and a
    // type the container lacks, such as float for FLAC, end in the same error.
    if (in_Format == "float" && pContainer->bFloat)
        Format.eSample = SampleFormat::FLOAT;
    else if (in_Format == "pcm16" && pContainer->bPcm)
        Format.eSample = SampleFormat::PCM16;
    else if (in_Format == "pcm24" && pContainer->bPcm)
        Format.eSample = SampleFormat::PCM24;
    else if (!in_Format.empty())
    {
        out_Error = "--format " + in_Format + ": " + pContainer->pName + " cannot hold it (" +
                    (pContainer->bFloat ? "float, pcm16 or pcm24"
                     : pContainer->bPcm ? "pcm16 or pcm24"
                                        : "its samples are always Vorbis") +
                    ")";
        return false;
    }
    Format.bRf64Downgrade = Format.iMajor == SF_FORMAT_WAV && NeedsRf64(in_uMaxDataBytes);
    out_Format = Format;
    return true;
}
} // namespace zotambrel
