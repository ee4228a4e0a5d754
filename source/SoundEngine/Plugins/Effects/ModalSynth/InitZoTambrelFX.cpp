// Registration record of the effect. Its static initialisation links it at
// the head of the host's plug-in list when the library is loaded.
#include <ZO/SoundEngine/Common/IZoPlugin.h>

#include "ZoModalSynth.h"
#include "ZoModalSynthParams.h"

// Zero in static storage before the initialiser below runs, so the
// alignment bytes 20-23 and the reserved fields read zero.
ZoRegistrationRecord ZoTambrelFXRegistration;

namespace
{
struct CZoTambrelFXRegistrar
{
    CZoTambrelFXRegistrar()
    {
        ZoRegistrationRecord& rRecord = ZoTambrelFXRegistration;
        rRecord.pNext = g_pZOPluginList;
        rRecord.uPluginType = PLUGIN_TYPE_EFFECT;
        rRecord.uVendorID = ZOTAMBREL_VENDOR_ID;
        rRecord.uPluginID = ZOTAMBREL_PLUGIN_ID;
        rRecord.pfnCreateEffect = CreateZoTambrelFX;
        rRecord.pfnCreateParams = CreateZoTambrelFXParams;
        for (void*& rReserved : rRecord.aReserved)
            rReserved = nullptr;
        g_pZOPluginList = &rRecord;
    }
};

const CZoTambrelFXRegistrar g_Registrar;
} // namespace
