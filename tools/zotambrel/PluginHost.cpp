/*
 * Finds and opens the effect's shared library, then runs the effect's life from the host's side.
 * LoadEffectLibrary yields a registration record, whose two factories CEffectChannels::Create uses
 * to build one parameter node, then a clone and an instance per channel; Destroy takes them down
 * in reverse. The library has to stay loaded until Destroy has run, because the factories and
 * objects run its code. Failures return false with a message in out_Error.
 */
#include "PluginHost.h"

#include <ZoHost/ZoUserValueTable.h>

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZOTAMBREL_INSTALL_LIBDIR
// The build may define this to match its install layout; it is a folder name relative to the
// parent of the program's folder.
#define ZOTAMBREL_INSTALL_LIBDIR "lib"
#endif
#ifndef ZOTAMBREL_SOVERSION
// Must be a string literal, not a bare number: DefaultPluginPaths joins it to "." by literal
// concatenation.
#define ZOTAMBREL_SOVERSION "1"
#endif

namespace zotambrel
{
namespace
{
const char* const LIBRARY_NAME = "libZoTambrel.so";
// Front-centre mask alone, one channel.
const uint32_t MONO_CHANNEL_WORD = 0x4001;

std::string ExecutableFolder()
{
    char aPath[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length. On
    // failure the current folder stands in for the program's.
    const ssize_t iLength = readlink("/proc/self/exe", aPath, sizeof(aPath) - 1);
    if (iLength <= 0)
        return ".";
    std::string Path(aPath, static_cast<size_t>(iLength));
    const size_t uSlash = Path.rfind('/');
    return uSlash == std::string::npos ? "." : Path.substr(0, uSlash);
}

bool IsFile(const std::string& in_Path)
{
    struct stat Info;
    // stat follows symbolic links, so a link to the library counts as a file, while a folder of
    // that name does not.
    return stat(in_Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}
} // namespace

// The order is the search order, since LoadEffectLibrary takes the first path that exists. For a
// program in /usr/bin with the libdir "lib64", the list holds six paths: the build tree's two,
// then two under /usr/bin/../lib64/ and two under /usr/bin/../lib/.
std::vector<std::string> DefaultPluginPaths()
{
    const std::string Folder = ExecutableFolder();
    std::vector<std::string> Folders = {Folder + "/../../DynamicLibraries/",
                                        Folder + "/../" + ZOTAMBREL_INSTALL_LIBDIR + "/"};
    // Skipped when the libdir is already "lib", so that the same paths are not tried and listed
    // twice.
    if (std::string(ZOTAMBREL_INSTALL_LIBDIR) != "lib")
        Folders.push_back(Folder + "/../lib/");
    // An installed tree without its development files has only the
    // versioned name.
    std::vector<std::string> Paths;
    for (const std::string& rFolder : Folders)
        for (const char* pSuffix : {"", "." ZOTAMBREL_SOVERSION})
            Paths.push_back(rFolder + LIBRARY_NAME + pSuffix);
    return Paths;
}

// Use out_pRecord only when this returns true: it may be null, or point to a record without
// factories, after a failure. A path given by the user skips the IsFile test, so its errors come
// from Open.
bool LoadEffectLibrary(const std::string& in_Path, ZoHost::CZoPluginLibrary& io_Library,
                       const ZoRegistrationRecord*& out_pRecord, std::string& out_Error,
                       std::string* out_pOpened)
{
    std::string Path = in_Path;
    if (Path.empty())
    {
        std::string Tried;
        for (const std::string& rCandidate : DefaultPluginPaths())
        {
            if (IsFile(rCandidate))
            {
                Path = rCandidate;
                break;
            }
            Tried += "\n  " + rCandidate;
        }
        if (Path.empty())
        {
            out_Error = "cannot find " + std::string(LIBRARY_NAME) + "; looked for" + Tried +
                        "\nchoose one with --plugin PATH";
            return false;
        }
    }
    // dlopen searches the library path for a bare name; a file named by
    // the user is meant literally.
    if (Path.find('/') == std::string::npos)
        Path = "./" + Path;
    if (!io_Library.Open(Path, out_Error))
        return false;
    // Set once the library is open, so the caller also learns the path when a later check fails.
    // It includes any "./" added above.
    if (out_pOpened)
        *out_pOpened = Path;
    // The list itself is not used here; the call matters for its failure, whose reason is reported
    // with the path in front.
    std::vector<const ZoRegistrationRecord*> Records;
    std::string Why;
    if (!io_Library.Records(Records, Why))
    {
        out_Error = Path + ": " + Why;
        return false;
    }
    out_pRecord = io_Library.Find(PLUGIN_TYPE_EFFECT, ZOTAMBREL_VENDOR_ID, ZOTAMBREL_PLUGIN_ID);
    if (!out_pRecord)
    {
        out_Error = Path + " registers no effect of kind " + std::to_string(PLUGIN_TYPE_EFFECT) +
                    ", vendor " + std::to_string(ZOTAMBREL_VENDOR_ID) + ", ID " +
                    std::to_string(ZOTAMBREL_PLUGIN_ID);
        return false;
    }
    // CEffectChannels::Create calls both pointers without testing them, so a record lacking either
    // is refused here.
    if (!out_pRecord->pfnCreateEffect || !out_pRecord->pfnCreateParams)
    {
        out_Error = Path + ": the effect's record lacks a factory";
        return false;
    }
    return true;
}

// Changes are taken in order, so the last one wins when an ID is repeated. An ID missing from the
// table changes nothing and raises no error here; Create is where a refused change is reported.
void ApplyChanges(const std::vector<ParamChange>& in_Changes, ZoHost::ZoUserValues& io_Values)
{
    for (const ParamChange& rChange : in_Changes)
        for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        {
            const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
            if (rInfo.iParamID == rChange.iParamID)
                ZoHost::SetUserValue(io_Values, i, ModalSynthHeldValue(rInfo, rChange.fValue));
        }
}

std::string ResultName(ZORESULT in_eResult)
{
    switch (in_eResult)
    {
    case RESULT_NOT_IMPLEMENTED:
        return "not implemented (0)";
    case RESULT_SUCCESS:
        return "success (1)";
    case RESULT_NO_MORE_DATA:
        return "no more data (17)";
    case RESULT_INVALID_PARAMETER:
        return "invalid parameter (31)";
    case RESULT_DATA_READY:
        return "data ready (45)";
    case RESULT_INSUFFICIENT_MEMORY:
        return "insufficient memory (52)";
    case RESULT_UNSUPPORTED_FORMAT:
        return "unsupported format (78)";
    default:
        // Codes without a name stay readable as numbers: 99 gives "result 99".
        return "result " + std::to_string(in_eResult);
    }
}

// Runs while m_Allocator and m_Context still exist, which the Term calls and the instances depend
// on.
CEffectChannels::~CEffectChannels() { Destroy(); }

// A failure returns at once and leaves what was already built in the members; the next Create or
// the destructor clears it.
bool CEffectChannels::Create(const ZoRegistrationRecord& in_Record,
                             const std::vector<uint8_t>& in_Block,
                             const std::vector<ParamChange>& in_Changes, unsigned in_uChannels,
                             uint32_t in_uSampleRate, std::string& out_Error)
{
    Destroy();
    m_pNode = in_Record.pfnCreateParams(&m_Allocator);
    if (!m_pNode)
    {
        out_Error = "the effect could not create its parameter node (out of memory)";
        return false;
    }
    ZORESULT eResult =
        m_pNode->Init(&m_Allocator, in_Block.data(), static_cast<uint32_t>(in_Block.size()));
    if (eResult != RESULT_SUCCESS)
    {
        out_Error = "the parameter node refused the model: " + ResultName(eResult);
        return false;
    }
    // Done on the original node before any clone is made, so that the clones carry the changes.
    for (const ParamChange& rChange : in_Changes)
    {
        eResult = m_pNode->SetParam(rChange.iParamID, &rChange.fValue, sizeof(rChange.fValue));
        if (eResult != RESULT_SUCCESS)
        {
            out_Error = "--set " + rChange.Text + ": " + ResultName(eResult);
            return false;
        }
    }
    // Zeroed first, so fields not set in the loop reach Init as 0.
    ZoAudioFormat Format{};
    for (unsigned c = 0; c < in_uChannels; ++c)
    {
        ZO::IZoPluginParam* pClone = m_pNode->Clone(&m_Allocator);
        if (!pClone)
        {
            out_Error = "the parameter node could not be copied (out of memory)";
            return false;
        }
        // Stored before anything else can fail, so Destroy will reach it; the instance below is
        // stored before its Init for the same reason.
        m_Clones.push_back(pClone);
        ZO::IZoPlugin* pPlugin = in_Record.pfnCreateEffect(&m_Allocator);
        if (!pPlugin)
        {
            out_Error = "the effect could not create an instance (out of memory)";
            return false;
        }
        // Relies on the record being that of an in-place effect, whose Execute works on a single
        // buffer; the cast itself tests nothing.
        auto* pEffect = static_cast<ZO::IZoInPlaceEffectPlugin*>(pPlugin);
        m_Effects.push_back(pEffect);
        Format.uSampleRate = in_uSampleRate;
        Format.uChannelConfigWord = MONO_CHANNEL_WORD;
        // The instances share m_Context and with it one seeded random source, so the order in
        // which channels are initialised can decide which draws each one gets.
        eResult = pEffect->Init(&m_Allocator, &m_Context, pClone, Format);
        if (eResult != RESULT_SUCCESS)
        {
            // Channels are counted from one in the message: index 0 is reported as channel 1.
            out_Error = "the effect refused channel " + std::to_string(c + 1) + " at " +
                        std::to_string(in_uSampleRate) + " Hz: " + ResultName(eResult);
            return false;
        }
        pEffect->Reset();
    }
    return true;
}

// May be called at any time and more than once: the lists are emptied and the node pointer is
// cleared, so a second call finds nothing to terminate. It also handles a Create that stopped
// halfway.
void CEffectChannels::Destroy()
{
    // Instances read their nodes until they end, so they go first.
    for (ZO::IZoInPlaceEffectPlugin* pEffect : m_Effects)
        pEffect->Term(&m_Allocator);
    m_Effects.clear();
    for (ZO::IZoPluginParam* pClone : m_Clones)
        pClone->Term(&m_Allocator);
    m_Clones.clear();
    if (m_pNode)
        m_pNode->Term(&m_Allocator);
    m_pNode = nullptr;
}

bool QueryPluginInfo(const ZoRegistrationRecord& in_Record, ZoPluginInfo& out_Info,
                     std::string& out_Error)
{
    CEffectChannels Channels(0);
    // The empty block stands for the default node, and no changes are made. One channel is enough,
    // and it makes index 0 valid in the GetPluginInfo call below.
    if (!Channels.Create(in_Record, {}, {}, 1, 48000, out_Error))
        return false;
    const ZORESULT eResult = Channels.GetPluginInfo(0, out_Info);
    if (eResult != RESULT_SUCCESS)
    {
        out_Error = "GetPluginInfo failed: " + ResultName(eResult);
        return false;
    }
    return true;
}
} // namespace zotambrel
