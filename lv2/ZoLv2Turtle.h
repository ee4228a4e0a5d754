// Turtle text of the bundle: the plug-ins' description, the manifest and
// presets. Everything that comes from outside (labels, paths) goes through
// the escaping helpers, so no text can end a literal or an IRI early.
#pragma once

#include "ZoLv2Ids.h"

#include <ZoHost/ZoParamBlock.h>

#include <string>
#include <vector>

namespace zolv2
{
// A quoted string literal; quotes, backslashes and control characters are
// escaped.
std::string TurtleString(const std::string& in_Text);
// An IRI in angle brackets; characters Turtle does not allow in one are
// percent-encoded.
std::string TurtleIri(const std::string& in_Iri);
// file:// IRI of an absolute path, percent-encoded.
std::string FileIri(const std::string& in_AbsolutePath);
// A number that reads back as the same float.
std::string TurtleNumber(float in_fValue);

// Both plug-ins, their ports generated from the host's table of values.
std::string PluginDescription();

struct PresetSpec
{
    std::string Uri;
    std::string Label;
    Variant eVariant = Variant::MONO;
    std::string ModelIri; // relative to the preset file, or a file:// IRI
    ZoHost::ZoUserValues Values;
    float fSeed = SEED_DEFAULT;
};

std::string PresetsTurtle(const std::vector<PresetSpec>& in_Presets);

// Manifest of the plug-ins' bundle (in_Module: the module's file name) and
// of any presets described in in_PresetsFile.
std::string BundleManifest(const std::string& in_Module, const std::vector<PresetSpec>& in_Presets,
                           const std::string& in_PresetsFile);
// Manifest of a bundle holding presets only.
std::string PresetManifest(const std::vector<PresetSpec>& in_Presets,
                           const std::string& in_PresetsFile);
} // namespace zolv2
