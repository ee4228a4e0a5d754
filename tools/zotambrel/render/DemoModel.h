// The built-in demo: a struck bell, so that one command lets a newcomer hear
// the effect without any file of their own.
#pragma once

#include "audio/AudioFile.h"
#include <ZoHost/ZoModelFile.h>

#include <memory>

namespace zotambrel
{
const uint32_t DEMO_SAMPLE_RATE = 48000;
const unsigned DEMO_CHANNELS = 2;

// A small bell of inharmonic partials, each a slightly split doublet, with a
// touch of per-channel randomisation so the two channels ring apart.
ZoHost::ModelFile DemoModel();

// A mallet strike: a short half-sine pulse with a faint metallic tick, the
// same on both channels, followed by a little silence.
std::unique_ptr<IAudioSource> DemoStrike();
} // namespace zotambrel
