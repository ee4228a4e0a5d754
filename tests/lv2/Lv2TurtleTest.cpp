// The Turtle description as hosts read it: every value of the host's table
// is a port with its range, default and unit, and lv2info lists them.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include <ZoHost/ZoUserValueTable.h>

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <ZoHost/ZoTempOutput.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace lv2test;
using zolv2::Variant;

namespace
{
// Gives an empty string both when the port has no unit and when it has more than one, so a doubled
// unit in the description fails the comparison just as a missing one does.
std::string UnitOf(const LilvPlugin* in_pPlugin, const LilvPort* in_pPort)
{
    LilvNode* pUnitPred = lilv_new_uri(World(), LV2_UNITS__unit);
    LilvNodes* pUnits = lilv_port_get_value(in_pPlugin, in_pPort, pUnitPred);
    std::string Unit;
    // The text belongs to the node, so it has to be copied into Unit before the nodes are freed
    // below.
    if (pUnits && lilv_nodes_size(pUnits) == 1)
        Unit = lilv_node_as_uri(lilv_nodes_get_first(pUnits));
    lilv_nodes_free(pUnits);
    lilv_node_free(pUnitPred);
    return Unit;
}

bool Has(const LilvPlugin* in_pPlugin, const LilvPort* in_pPort, const char* in_pProperty)
{
    LilvNode* pProperty = lilv_new_uri(World(), in_pProperty);
    const bool bHas = lilv_port_has_property(in_pPlugin, in_pPort, pProperty);
    lilv_node_free(pProperty);
    return bHas;
}
} // namespace

TEST(Lv2TurtleTest, PortsFollowTheHostTable)
{
    for (Variant eVariant : zolv2::VARIANTS)
    {
        const LilvPlugin* pPlugin = Plugin(eVariant);
        ASSERT_NE(pPlugin, nullptr) << zolv2::VariantUri(eVariant);
        // The loop below only looks up names it already knows; this count is what catches a
        // surplus port in the description.
        EXPECT_EQ(lilv_plugin_get_num_ports(pPlugin), zolv2::PortCount(eVariant));
        for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        {
            const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
            SCOPED_TRACE(rInfo.pName);
            // lilv looks symbols up by node, so the name is wrapped for the call and freed right
            // after it. The port found belongs to the plug-in and must not be freed.
            LilvNode* pSymbol = lilv_new_string(World(), rInfo.pName);
            const LilvPort* pPort = lilv_plugin_get_port_by_symbol(pPlugin, pSymbol);
            lilv_node_free(pSymbol);
            ASSERT_NE(pPort, nullptr);
            // Looking the port up by symbol and then comparing its index ties name to position:
            // two values swapped in the description fail here although both names exist.
            EXPECT_EQ(lilv_port_get_index(pPlugin, pPort), zolv2::ValuePort(eVariant, i));
            // The three nodes are handed to the caller, hence the frees below. The floats are
            // compared exactly, so the decimals written in the description must parse back to the
            // very float in the table.
            LilvNode *pDefault, *pMin, *pMax;
            lilv_port_get_range(pPlugin, pPort, &pDefault, &pMin, &pMax);
            EXPECT_EQ(lilv_node_as_float(pMin), rInfo.fMin);
            EXPECT_EQ(lilv_node_as_float(pMax), rInfo.fMax);
            EXPECT_EQ(lilv_node_as_float(pDefault), rInfo.fDefault);
            lilv_node_free(pDefault);
            lilv_node_free(pMin);
            lilv_node_free(pMax);
            const std::string Unit = UnitOf(pPlugin, pPort);
            switch (rInfo.eKind)
            {
            case ZoHost::ValueKind::SWITCH:
                EXPECT_TRUE(Has(pPlugin, pPort, LV2_CORE__toggled));
                EXPECT_EQ(Unit, "");
                break;
            default:
                // Any unit text other than "dB" and "%" is expected to be the plug-in's own octave
                // unit, so a value with a new unit needs a branch of its own here.
                EXPECT_EQ(Unit, std::string(rInfo.pUnit) == "dB"  ? LV2_UNITS__db
                                : std::string(rInfo.pUnit) == "%" ? LV2_UNITS__pc
                                                                  : zolv2::OCTAVE_HUNDREDTHS_URI);
            }
        }
        // connectionOptional is what lets a host run the plug-in with these two ports left
        // unconnected.
        for (uint32_t uPort : {zolv2::ControlPort(eVariant), zolv2::NotifyPort(eVariant)})
            EXPECT_TRUE(Has(pPlugin, lilv_plugin_get_port_by_index(pPlugin, uPort),
                            LV2_CORE__connectionOptional));
        EXPECT_TRUE(Has(pPlugin, lilv_plugin_get_port_by_index(pPlugin, zolv2::SeedPort(eVariant)),
                        LV2_CORE__integer));
    }
}

