// Identity of the LV2 plug-ins: their URIs, the model property, the unit of
// hundredths of an octave, and the layout of their ports. The Turtle files,
// the module, the preset writer and the tests all read it from here.
#pragma once

#include <ZoHost/ZoUserValueTable.h>

#include <cstddef>
#include <cstdint>

namespace zolv2
{
#define ZOLV2_URI_BASE "urn:zotambrel:lv2:"

const char* const URI_BASE = ZOLV2_URI_BASE;
const char* const MONO_URI = ZOLV2_URI_BASE "mono";
const char* const STEREO_URI = ZOLV2_URI_BASE "stereo";
// The model file, a patch:writable property of type atom:Path.
const char* const MODEL_URI = ZOLV2_URI_BASE "model";
// A unit of our own: hundredths of an octave (100 = a factor of 2).
const char* const OCTAVE_HUNDREDTHS_URI = ZOLV2_URI_BASE "octave-hundredths";

// File names inside the bundle.
const char* const PLUGIN_TTL = "zotambrel.ttl";
const char* const PRESETS_TTL = "presets.ttl";
const char* const DEFAULT_MODEL = "default-model.json";

// The seed port covers the integers a float holds exactly.
const float SEED_MAX = 16777215.0f;
const float SEED_DEFAULT = 1.0f;

enum class Variant
{
    MONO,
    STEREO
};

const Variant VARIANTS[] = {Variant::MONO, Variant::STEREO};

inline const char* VariantUri(Variant in_eVariant)
{
    return in_eVariant == Variant::MONO ? MONO_URI : STEREO_URI;
}
inline uint32_t Channels(Variant in_eVariant) { return in_eVariant == Variant::MONO ? 1 : 2; }

// Port layout: audio inputs, audio outputs, the eleven values in the host
// table's order, the seed, the bypass switch (lv2:enabled), the control
// (atom) input, the notify output.
inline uint32_t AudioInPort(Variant v, uint32_t c) { return c + 0 * Channels(v); }
inline uint32_t AudioOutPort(Variant v, uint32_t c) { return c + 1 * Channels(v); }
inline uint32_t ValuePort(Variant v, size_t i) { return 2 * Channels(v) + uint32_t(i); }
inline uint32_t SeedPort(Variant v) { return ValuePort(v, ZoHost::USER_VALUE_COUNT); }
inline uint32_t EnabledPort(Variant v) { return SeedPort(v) + 1; }
inline uint32_t ControlPort(Variant v) { return SeedPort(v) + 2; }
inline uint32_t NotifyPort(Variant v) { return SeedPort(v) + 3; }
inline uint32_t PortCount(Variant v) { return SeedPort(v) + 4; }

const char* const SEED_SYMBOL = "seed";
const char* const ENABLED_SYMBOL = "enabled";
const char* const CONTROL_SYMBOL = "control";
const char* const NOTIFY_SYMBOL = "notify";
// Audio port symbols: "in"/"out" for mono, "in_l"... for stereo.
const char* AudioSymbol(Variant in_eVariant, bool in_bOutput, uint32_t in_uChannel);
} // namespace zolv2
