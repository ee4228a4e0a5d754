// What the model leaves the effect to do at the file's rate, told before a
// surprised user blames the program: no mode played (the input passes
// through unchanged), modes the frequency stretch moves out of the band
// (dropped), modes too narrow to decay at the rate (the tail runs to the
// cap). Modes the voice leaves out are not counted here.
#pragma once

#include "effect/PluginHost.h"
#include <ZoHost/ZoModelFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// The model's values with the --set changes applied, as SetParam holds them.
// Random amounts are not drawn here: counts that they change say "about".
std::vector<std::string> ModelNotes(const ZoHost::ModelFile& in_Model,
                                    const std::vector<ParamChange>& in_Changes,
                                    uint32_t in_uSampleRate);

// False when every random amount is 0 or its switch off (after the
// changes): then every seed renders the same sound.
bool SeedMatters(const ZoHost::ModelFile& in_Model, const std::vector<ParamChange>& in_Changes);
} // namespace zotambrel
