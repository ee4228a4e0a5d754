// A preset bundle of the user's own: a preset for each plug-in holding the
// path of a model file and its values, for hosts that have presets but no
// file chooser.
#pragma once

#include <ZoHost/ZoParamBlock.h>

#include <string>

namespace zolv2
{
struct UserPresetBundle
{
    std::string Folder;   // the bundle's folder name, "zotambrel-<name>.lv2"
    std::string Manifest; // manifest.ttl
    std::string Presets;  // presets.ttl
};

// The folder name keeps letters, digits, '-', '_' and '.' of in_Name and
// turns every other run of bytes into one '-', so no name reaches outside
// the folder it is made in; false when nothing of the name is left. The
// label is in_Name as it is, escaped.
bool MakeUserPreset(const std::string& in_Name, const std::string& in_AbsoluteModelPath,
                    const ZoHost::ZoUserValues& in_Values, float in_fSeed,
                    UserPresetBundle& out_Bundle);
} // namespace zolv2