TEST(Lv2TurtleTest, Lv2InfoListsEveryPortWithItsRange)
{
    // mkstemp replaces the X's in place and creates the file, which reserves the name. The
    // descriptor is closed at once because the shell's redirection does the writing.
    char aOut[] = "/tmp/zotambrel-lv2info-XXXXXX";
    const int iFd = mkstemp(aOut);
    close(iFd);
    // LV2_PATH replaces the default search path, so an installed copy of the bundle cannot answer
    // in place of the one just built. Error output lands in the same file.
    const std::string Command =
        "LV2_PATH='" + BundleParent() + "' lv2info " + zolv2::MONO_URI + " > " + aOut + " 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    std::string Text, Error;
    ASSERT_TRUE(ZoHost::ReadWholeFile(aOut, 1 << 20, Text, Error)) << Error;
    unlink(aOut);
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
        // The newline after the name makes the whole symbol match, so a name that is only the
        // start of a longer one is not taken for it.
        const size_t uAt = Text.find(std::string("Symbol:      ") + rInfo.pName + "\n");
        ASSERT_NE(uAt, std::string::npos) << rInfo.pName;
        // Cuts out this port's part of the listing, so that a range printed for a neighbour cannot
        // satisfy the check. For the last port the inner find gives npos; the count is then still
        // huge and substr stops at the end of the text.
        const std::string Port = Text.substr(uAt, Text.find("\tPort ", uAt) - uAt);
        char aRange[128];
        // %f prints six decimals, so a minimum of -3 is searched for as "-3.000000". Spaces and
        // tabs must match the layout of lv2info exactly.
        std::snprintf(aRange, sizeof(aRange), "Minimum:     %f\n\t\tMaximum:     %f\n",
                      double(rInfo.fMin), double(rInfo.fMax));
        EXPECT_NE(Port.find(aRange), std::string::npos) << Port;
    }
    EXPECT_NE(Text.find("Presets:"), std::string::npos);
}

