// What the effect makes of a unit impulse under a model: the response that
// the exciter design inverts, rendered by the real plug-in through its
// interfaces, so it holds the single-precision coefficients, the direct
// path and every gain exactly as `render` plays them.
#pragma once

#include "effect/PluginHost.h"
#include <ZoHost/ZoModelFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zotambrel
{
// The first in_uFrames output frames of one instance fed a unit impulse at
// frame 0 and silence after it, all as input (no tail stage). False with a
// message when the effect cannot be made.
bool RenderImpulseResponse(const ZoRegistrationRecord& in_Record, const ZoHost::ModelFile& in_Model,
                           uint32_t in_uSampleRate, size_t in_uFrames,
                           std::vector<float>& out_Response, std::string& out_Error);
} // namespace zotambrel
