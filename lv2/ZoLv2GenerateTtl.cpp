// Build step: writes the bundle's Turtle files from the host's table of
// values, so the ports' ranges, defaults and units have one home.
//   zotambrel-lv2-ttl BUNDLE_DIR MODULE_FILE [NAME=LABEL=MODEL_FILE]...
// Each preset names a model file inside the bundle; its values become the
// preset's port values.
#include "ZoLv2Turtle.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoTempOutput.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Reports a failure on stderr itself, so main only has to turn the result into an exit code.
bool Write(const std::string& in_Path, const std::string& in_Text)
{
    std::string Error;
    if (ZoHost::WriteFileAtomically(in_Path, in_Text.data(), in_Text.size(), Error))
        return true;
    std::fprintf(stderr, "zotambrel-lv2-ttl: %s\n", Error.c_str());
    return false;
}
} // namespace

// Exits with 2 for bad arguments, 1 when a model cannot be loaded or a file cannot be written, and
// 0 on success. All presets are read before the first write, so a bad one leaves the bundle's
// files untouched.
int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: zotambrel-lv2-ttl BUNDLE_DIR MODULE_FILE "
                             "[NAME=LABEL=MODEL_FILE]...\n");
        return 2;
    }
    const std::string Bundle = argv[1];
    std::vector<zolv2::PresetSpec> Presets;
    for (int i = 3; i < argc; ++i)
    {
        const std::string Arg = argv[i];
        const size_t uFirst = Arg.find('=');
        // For "bell=Bell=bell.json" the separators are at 4 and 9, giving the name "bell", the
        // label "Bell" and the file "bell.json". A further '=' stays part of the file name.
        const size_t uSecond = uFirst == std::string::npos ? uFirst : Arg.find('=', uFirst + 1);
        if (uSecond == std::string::npos)
        {
            std::fprintf(stderr, "zotambrel-lv2-ttl: bad preset %s\n", argv[i]);
            return 2;
        }
        ZoHost::ModelFile Model;
        std::string Error;
        const std::string File = Arg.substr(uSecond + 1);
        if (!ZoHost::LoadModelFile(Bundle + "/" + File, Model, Error))
        {
            std::fprintf(stderr, "zotambrel-lv2-ttl: %s\n", Error.c_str());
            return 1;
        }
        // One model yields two presets, because the port layout differs by variant; the URI suffix
        // keeps them apart.
        for (zolv2::Variant eVariant : zolv2::VARIANTS)
        {
            zolv2::PresetSpec Preset;
            Preset.eVariant = eVariant;
            Preset.Uri = std::string(zolv2::URI_BASE) + "preset:" + Arg.substr(0, uFirst) +
                         (eVariant == zolv2::Variant::MONO ? "-mono" : "-stereo");
            Preset.Label = Arg.substr(uFirst + 1, uSecond - uFirst - 1);
            // Stays relative to the bundle, unlike the path used for loading.
            Preset.ModelIri = File;
            Preset.Values = Model.Values;
            Presets.push_back(Preset);
        }
    }
    // The && chain stops at the first failed write, and files written before it stay in place.
    const bool bOk = Write(Bundle + "/manifest.ttl",
                           zolv2::BundleManifest(argv[2], Presets, zolv2::PRESETS_TTL)) &&
                     Write(Bundle + "/" + zolv2::PLUGIN_TTL, zolv2::PluginDescription()) &&
                     Write(Bundle + "/" + zolv2::PRESETS_TTL, zolv2::PresetsTurtle(Presets));
    return bOk ? 0 : 1;
}