// What a host reads beyond the ranges: the bypass it should drive, the
// groups its routing shows, which ports it should not sweep, the version.
TEST(Lv2TurtleTest, HostsFindTheBypassGroupsAndCostlyPorts)
{
    LilvWorld* pWorld = World();
    auto Uri = [pWorld](const char* in_pUri) { return lilv_new_uri(pWorld, in_pUri); };
    LilvNode* pInput = Uri(LV2_CORE__InputPort);
    LilvNode* pEnabled = Uri(LV2_CORE__enabled);
    LilvNode* pGroupOf = Uri(LV2_PORT_GROUPS__group);
    LilvNode* pType = Uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* pMinor = Uri(LV2_CORE__minorVersion);
    for (Variant eVariant : zolv2::VARIANTS)
    {
        SCOPED_TRACE(zolv2::VariantUri(eVariant));
        const LilvPlugin* pPlugin = Plugin(eVariant);
        // The port is found by its designation among the inputs, the way a host finds a bypass
        // without knowing the plug-in's symbols.
        const LilvPort* pBypass = lilv_plugin_get_port_by_designation(pPlugin, pInput, pEnabled);
        ASSERT_NE(pBypass, nullptr);
        EXPECT_EQ(lilv_port_get_index(pPlugin, pBypass), zolv2::EnabledPort(eVariant));
        LilvNode* pGroupKind = Uri(eVariant == Variant::MONO ? LV2_PORT_GROUPS__MonoGroup
                                                             : LV2_PORT_GROUPS__StereoGroup);
        // The grouped ports have to be the first 2 * Channels indices: with two channels, ports 0
        // to 3.
        for (uint32_t uPort = 0; uPort < 2 * zolv2::Channels(eVariant); ++uPort)
        {
            LilvNode* pGroup =
                lilv_port_get(pPlugin, lilv_plugin_get_port_by_index(pPlugin, uPort), pGroupOf);
            ASSERT_NE(pGroup, nullptr) << uPort;
            EXPECT_TRUE(lilv_world_ask(pWorld, pGroup, pType, pGroupKind)) << uPort;
            lilv_node_free(pGroup);
        }
        lilv_node_free(pGroupKind);
        for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        {
            const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
            // Checked in both directions: a LEVEL value must not be marked expensive, and a value
            // of any other kind must be.
            EXPECT_EQ(Has(pPlugin,
                          lilv_plugin_get_port_by_index(pPlugin, zolv2::ValuePort(eVariant, i)),
                          LV2_PORT_PROPS__expensive),
                      rInfo.eKind != ZoHost::ValueKind::LEVEL)
                << rInfo.pName;
        }
        const LilvPort* pSeed = lilv_plugin_get_port_by_index(pPlugin, zolv2::SeedPort(eVariant));
        EXPECT_TRUE(Has(pPlugin, pSeed, LV2_PORT_PROPS__notAutomatic));
        LilvNodes* pVersion = lilv_plugin_get_value(pPlugin, pMinor);
        ASSERT_NE(pVersion, nullptr);
        // The description carries its own copy of the minor version; this fails when it and the
        // build's number drift apart.
        EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(pVersion)), ZOTAMBREL_VERSION_MINOR);
        lilv_nodes_free(pVersion);
    }
    for (LilvNode* p : {pInput, pEnabled, pGroupOf, pType, pMinor})
        lilv_node_free(p);
}

// Every model the tool bundles (the examples and the physics presets) comes
// with a preset for each plug-in, so a host's preset menu offers it with its
// values.
TEST(Lv2TurtleTest, EveryBundledModelHasItsPresets)
{
    size_t uModels = 0;
    for (const auto& rEntry : std::filesystem::directory_iterator(ZOTAMBREL_BUNDLED_MODELS))
    {
        if (rEntry.path().extension() != ".json")
            continue;
        ++uModels;
        for (const char* pSuffix : {"-mono", "-stereo"})
        {
            // The file name without its extension goes into the URI: a file bell.json needs
            // presets ending in "preset:bell-mono" and "preset:bell-stereo".
            const std::string Uri =
                std::string(zolv2::URI_BASE) + "preset:" + rEntry.path().stem().string() + pSuffix;
            LilvNode* pPreset = lilv_new_uri(World(), Uri.c_str());
            // Loading comes first, because the state is built from what the world already holds
            // about the preset. The call returns the number of files read, or a negative number on
            // failure.
            EXPECT_GE(lilv_world_load_resource(World(), pPreset), 0) << Uri;
            LilvState* pState = lilv_state_new_from_world(World(), Map(), pPreset);
            EXPECT_NE(pState, nullptr) << Uri;
            lilv_state_free(pState);
            lilv_node_free(pPreset);
        }
    }
    // Without this an empty folder would pass, as the loop would check nothing.
    EXPECT_GT(uModels, 0u);
}
