/*
 * Finds the effect's shared library, opens it and checks that its registration list offers the
 * effect with both factories. An empty path starts a search relative to the running program's
 * folder, not the working directory; a given path skips that search. The record found can then be
 * passed on to create a short-lived instance that reports its plug-in info. Failures return false
 * with a one-line message.
 */
#include "effect/PluginHost.h"

#include <ZoHost/ZoUserValueTable.h>

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZOTAMBREL_INSTALL_LIBDIR
#define ZOTAMBREL_INSTALL_LIBDIR "lib"
#endif
#ifndef ZOTAMBREL_SOVERSION
#define ZOTAMBREL_SOVERSION "1"
#endif

namespace zotambrel
{
std::string ExecutableFolder()
{
    char aPath[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. If the
    // link cannot be read, the working directory stands in for the program's folder.
    const ssize_t iLength = readlink("/proc/self/exe", aPath, sizeof(aPath) - 1);
    if (iLength <= 0)
        return ".";
    std::string Path(aPath, static_cast<size_t>(iLength));
    const size_t uSlash = Path.rfind('/');
    return uSlash == std::string::npos ? "." : Path.substr(0, uSlash);
}

namespace
{
const char* const LIBRARY_NAME = "libZoTambrel.so";

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
// folder does not.
bool IsFile(const std::string& in_Path)
{
    struct stat Info;
    return stat(in_Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}
} // namespace

// The order is the priority, as the first existing file wins. For a program in /usr/bin with the
// default macros it is /usr/bin/../../DynamicLibraries/libZoTambrel.so, the same with ".1", then
// both names in /usr/bin/../lib/.
std::vector<std::string> DefaultPluginPaths()
{
    const std::string Folder = ExecutableFolder();
    std::vector<std::string> Folders = {Folder + "/../../DynamicLibraries/",
                                        Folder + "/../" + ZOTAMBREL_INSTALL_LIBDIR + "/"};
    // Adds plain lib when the install folder has another name, such as lib64; the test keeps the
    // same paths from being tried and listed twice.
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

// A false return does not mean the library is closed: once Open succeeds, later failures leave
// io_Library open for the caller to inspect. out_pRecord is to be used only after true, since a
// record lacking a factory is stored there before being refused.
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
            Tried += (Tried.empty() ? "" : ", ") + rCandidate;
        }
        if (Path.empty())
        {
            // One line: messages are printed with their control characters
            // escaped, so a line break would show as "\n".
            out_Error = "cannot find " + std::string(LIBRARY_NAME) + " (looked for " + Tried +
                        "); choose one with --plugin PATH";
            return false;
        }
    }
    // dlopen searches the library path for a bare name; a file named by
    // the user is meant literally.
    if (Path.find('/') == std::string::npos)
        Path = "./" + Path;
    if (!io_Library.Open(Path, out_Error))
        return false;
    // Set before the record checks, so the caller can name the file even when they fail.
    if (out_pOpened)
        *out_pOpened = Path;
    std::vector<const ZoRegistrationRecord*> Records;
    std::string Why;
    // The records themselves are not used here; reading them first reports a broken list with its
    // own reason rather than as a missing effect.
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
    // Checked here so that callers can create the effect and its parameters without testing either
    // factory again.
    if (!out_pRecord->pfnCreateEffect || !out_pRecord->pfnCreateParams)
    {
        out_Error = Path + ": the effect's record lacks a factory";
        return false;
    }
    return true;
}

// The info comes from a live instance, so one is created first and lasts only for this call.
// out_Info is meaningful only when this returns true.
bool QueryPluginInfo(const ZoRegistrationRecord& in_Record, ZoPluginInfo& out_Info,
                     std::string& out_Error)
{
    ZoHost::CZoEffectVoice Voice(0);
    if (!Voice.Create(in_Record, {}, {}, {}, 1, 48000, out_Error))
        return false;
    const ZORESULT eResult = Voice.GetPluginInfo(out_Info);
    if (eResult != RESULT_SUCCESS)
    {
        out_Error = "GetPluginInfo failed: " + ZoHost::ResultName(eResult);
        return false;
    }
    return true;
}
} // namespace zotambrel
