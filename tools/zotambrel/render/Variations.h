// render --variations N: N renders of one model and input with seeds from
// --seed on, one file each from an output pattern, on all cores.
#pragma once

#include "render/RenderSettings.h"

#include <string>

namespace zotambrel
{
struct VariationSettings
{
    uint64_t uCount = 0; // 0: not asked for
    bool bMatchLoudness = false;
    std::string Manifest; // CSV; empty: none
};

// Throws CUsageError for a pattern without a number for more than one
// variation, a level asked for twice, or files that clash.
int RunVariations(const std::string& in_Model, const std::string& in_Input,
                  const std::string& in_Pattern, const RenderSettings& in_Settings,
                  const VariationSettings& in_Variations);
} // namespace zotambrel
