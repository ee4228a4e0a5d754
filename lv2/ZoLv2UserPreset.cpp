/*
 * Builds a preset bundle in memory: the folder name and the two Turtle texts, with nothing written
 * to disk. The name is first reduced to plain ASCII, and that one form goes into the folder name
 * and both preset URIs, while the label keeps the name as given. One list of presets feeds both
 * the manifest and the presets text, so the two describe the same URIs.
 */
#include "ZoLv2UserPreset.h"

#include "ZoLv2Turtle.h"

namespace zolv2
{
namespace
{
// Works on bytes, so a multi-byte UTF-8 letter becomes a single '-' too. "../My Piano!" first
// gives "..-My-Piano-", and trimming both ends leaves "My-Piano".
std::string SafeName(const std::string& in_Name)
{
    std::string Safe;
    for (unsigned char c : in_Name)
    {
        const bool bKeep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (bKeep)
            Safe += char(c);
        else if (!Safe.empty() && Safe.back() != '-')
            Safe += '-';
    }
    // No leading dot (a hidden folder, or ".."), no dangling separator.
    while (!Safe.empty() && (Safe.front() == '.' || Safe.front() == '-'))
        Safe.erase(Safe.begin());
    while (!Safe.empty() && Safe.back() == '-')
        Safe.pop_back();
    return Safe;
}
} // namespace

bool MakeUserPreset(const std::string& in_Name, const std::string& in_AbsoluteModelPath,
                    const ZoHost::ZoUserValues& in_Values, float in_fSeed,
                    UserPresetBundle& out_Bundle)
{
    const std::string Safe = SafeName(in_Name);
    // Reached for an empty name or one with no byte to keep; out_Bundle is still untouched then.
    if (Safe.empty())
        return false;
    std::vector<PresetSpec> Presets;
    for (Variant eVariant : VARIANTS)
    {
        PresetSpec Preset;
        Preset.eVariant = eVariant;
        Preset.Uri = std::string(URI_BASE) + "user-preset:" + Safe +
                     (eVariant == Variant::MONO ? "-mono" : "-stereo");
        Preset.Label = in_Name;
        Preset.ModelIri = FileIri(in_AbsoluteModelPath);
        Preset.Values = in_Values;
        Preset.fSeed = in_fSeed;
        Presets.push_back(Preset);
    }
    out_Bundle.Folder = "zotambrel-" + Safe + ".lv2";
    out_Bundle.Manifest = PresetManifest(Presets, PRESETS_TTL);
    out_Bundle.Presets = PresetsTurtle(Presets);
    return true;
}
} // namespace zolv2
