/*
 * Writes the Turtle text that tells a host what the bundle holds: the plug-in variants with their
 * ports, the presets and the manifests. Each public function that returns a whole document begins
 * with the shared prefixes and appends blocks made by the helpers above it. Strings, IRIs and
 * numbers from outside go through TurtleString, TurtleIri and TurtleNumber, which keep the text
 * parseable. Port indices and symbols come from the same functions and constants throughout, so
 * the descriptions, the presets and the running instance agree on them. Nothing here writes a
 * file; the text is returned to the caller.
 */
#include "ZoLv2Turtle.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoUserValueTable.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef ZOTAMBREL_VERSION_MINOR
#error "the build gives the project's version"
#endif

namespace zolv2
{
namespace
{
// The maintainer is the project's (doap:maintainer belongs to a
// doap:Project), which each plug-in names.
const char* const PROJECT_URI = ZOLV2_URI_BASE "project";
// A macro because PluginDescription joins it to the string literals on either side, which works
// only between literals.
#define MAINTAINER "The ZoTambrel authors"

// Starts every document built below. A prefix used in a helper must be declared here, or the text
// that uses it will not parse.
const char* const PREFIXES = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                             "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// "bw_stretch" -> "Bandwidth stretch".
std::string PortName(const char* in_pSymbol)
{
    // Only whole words between underscores are replaced, so the "l" in "level" stays as it is.
    static const char* const aWords[][2] = {{"freq", "frequency"},
                                            {"bw", "bandwidth"},
                                            {"mag", "magnitude"},
                                            {"l", "left"},
                                            {"r", "right"}};
    // The added underscore ends the last word like the others, so the loop needs no special case
    // after it: "in_l" is read as "in_l_" and gives "In left".
    std::string Name, Symbol = std::string(in_pSymbol) + "_";
    for (size_t uStart = 0, uEnd; (uEnd = Symbol.find('_', uStart)) != std::string::npos;
         uStart = uEnd + 1)
    {
        std::string Word = Symbol.substr(uStart, uEnd - uStart);
        for (const auto& rPair : aWords)
            if (Word == rPair[0])
                Word = rPair[1];
        Name += (Name.empty() ? "" : " ") + Word;
    }
    if (!Name.empty() && Name[0] >= 'a' && Name[0] <= 'z')
        Name[0] = char(Name[0] - 'a' + 'A');
    return Name;
}

// The unit statement of a value, or the toggled property of a switch.
std::string UnitOf(const ZoHost::UserValueInfo& in_Info)
{
    if (in_Info.eKind == ZoHost::ValueKind::SWITCH)
        return "lv2:portProperty lv2:toggled";
    // The table must give a pointer here, with an empty string for no unit, since a std::string
    // cannot be made from null.
    const std::string Unit = in_Info.pUnit;
    if (Unit == "dB")
        return "units:unit units:db";
    if (Unit == "%")
        return "units:unit units:pc";
    // LV2's own units have no match for this one, so it points to the unit that PluginDescription
    // defines under the same IRI.
    if (Unit == "1/100 octave")
        return "units:unit " + TurtleIri(OCTAVE_HUNDREDTHS_URI);
    return "";
}

// Describes one control input as a blank node without a separator after it; PluginTurtle adds
// that. in_Extra may hold several statements joined by " ;", but must not end with one, as it is
// added here.
std::string ControlPortTurtle(uint32_t in_uIndex, const char* in_pSymbol,
                              const std::string& in_Name, float in_fDefault, float in_fMin,
                              float in_fMax, const std::string& in_Extra, const char* in_pComment)
{
    std::string Text = "    [\n        a lv2:InputPort , lv2:ControlPort ;\n";
    Text += "        lv2:index " + std::to_string(in_uIndex) + " ;\n";
    Text += "        lv2:symbol " + TurtleString(in_pSymbol) + " ;\n";
    Text += "        lv2:name " + TurtleString(in_Name) + " ;\n";
    Text += "        rdfs:comment " + TurtleString(in_pComment) + " ;\n";
    if (!in_Extra.empty())
        Text += "        " + in_Extra + " ;\n";
    Text += "        lv2:default " + TurtleNumber(in_fDefault) + " ;\n";
    Text += "        lv2:minimum " + TurtleNumber(in_fMin) + " ;\n";
    Text += "        lv2:maximum " + TurtleNumber(in_fMax) + " ;\n    ]";
    return Text;
}

// The port group of a variant's audio inputs or outputs.
std::string GroupIri(Variant in_eVariant, bool in_bOutput)
{
    // The single source of the group names. The ports, the group definitions and the plug-in's
    // main groups must use the same IRI, or a host cannot connect them.
    return TurtleIri(std::string(VariantUri(in_eVariant)) + (in_bOutput ? "-out" : "-in"));
}

// Gives two complete statements, input first, each closed with a point, so they must stand outside
// the plug-in's own block.
std::string GroupsTurtle(Variant in_eVariant)
{
    const char* pKind = in_eVariant == Variant::MONO ? "pg:MonoGroup" : "pg:StereoGroup";
    std::string Text;
    for (bool bOutput : {false, true})
    {
        Text += GroupIri(in_eVariant, bOutput) + "\n    a " + pKind + " , " +
                (bOutput ? "pg:OutputGroup" : "pg:InputGroup") + " ;\n";
        Text += std::string("    lv2:symbol \"") + (bOutput ? "out" : "in") + "\" ;\n";
        Text += std::string("    rdfs:label \"") + (bOutput ? "Output" : "Input") + "\" .\n\n";
    }
    return Text;
}

std::string AudioPortTurtle(Variant in_eVariant, bool in_bOutput, uint32_t in_uChannel)
{
    // These functions also decide which pointer Connect stores, so the index in the text matches
    // the running plug-in.
    const uint32_t uIndex =
        in_bOutput ? AudioOutPort(in_eVariant, in_uChannel) : AudioInPort(in_eVariant, in_uChannel);
    const char* pSymbol = AudioSymbol(in_eVariant, in_bOutput, in_uChannel);
    // Mono has one centre channel; in stereo channel 0 is left and the other right.
    const char* pRole = in_eVariant == Variant::MONO ? "pg:center"
                        : in_uChannel == 0           ? "pg:left"
                                                     : "pg:right";
    std::string Text = "    [\n        a lv2:AudioPort , ";
    Text += in_bOutput ? "lv2:OutputPort ;\n" : "lv2:InputPort ;\n";
    Text += "        lv2:index " + std::to_string(uIndex) + " ;\n";
    Text += "        lv2:symbol " + TurtleString(pSymbol) + " ;\n";
    Text += "        lv2:name " + TurtleString(PortName(pSymbol)) + " ;\n";
    Text += "        pg:group " + GroupIri(in_eVariant, in_bOutput) + " ;\n";
    Text += std::string("        lv2:designation ") + pRole + " ;\n    ]";
    return Text;
}

// What the port's value does when it changes: the two levels reach the
// running voice; every other value builds a new one.
std::string ValueProperties(const ZoHost::UserValueInfo& in_Info)
{
    std::string Extra = UnitOf(in_Info);
    const bool bLevel = in_Info.eKind == ZoHost::ValueKind::LEVEL;
    // The separator is needed only after a unit or toggle statement. A switch gives
    // "lv2:portProperty lv2:toggled ;" and then "lv2:portProperty pprops:expensive", while a value
    // without a unit gives the second alone. The mark tells hosts that changing the value is
    // costly, so they should not move it often.
    if (!bLevel)
        Extra +=
            std::string(Extra.empty() ? "" : " ;\n        ") + "lv2:portProperty pprops:expensive";
    return Extra;
}

std::string AtomPortTurtle(uint32_t in_uIndex, bool in_bOutput)
{
    std::string Text = "    [\n        a atom:AtomPort , ";
    Text += in_bOutput ? "lv2:OutputPort ;\n" : "lv2:InputPort ;\n";
    Text += "        atom:bufferType atom:Sequence ;\n";
    Text += "        atom:supports patch:Message ;\n";
    Text += "        lv2:designation lv2:control ;\n";
    // Matches ReadMessages and Notify, which both return at once when their port has no buffer.
    Text += "        lv2:portProperty lv2:connectionOptional ;\n";
    Text += "        lv2:index " + std::to_string(in_uIndex) + " ;\n";
    const char* pSymbol = in_bOutput ? NOTIFY_SYMBOL : CONTROL_SYMBOL;
    Text += "        lv2:symbol " + TurtleString(pSymbol) + " ;\n";
    Text += "        lv2:name " + TurtleString(PortName(pSymbol)) + " ;\n";
    if (!in_bOutput)
        Text += "        rdfs:comment \"patch:Set of the model file; patch:Get asks for it\" ;\n";
    else
        Text += "        rdfs:comment \"the model file in use, after each change\" ;\n";
    Text += "    ]";
    return Text;
}

// Builds one statement about the plug-in, from its type to the last port. Its lines end with " ;"
// and only the port list closes it with a point, so new properties belong before "lv2:port".
std::string PluginTurtle(Variant in_eVariant)
{
    const bool bMono = in_eVariant == Variant::MONO;
    std::string Text = TurtleIri(VariantUri(in_eVariant)) + "\n";
    Text += "    a lv2:Plugin , lv2:FilterPlugin ;\n";
    Text += std::string("    doap:name ") + (bMono ? "\"ZoTambrel\"" : "\"ZoTambrel (stereo)\"") +
            " ;\n";
    Text += "    doap:license <http://opensource.org/licenses/MIT> ;\n";
    Text += "    lv2:project " + TurtleIri(PROJECT_URI) + " ;\n";
    Text += "    lv2:minorVersion " + std::to_string(ZOTAMBREL_VERSION_MINOR) + " ;\n";
    Text += "    lv2:microVersion " + std::to_string(ZOTAMBREL_VERSION_PATCH) + " ;\n";
    Text += std::string("    rdfs:comment ") +
            (bMono ? "\"Modal synthesis: the input excites a bank of resonators given by a "
                     "model file.\""
                   : "\"Modal synthesis, one effect instance per channel, each drawing its own "
                     "random variant from the one seed.\"") +
            " ;\n";
    // All of these are optional, in line with Instantiate, which requires no feature. Making one
    // required would keep the plug-in from loading in hosts that lack it.
    Text += "    lv2:optionalFeature lv2:hardRTCapable , urid:map , work:schedule , "
            "opts:options , log:log , state:mapPath , state:freePath , state:threadSafeRestore "
            ", bufsz:boundedBlockLength ;\n";
    Text += "    lv2:extensionData state:interface , work:interface ;\n";
    Text += "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    Text += "    patch:writable " + TurtleIri(MODEL_URI) + " ;\n";
    Text += "    pg:mainInput " + GroupIri(in_eVariant, false) + " ;\n";
    Text += "    pg:mainOutput " + GroupIri(in_eVariant, true) + " ;\n";
    Text += "    lv2:port\n";
    // The ports are collected first so that the separators can be set once the count is known.
    // Their order here is free, since each entry carries its own index.
    std::vector<std::string> Ports;
    for (bool bOutput : {false, true})
        for (uint32_t c = 0; c < Channels(in_eVariant); ++c)
            Ports.push_back(AudioPortTurtle(in_eVariant, bOutput, c));
    const ZoHost::UserValueInfo* pValues = ZoHost::UserValues();
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const ZoHost::UserValueInfo& rInfo = pValues[i];
        // The table's name serves as the port's symbol, and PresetsTurtle uses the same name to
        // address the port.
        Ports.push_back(ControlPortTurtle(ValuePort(in_eVariant, i), rInfo.pName,
                                          PortName(rInfo.pName), rInfo.fDefault, rInfo.fMin,
                                          rInfo.fMax, ValueProperties(rInfo), rInfo.pSummary));
    }
    // The maximum is the same SEED_MAX that PortRequest caps at, so the range shown is the range
    // used.
    Ports.push_back(ControlPortTurtle(
        SeedPort(in_eVariant), SEED_SYMBOL, "Seed", SEED_DEFAULT, 0.0f, SEED_MAX,
        "lv2:portProperty lv2:integer , pprops:expensive , pprops:notAutomatic",
        "seed of the random variants; the same seed gives the same variant as the renderer's"));
    // The default of 1 agrees with Activate, which takes an unconnected switch as on. As a
    // designated port, a host may use it for its own bypass.
    Ports.push_back(
        ControlPortTurtle(EnabledPort(in_eVariant), ENABLED_SYMBOL, "Enabled", 1.0f, 0.0f, 1.0f,
                          "lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled",
                          "off: the input passes dry and the resonators ring out on silence"));
    Ports.push_back(AtomPortTurtle(ControlPort(in_eVariant), false));
    Ports.push_back(AtomPortTurtle(NotifyPort(in_eVariant), true));
    // A comma follows every port but the last, whose point ends the plug-in's statement.
    for (size_t i = 0; i < Ports.size(); ++i)
        Text += Ports[i] + (i + 1 < Ports.size() ? " ,\n" : " .\n");
    return Text;
}

// Gives just enough for a host to find a preset and its plug-in. The values themselves are in
// in_PresetsFile, which PresetsTurtle fills, and both must use the same preset IRI.
std::string PresetManifestEntries(const std::vector<PresetSpec>& in_Presets,
                                  const std::string& in_PresetsFile)
{
    std::string Text;
    for (const PresetSpec& rPreset : in_Presets)
    {
        Text += TurtleIri(rPreset.Uri) + "\n    a pset:Preset ;\n";
        Text += "    lv2:appliesTo " + TurtleIri(VariantUri(rPreset.eVariant)) + " ;\n";
        Text += "    rdfs:seeAlso " + TurtleIri(in_PresetsFile) + " .\n\n";
    }
    return Text;
}
} // namespace

