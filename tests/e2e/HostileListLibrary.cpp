// A plug-in library whose registration list comes back on itself, as a
// corrupted or hostile library's might: a walk without a bound never ends.
#include <ZO/SoundEngine/Common/IZoPlugin.h>

namespace
{
ZoRegistrationRecord g_aRecords[3] = {};

struct CLinkRecords
{
    CLinkRecords()
    {
        g_aRecords[0].pNext = &g_aRecords[1];
        g_aRecords[1].pNext = &g_aRecords[2];
        g_aRecords[2].pNext = &g_aRecords[1];
        g_aRecords[1].uPluginType = 3;
        g_aRecords[1].uPluginID = 7;
    }
} g_Link;
} // namespace

__attribute__((visibility("default"))) ZoRegistrationRecord* g_pZOPluginList = &g_aRecords[0];
