// The Turtle description as hosts read it: every value of the host's table
// is a port with its range, default and unit, and lv2info lists them.
#include "Lv2TestHost.h"
#include "Lv2TestSupport.h"

#include <ZoHost/ZoUserValueTable.h>

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/units/units.h>

#include <ZoHost/ZoTempOutput.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace lv2test;
using zolv2::Variant;

namespace
{
// Gives the unit's URI, or an empty string when the port has no unit or more than one. The text is
// copied into Unit before the nodes are freed, because lilv_node_as_uri points into its node.
std::string UnitOf(const LilvPlugin* in_pPlugin, const LilvPort* in_pPort)
{
    LilvNode* pUnitPred = lilv_new_uri(World(), LV2_UNITS__unit);
    LilvNodes* pUnits = lilv_port_get_value(in_pPlugin, in_pPort, pUnitPred);
    std::string Unit;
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

// Goes from the table to the description: each entry is looked up by symbol and must sit at the
// port index that the plug-in's own code uses. Comparing the port count as well catches a port
// that no table entry leads to.
TEST(Lv2TurtleTest, PortsFollowTheHostTable)
{
    for (Variant eVariant : zolv2::VARIANTS)
    {
        const LilvPlugin* pPlugin = Plugin(eVariant);
        ASSERT_NE(pPlugin, nullptr) << zolv2::VariantUri(eVariant);
        EXPECT_EQ(lilv_plugin_get_num_ports(pPlugin), zolv2::PortCount(eVariant));
        for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        {
            const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
            SCOPED_TRACE(rInfo.pName);
            LilvNode* pSymbol = lilv_new_string(World(), rInfo.pName);
            const LilvPort* pPort = lilv_plugin_get_port_by_symbol(pPlugin, pSymbol);
            // Freed before the assertion, which would leave the test at once.
            lilv_node_free(pSymbol);
            ASSERT_NE(pPort, nullptr);
            EXPECT_EQ(lilv_port_get_index(pPlugin, pPort), zolv2::ValuePort(eVariant, i));
            LilvNode *pDefault, *pMin, *pMax;
            // Hands out new nodes that the caller must free. The floats are compared exactly, so
            // the decimal text in the description has to convert to the very value in the table.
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
                // A value that is not a switch must have one of three units; whatever is neither
                // dB nor % is expected in hundredths of an octave. The std::string makes the
                // comparison one of text, not of pointers.
                EXPECT_EQ(Unit, std::string(rInfo.pUnit) == "dB"  ? LV2_UNITS__db
                                : std::string(rInfo.pUnit) == "%" ? LV2_UNITS__pc
                                                                  : zolv2::OCTAVE_HUNDREDTHS_URI);
            }
        }
        // Connection is optional here so that a host that does not handle these ports may leave
        // them unconnected.
        for (uint32_t uPort : {zolv2::ControlPort(eVariant), zolv2::NotifyPort(eVariant)})
            EXPECT_TRUE(Has(pPlugin, lilv_plugin_get_port_by_index(pPlugin, uPort),
                            LV2_CORE__connectionOptional));
        EXPECT_TRUE(Has(pPlugin, lilv_plugin_get_port_by_index(pPlugin, zolv2::SeedPort(eVariant)),
                        LV2_CORE__integer));
    }
}

TEST(Lv2TurtleTest, Lv2InfoListsEveryPortWithItsRange)
{
    char aOut[] = "/tmp/zotambrel-lv2info-XXXXXX";
    const int iFd = mkstemp(aOut);
    close(iFd);
    // The redirection of stderr comes after that of stdout, so both end up in the file.
    const std::string Command =
        "LV2_PATH='" + BundleParent() + "' lv2info " + zolv2::MONO_URI + " > " + aOut + " 2>&1";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    std::string Text, Error;
    ASSERT_TRUE(ZoHost::ReadWholeFile(aOut, 1 << 20, Text, Error)) << Error;
    unlink(aOut);
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
        // The line end in the search text keeps a symbol from matching a longer one that starts
        // with it.
        const size_t uAt = Text.find(std::string("Symbol:      ") + rInfo.pName + "\n");
        ASSERT_NE(uAt, std::string::npos) << rInfo.pName;
        // Cuts out one port's section, up to the next port heading. After the last port the second
        // find gives npos, and substr then stops at the end of the text.
        const std::string Port = Text.substr(uAt, Text.find("\tPort ", uAt) - uAt);
        char aRange[128];
        // Both lines are searched for as one piece, so they must be neighbours and in this order.
        // A range from -200 to 200 is looked for as -200.000000 and 200.000000.
        std::snprintf(aRange, sizeof(aRange), "Minimum:     %f\n\t\tMaximum:     %f\n",
                      double(rInfo.fMin), double(rInfo.fMax));
        EXPECT_NE(Port.find(aRange), std::string::npos) << Port;
    }
    EXPECT_NE(Text.find("Presets:"), std::string::npos);
}
