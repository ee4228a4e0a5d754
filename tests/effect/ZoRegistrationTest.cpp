// The registration record linked statically: it registers at start-up in
// front of whatever list the host already has.
#include "ZoRecordCheck.h"

#include <ZoModalSynth.h>
#include <ZoModalSynthParams.h>

extern ZoRegistrationRecord ZoTambrelFXRegistration;

namespace
{
// Another plug-in's record, registered before the effect's: init_priority
// runs its initialiser ahead of every ordinary static initialiser.
ZoRegistrationRecord g_EarlierRecord;

struct CZoEarlierRegistrar
{
    CZoEarlierRegistrar()
    {
        g_EarlierRecord.uPluginType = PLUGIN_TYPE_EFFECT;
        g_EarlierRecord.uPluginID = 999;
        g_EarlierRecord.pNext = g_pZOPluginList;
        g_pZOPluginList = &g_EarlierRecord;
    }
};
__attribute__((init_priority(101))) CZoEarlierRegistrar g_EarlierRegistrar;
} // namespace

TEST(Registration, RecordLinksInFrontOfAnExistingHead)
{
    ASSERT_EQ(g_pZOPluginList, &ZoTambrelFXRegistration);
    ZoEffectTest::ExpectEffectRecord(&ZoTambrelFXRegistration, &g_EarlierRecord);
    EXPECT_EQ(g_EarlierRecord.pNext, nullptr);
    EXPECT_EQ(ZoTambrelFXRegistration.pfnCreateEffect, &CreateZoTambrelFX);
    EXPECT_EQ(ZoTambrelFXRegistration.pfnCreateParams, &CreateZoTambrelFXParams);
}
