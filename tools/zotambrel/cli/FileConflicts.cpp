// The one check of a command's inputs against its outputs, and of its
// outputs against each other: an output that is an input by another name
// destroys what is being read; two outputs that are one file leave only the
// last written.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include <ZoHost/ZoTempOutput.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace zotambrel
{
namespace
{
// What a name stands for: an existing file by device and inode, or the
// path that writing to it would create.
struct FileIdentity
{
    bool bExists = false;
    bool bDevice = false; // written in place; naming it twice loses nothing
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Resolved; // when !bExists
};

// "." and ".." and repeated slashes folded out of an absolute path, for
// folders that do not exist (realpath cannot see them).
std::string Folded(const std::string& in_Absolute)
{
    std::vector<std::string> Parts;
    size_t uAt = 0;
    while (uAt <= in_Absolute.size())
    {
        const size_t uSlash = std::min(in_Absolute.find('/', uAt), in_Absolute.size());
        const std::string Part = in_Absolute.substr(uAt, uSlash - uAt);
        if (Part == "..")
        {
            if (!Parts.empty())
                Parts.pop_back();
        }
        else if (!Part.empty() && Part != ".")
            Parts.push_back(Part);
        uAt = uSlash + 1;
    }
    std::string Path;
    for (const std::string& rPart : Parts)
        Path += "/" + rPart;
    return Path.empty() ? "/" : Path;
}

// The absolute path of a file that does not exist: its folder resolved as
// far as it exists, its own name as given.
std::string AbsoluteNew(const std::string& in_Path)
{
    std::string Path = in_Path;
    if (Path.empty() || Path[0] != '/')
    {
        char aCwd[PATH_MAX];
        Path = std::string(getcwd(aCwd, sizeof(aCwd)) ? aCwd : ".") + "/" + Path;
    }
    const size_t uSlash = Path.rfind('/');
    const std::string Folder = Path.substr(0, uSlash + 1), Name = Path.substr(uSlash + 1);
    char aFolder[PATH_MAX];
    if (Name != "." && Name != ".." && realpath(Folder.c_str(), aFolder))
        return Folded(std::string(aFolder) + "/" + Name);
    return Folded(Path);
}

FileIdentity Identify(const std::string& in_Path, int in_iStandardFd)
{
    FileIdentity Id;
    struct stat Info;
    const bool bStandard = in_Path == "-";
    if (bStandard ? fstat(in_iStandardFd, &Info) == 0 : stat(in_Path.c_str(), &Info) == 0)
    {
        Id.bExists = true;
        Id.bDevice = !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
        Id.Device = Info.st_dev;
        Id.Inode = Info.st_ino;
        return Id;
    }
    if (bStandard)
    {
        Id.bDevice = true; // closed: nothing to compare
        return Id;
    }
    std::string Target, Error;
    // A symbolic link loop fails when the file is opened, with its message.
    if (!ZoHost::ResolveOutputPath(in_Path, Target, Error))
        Target = in_Path;
    Id.Resolved = AbsoluteNew(Target);
    return Id;
}

// One key per file a name stands for; empty for what is written in place
// (a device, or standard input or output when closed), which may be named
// any number of times.
std::string IdentityKey(const FileIdentity& in_Id)
{
    if (in_Id.bDevice)
        return "";
    if (in_Id.bExists)
        return "inode " + std::to_string(in_Id.Device) + " " + std::to_string(in_Id.Inode);
    return "path " + in_Id.Resolved;
}

// The first two of the files that are standard input (or output), if two are.
std::pair<const CommandFile*, const CommandFile*>
TwoStandard(const std::vector<const CommandFile*>& in_Files)
{
    const CommandFile* pFirst = nullptr;
    for (const CommandFile* pFile : in_Files)
        if (pFile->Path == "-")
        {
            if (pFirst)
                return {pFirst, pFile};
            pFirst = pFile;
        }
    return {nullptr, nullptr};
}

std::string Named(const CommandFile& in_File)
{
    return in_File.Path == "-" ? in_File.Role : in_File.Role + " " + in_File.Path;
}
} // namespace

void CheckFiles(const std::vector<CommandFile>& in_Reads, const std::vector<CommandFile>& in_Writes)
{
    std::vector<const CommandFile*> Reads, Writes;
    for (const CommandFile& rFile : in_Reads)
        if (!rFile.Path.empty())
            Reads.push_back(&rFile);
    for (const CommandFile& rFile : in_Writes)
        if (!rFile.Path.empty())
            Writes.push_back(&rFile);
    if (const auto Two = TwoStandard(Reads); Two.first)
        throw CUsageError(Two.first->Role + " and " + Two.second->Role +
                          " cannot both come from standard input");
    if (const auto Two = TwoStandard(Writes); Two.first)
        throw CUsageError(Two.first->Role + " and " + Two.second->Role +
                          " cannot both go to standard output");

    // Keyed, so that a render of thousands of variations is checked in
    // n log n rather than n squared comparisons.
    std::unordered_map<std::string, const CommandFile*> FirstRead;
    for (const CommandFile* pFile : Reads)
        if (const std::string Key = IdentityKey(Identify(pFile->Path, STDIN_FILENO)); !Key.empty())
            FirstRead.emplace(Key, pFile);
    std::vector<std::string> WriteKeys;
    std::unordered_map<std::string, std::vector<const CommandFile*>> WritesOf;
    for (const CommandFile* pFile : Writes)
    {
        WriteKeys.push_back(IdentityKey(Identify(pFile->Path, STDOUT_FILENO)));
        if (!WriteKeys.back().empty())
            WritesOf[WriteKeys.back()].push_back(pFile);
    }
    // The first output, in the order given, that is an input or another
    // output is the one named.
    for (size_t w = 0; w < Writes.size(); ++w)
    {
        if (WriteKeys[w].empty())
            continue;
        if (const auto Read = FirstRead.find(WriteKeys[w]); Read != FirstRead.end())
            throw CUsageError(Named(*Writes[w]) + " is the same file as " + Named(*Read->second) +
                              "; writing it would destroy what is being read");
        const std::vector<const CommandFile*>& rSame = WritesOf[WriteKeys[w]];
        if (rSame.size() > 1)
            throw CUsageError(Named(*rSame[0]) + " and " + Named(*rSame[1]) +
                              " are the same file; each output needs a file of its own");
    }
}

void RefuseTerminalOutput(const std::string& in_Path, const std::string& in_What)
{
    if (in_Path == "-" && isatty(STDOUT_FILENO))
        throw CUsageError("standard output is a terminal; redirect " + in_What +
                          " to a file or a pipe");
}

void RefuseTerminalInput(const std::string& in_Path, const std::string& in_What)
{
    if (in_Path == "-" && isatty(STDIN_FILENO))
        throw CUsageError("standard input is a terminal; pipe " + in_What + " in or name a file");
}
} // namespace zotambrel
