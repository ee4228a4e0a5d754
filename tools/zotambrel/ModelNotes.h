// What the model leaves the effect to do at the file's rate, told before a
// surprised user blames the program: no mode played (the input passes
// through unchanged), modes outside the band (silenced), modes that cannot
// decay (the tail runs to the cap).
#pragma once

#include "PluginHost.h"
#include <ZoHost/ZoModelFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// How many modes from the start of the list the effect plays: n * p / 100
// to the nearest whole number in its single-precision steps, every mode for
// a percentage that is not a number or huge, none for a very negative one.
// The effect keeps its own count private; the plot tests check that the
// modes counted out are the ones the effect leaves silent.
uint32_t PlayedModeCount(uint32_t in_uModes, float in_fPercent);

// The model's values with the --set changes applied, as SetParam holds them.
// Random amounts are not drawn here: counts that they change say "about".
std::vector<std::string> ModelNotes(const ZoHost::ModelFile& in_Model,
                                    const std::vector<ParamChange>& in_Changes,
                                    uint32_t in_uSampleRate);
} // namespace zotambrel