// Hosts and presets refer to ports by symbol, so changing one breaks saved settings.
const char* AudioSymbol(Variant in_eVariant, bool in_bOutput, uint32_t in_uChannel)
{
    if (in_eVariant == Variant::MONO)
        return in_bOutput ? "out" : "in";
    static const char* const aSymbols[2][2] = {{"in_l", "in_r"}, {"out_l", "out_r"}};
    // The mask keeps the index inside the table for any channel number.
    return aSymbols[in_bOutput ? 1 : 0][in_uChannel & 1];
}

std::string TurtleString(const std::string& in_Text)
{
    std::string Out = "\"";
    // Unsigned, because as a signed char the bytes of UTF-8 text from 0x80 up would be negative
    // and count as control characters below. They are copied as they are.
    for (unsigned char c : in_Text)
    {
        switch (c)
        {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
            {
                char aEscape[8];
                std::snprintf(aEscape, sizeof(aEscape), "\\u%04X", c);
                Out += aEscape;
            }
            else
                Out += char(c);
        }
    }
    return Out + "\"";
}

// A space becomes "%20". Since '%' is left alone, the output of FileIri passes through without
// being escaped twice.
std::string TurtleIri(const std::string& in_Iri)
{
    // Turtle's IRIREF excludes these; a '%' is already an escape and stays.
    std::string Out = "<";
    for (unsigned char c : in_Iri)
    {
        // The first test also takes the zero byte, for which strchr would find the end of its
        // list. The value must be unsigned, or bytes from 0x80 up would be escaped too.
        if (c <= 0x20 || c == 0x7F || std::strchr("<>\"{}|^`\\", c))
        {
            char aEscape[4];
            std::snprintf(aEscape, sizeof(aEscape), "%%%02X", c);
            Out += aEscape;
        }
        else
            Out += char(c);
    }
    return Out + ">";
}

