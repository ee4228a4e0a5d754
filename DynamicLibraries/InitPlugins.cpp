// Glue of the shared library: the exported list head, and the reference
// that makes the linker take the registration unit out of the static
// library (nothing else refers to it: it only runs at load).
#include <ZO/SoundEngine/Common/IZoPlugin.h>

extern ZoRegistrationRecord ZoTambrelFXRegistration;

// C linkage comes from the declaration in IZoPlugin.h.
__attribute__((visibility("default"))) ZoRegistrationRecord* g_pZOPluginList = nullptr;

__attribute__((used)) ZoRegistrationRecord* ZoTambrelFX_linkonceonly = &ZoTambrelFXRegistration;
