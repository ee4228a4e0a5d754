// Models from physics as model files: the modes of an object, the level and
// the values that make them ready to render.
#pragma once

#include <ZoHost/ZoModelFile.h>
#include <ZoObjects/Object.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// Throws std::invalid_argument as zoobjects::object_modes does.
ZoHost::ModelFile ObjectModelFile(const zoobjects::ObjectParams& in_Params);

// "12 modes, 323 Hz to 19.4 kHz, the lowest ringing 17 s (T60)".
std::string ObjectModelSummary(const ZoHost::ModelFile& in_File);

// The strike a bank's row without an input plays: exciter's default, a
// medium mallet at full velocity.
const uint32_t DEFAULT_STRIKE_RATE = 48000;
std::vector<float> DefaultStrikeSamples(uint32_t in_uSampleRate);

// "steel, aluminium, ...", for help and messages.
std::string MaterialNames();
} // namespace zotambrel