std::string FileIri(const std::string& in_AbsolutePath)
{
    // Every byte of the path that would mean something else in an IRI
    // ('%', '#', '?', spaces...) is percent-encoded; UTF-8 stays as it is.
    std::string Out = "file://";
    for (unsigned char c : in_AbsolutePath)
    {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || std::strchr("-._~/", c) || c >= 0x80;
        // strchr also finds the closing zero of its list, so a zero byte would pass as plain
        // without the second test.
        if (bPlain && c != 0)
            Out += char(c);
        else
        {
            char aEscape[4];
            std::snprintf(aEscape, sizeof(aEscape), "%%%02X", c);
            Out += aEscape;
        }
    }
    return Out;
}

std::string TurtleNumber(float in_fValue)
{
    // Turtle's decimal form needs a point; FloatText gives the shortest
    // text that reads back as the same float.
    std::string Text = ZoHost::FloatText(in_fValue);
    // "3" would be read as an integer, so it becomes "3.0". Text with an exponent, such as
    // "1e+06", is already a valid Turtle double and stays.
    if (Text.find_first_of(".eE") == std::string::npos)
        Text += ".0";
    return Text;
}

// Puts the shared definitions, namely the unit, the project and the model parameter, ahead of the
// plug-ins that refer to them. Turtle does not need that order, but each IRI must be defined in
// the document for hosts to show its label.
std::string PluginDescription()
{
    std::string Text = PREFIXES;
    Text += TurtleIri(OCTAVE_HUNDREDTHS_URI) + "\n    a units:Unit ;\n";
    Text += "    rdfs:label \"hundredths of an octave\" ;\n";
    Text += "    units:symbol \"oct/100\" ;\n";
    Text += "    units:render \"%.1f oct/100\" .\n\n";
    Text += TurtleIri(PROJECT_URI) + "\n    a doap:Project ;\n";
    Text += "    doap:name \"ZoTambrel\" ;\n";
    Text += "    doap:maintainer [ foaf:name \"" MAINTAINER "\" ] .\n\n";
    Text += TurtleIri(MODEL_URI) + "\n    a lv2:Parameter ;\n";
    Text += "    rdfs:label \"Model file\" ;\n";
    // Said where the file is chosen: a file brings its modes, not its values.
    Text += "    rdfs:comment \"a JSON model file (.json) or a raw parameter block. Only the "
            "model changes: the ports keep their values, the dry level (Direct level) too; "
            "load the model's preset to take its values as well\" ;\n";
    Text += "    rdfs:range atom:Path .\n\n";
    // Each variant is a plug-in of its own with its own groups, so another entry in VARIANTS is
    // described without changes here.
    for (Variant eVariant : VARIANTS)
        Text += GroupsTurtle(eVariant) + PluginTurtle(eVariant) + "\n";
    return Text;
}

