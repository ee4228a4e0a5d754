// The fuzzers link the plug-in statically; the list head is the host's.
#include <ZO/SoundEngine/Common/IZoPlugin.h>

ZoRegistrationRecord* g_pZOPluginList = nullptr;
