// lv2-preset: a preset bundle in ~/.lv2/ that sets the LV2 plug-ins to a
// model file and its values, for hosts with presets but no file chooser.
#include "cli/CommandKit.h"
#include "cli/Commands.h"
#include "cli/Options.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoModelPolicy.h>
#include <ZoHost/ZoTempOutput.h>
#include <ZoLv2Ids.h>
#include <ZoLv2UserPreset.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace zotambrel
{
namespace
{
struct PresetOptions
{
    std::string Model;
    std::string Name;
    uint64_t uSeed = 1;
    bool bForce = false;
};

bool MakeFolder(const std::string& in_Path, std::string& out_Error)
{
    if (mkdir(in_Path.c_str(), 0755) == 0 || errno == EEXIST)
    {
        struct stat Info;
        if (stat(in_Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
            return true;
    }
    out_Error = "cannot make the folder " + in_Path + ": " + std::strerror(errno);
    return false;
}

std::string Stem(const std::string& in_Path)
{
    const size_t uSlash = in_Path.rfind('/');
    std::string Name = uSlash == std::string::npos ? in_Path : in_Path.substr(uSlash + 1);
    const size_t uDot = Name.rfind('.');
    return uDot == std::string::npos || uDot == 0 ? Name : Name.substr(0, uDot);
}

// The label of the bundle's presets, as the Turtle writes it.
std::string LabelLine(const std::string& in_Presets)
{
    const std::string Key = "rdfs:label ";
    const size_t uAt = in_Presets.find(Key);
    if (uAt == std::string::npos)
        return "";
    const size_t uFrom = uAt + Key.size();
    const size_t uEnd = in_Presets.find(" ;\n", uFrom);
    return in_Presets.substr(uFrom, uEnd == std::string::npos ? std::string::npos : uEnd - uFrom);
}

// A bundle already in the folder that holds a preset of another name, which
// sanitised to the same folder ("Bell 1", "Bell/1"): replacing it would lose
// that preset without a word.
bool BundleOfAnotherName(const std::string& in_Folder, const zolv2::UserPresetBundle& in_Bundle,
                         std::string& out_Label)
{
    const std::string Presets = in_Folder + "/" + zolv2::PRESETS_TTL;
    struct stat Info;
    if (lstat(Presets.c_str(), &Info) != 0)
        return false;
    // One that cannot be read as ours is kept as well.
    std::string Existing, Error;
    if (!ZoHost::ReadWholeFile(Presets, 1 << 20, Existing, Error))
        Existing.clear();
    out_Label = Existing.empty() ? "unreadable" : LabelLine(Existing);
    return out_Label != LabelLine(in_Bundle.Presets);
}

int RunLv2Preset(const PresetOptions& in_Options)
{
    ZoHost::ModelFile Model;
    std::string Error;
    if (!ZoHost::LoadModelFile(in_Options.Model, Model, Error))
        return Fail(Error);
    // The plug-in refuses a model level beyond the effect's range at any
    // rate, so a preset of it would play nothing.
    ZoHost::ZoModel Playable;
    std::vector<std::string> LeftOut;
    if (!ZoHost::PlayableModel(Model.Model, Model.Values, 48000, Playable, LeftOut, Error))
        return Fail(Printable(in_Options.Model) + ": " + Error);
    // The preset names the file itself, so edits to it are heard.
    char aAbsolute[PATH_MAX];
    if (!realpath(in_Options.Model.c_str(), aAbsolute))
        return Fail(in_Options.Model + ": " + std::strerror(errno));
    const std::string Name = in_Options.Name.empty() ? Stem(aAbsolute) : in_Options.Name;
    // Turtle is UTF-8: other bytes would make the bundle unreadable.
    if (!IsUtf8(aAbsolute))
        return Fail(Printable(aAbsolute) +
                    ": the path is not valid UTF-8, which a preset cannot hold");
    if (!IsUtf8(Name))
        throw CUsageError("--name " + Name + ": not valid UTF-8");
    zolv2::UserPresetBundle Bundle;
    if (!zolv2::MakeUserPreset(Name, aAbsolute, Model.Values, float(in_Options.uSeed), Bundle))
        throw CUsageError("--name " + Name +
                          ": needs at least one letter, digit, '-', '_' or '.' for the folder");
    const char* pHome = std::getenv("HOME");
    if (!pHome || pHome[0] != '/')
        return Fail("HOME is not set to a folder; cannot find ~/.lv2");
    const std::string Lv2 = std::string(pHome) + "/.lv2";
    const std::string Folder = Lv2 + "/" + Bundle.Folder;
    CheckFiles({{"the model", in_Options.Model}},
               {{"the presets", Folder + "/" + zolv2::PRESETS_TTL},
                {"the manifest", Folder + "/manifest.ttl"}});
    std::string OtherLabel;
    if (!in_Options.bForce && BundleOfAnotherName(Folder, Bundle, OtherLabel))
        return Fail(Folder + " holds a preset of another name (" + OtherLabel +
                    "), which this name would replace; choose a name that differs in its "
                    "letters, digits, '-', '_' or '.', or give --force to replace it");
    if (!MakeFolder(Lv2, Error) || !MakeFolder(Folder, Error) ||
        !ZoHost::WriteFileAtomically(Folder + "/" + zolv2::PRESETS_TTL, Bundle.Presets.data(),
                                     Bundle.Presets.size(), Error) ||
        !ZoHost::WriteFileAtomically(Folder + "/manifest.ttl", Bundle.Manifest.data(),
                                     Bundle.Manifest.size(), Error))
        return Fail(Error);
    printf("preset \"%s\" for %s and %s in %s\n", Printable(Name).c_str(), zolv2::MONO_URI,
           zolv2::STEREO_URI, Printable(Folder).c_str());
    return 0;
}
} // namespace

void AddLv2PresetCommand(CLI::App& io_App, CommandRun& out_Chosen)
{
    auto pOptions = std::make_shared<PresetOptions>();
    CLI::App* pCommand = io_App.add_subcommand(
        "lv2-preset", "write a preset of the LV2 plug-ins for a model file into ~/.lv2/");
    pCommand->add_option("MODEL", pOptions->Model, "model file: .json, or a raw parameter block")
        ->required()
        ->check(NonEmpty());
    pCommand->add_option("--name", pOptions->Name,
                         "the preset's name in the host (default: the model file's name)");
    pCommand->add_option("--seed", pOptions->uSeed, "the seed port's value")
        ->check(WholeNumber(0, uint64_t(zolv2::SEED_MAX)))
        ->capture_default_str();
    AddForceOption(*pCommand, pOptions->bForce,
                   "replace a bundle that holds a preset of another name");
    RunWhenChosen(*pCommand, out_Chosen, [pOptions] { return RunLv2Preset(*pOptions); });
}
} // namespace zotambrel