// Gives each preset in full: all user values, the seed and the model. The enabled switch is left
// out, so loading a preset does not change it.
std::string PresetsTurtle(const std::vector<PresetSpec>& in_Presets)
{
    std::string Text = PREFIXES;
    for (const PresetSpec& rPreset : in_Presets)
    {
        Text += TurtleIri(rPreset.Uri) + "\n    a pset:Preset ;\n";
        Text += "    lv2:appliesTo " + TurtleIri(VariantUri(rPreset.eVariant)) + " ;\n";
        Text += "    rdfs:label " + TurtleString(rPreset.Label) + " ;\n";
        Text += "    lv2:port\n";
        const ZoHost::UserValueInfo* pValues = ZoHost::UserValues();
        // Every value ends with a comma, because the seed written after the loop always closes the
        // list.
        for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
            Text += "        [ lv2:symbol " + TurtleString(pValues[i].pName) + " ; pset:value " +
                    TurtleNumber(
                        ModalSynthHeldValue(pValues[i], ZoHost::GetUserValue(rPreset.Values, i))) +
                    " ] ,\n";
        Text += "        [ lv2:symbol " + TurtleString(SEED_SYMBOL) + " ; pset:value " +
                TurtleNumber(rPreset.fSeed) + " ] ;\n";
        // The model is kept as state under MODEL_URI, the same key that the patch messages use,
        // since a file cannot be a port value.
        Text += "    state:state [\n        " + TurtleIri(MODEL_URI) + " " +
                TurtleIri(rPreset.ModelIri) + "\n    ] .\n\n";
    }
    return Text;
}

// The manifest is what a host reads first, so it holds only the type, the binary and a pointer to
// the full description, followed by the short preset entries. With no presets it lists the
// plug-ins alone.
std::string BundleManifest(const std::string& in_Module, const std::vector<PresetSpec>& in_Presets,
                           const std::string& in_PresetsFile)
{
    std::string Text = PREFIXES;
    for (Variant eVariant : VARIANTS)
    {
        Text += TurtleIri(VariantUri(eVariant)) + "\n    a lv2:Plugin ;\n";
        // A plain file name here is a relative IRI, which the host resolves against the manifest's
        // own place in the bundle.
        Text += "    lv2:binary " + TurtleIri(in_Module) + " ;\n";
        Text += "    rdfs:seeAlso " + TurtleIri(PLUGIN_TTL) + " .\n\n";
    }
    return Text + PresetManifestEntries(in_Presets, in_PresetsFile);
}

// Lists presets without declaring any plug-in, so it suits a bundle that holds presets alone and
// no binary.
std::string PresetManifest(const std::vector<PresetSpec>& in_Presets,
                           const std::string& in_PresetsFile)
{
    return PREFIXES + PresetManifestEntries(in_Presets, in_PresetsFile);
}
} // namespace zolv2
