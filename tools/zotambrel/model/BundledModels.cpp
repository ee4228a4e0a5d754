/*
 * Resolves short model names to JSON files in a folder found from the running executable's place,
 * and lists the names it offers. The name lookup and the listing both start from the folder
 * search, which runs afresh on each call and yields an empty string when no candidate is a folder.
 * The option validator is a thin wrapper that puts the name lookup into argument parsing, so
 * commands receive a finished path.
 */
#include "model/BundledModels.h"
#include "effect/PluginHost.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#ifndef ZOTAMBREL_INSTALL_DATADIR
#define ZOTAMBREL_INSTALL_DATADIR "share"
#endif

namespace zotambrel
{
namespace
{
bool IsFolder(const std::string& in_Path)
{
    struct stat Info;
    return stat(in_Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool Exists(const std::string& in_Path)
{
    struct stat Info;
    return stat(in_Path.c_str(), &Info) == 0;
}

const char* const MODEL_EXTENSION = ".json";
} // namespace

std::string BundledModelFolder()
{
    // The build tree holds them as an installed tree does, one folder up.
    const std::string Folder = ExecutableFolder();
    for (const std::string& rCandidate :
         {Folder + "/../" ZOTAMBREL_INSTALL_DATADIR "/zotambrel/models",
          Folder + "/../../" ZOTAMBREL_INSTALL_DATADIR "/zotambrel/models"})
    {
        char aResolved[PATH_MAX];
        // realpath removes the ".." steps, so callers print and join a plain absolute path.
        if (IsFolder(rCandidate) && realpath(rCandidate.c_str(), aResolved))
            return aResolved;
    }
    return "";
}

std::string ModelPath(const std::string& in_Model)
{
    if (in_Model == "-" || in_Model.find_first_of("/.") != std::string::npos || Exists(in_Model))
        return in_Model;
    const std::string Folder = BundledModelFolder();
    const std::string Bundled = Folder + "/" + in_Model + MODEL_EXTENSION;
    // Without the test for an empty folder, the name "bell" would be looked up as "/bell.json" in
    // the root.
    return !Folder.empty() && Exists(Bundled) ? Bundled : in_Model;
}

CLI::Validator BundledModel()
{
    return CLI::Validator(
        [](std::string& io_Text)
        {
            io_Text = ModelPath(io_Text);
            // An empty string tells CLI11 that the value passed; an unknown name is left for the
            // loader to report.
            return std::string();
        },
        "", "bundled model");
}

std::vector<std::string> BundledModelNames()
{
    std::vector<std::string> Names;
    const std::string Folder = BundledModelFolder();
    if (DIR* pDir = Folder.empty() ? nullptr : opendir(Folder.c_str()))
    {
        const std::string Extension = MODEL_EXTENSION;
        while (dirent* pEntry = readdir(pDir))
        {
            const std::string Name = pEntry->d_name;
            // The strict size test drops a file named just ".json", which would leave an empty
            // name.
            if (Name.size() > Extension.size() && Name[0] != '.' &&
                Name.compare(Name.size() - Extension.size(), Extension.size(), Extension) == 0)
                Names.push_back(Name.substr(0, Name.size() - Extension.size()));
        }
        closedir(pDir);
    }
    // readdir gives entries in no particular order.
    std::sort(Names.begin(), Names.end());
    return Names;
}
} // namespace zotambrel
