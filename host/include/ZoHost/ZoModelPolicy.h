// What a model may bring to an instance: modes that cannot decay at the
// instance's rate are left out (the effect would ring them for ever, or let
// them grow), and a model level beyond the effect's sane range is refused.
// Every tool applies this one policy before it builds a voice.
#pragma once

#include <ZoHost/ZoParamBlock.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZoHost
{
// The model level attenuates every mode. Below the lowest, it would lift
// each mode by more than a 16-bit sample's whole range; above the highest,
// even 65535 modes at the narrowest bandwidth that still decays stay below
// -96 dBFS at their peak, so the model would be silent.
const float MODEL_LEVEL_MIN_DB = -96.3f;
const float MODEL_LEVEL_MAX_DB = 331.0f;

// True when an instance runs the frequency pass over these values: its
// switch on and a stretch or random amount other than 0 (a NaN counting as
// 0). Only that pass raises low frequencies to 20 Hz and drops those at half
// the rate or above.
bool FrequencyPassRuns(const ZoUserValues& in_Values);

// Whether one mode can decay in such an instance, as PlayableModel judges.
bool ModeCanDecay(const ZoModeTriple& in_Mode, const ZoUserValues& in_Values,
                  uint32_t in_uSampleRate);

// out_Model gets in_Model without the modes that cannot decay in an instance
// at in_uSampleRate with in_Values (the values the node holds after any
// SetParam): a frequency or bandwidth that is not finite, a bandwidth of 0
// or below, and where no frequency pass runs, a frequency of 0 or below or
// of half the rate or above. out_LeftOut says what was left out, one line a
// reason. False with a message when the model level is refused.
bool PlayableModel(const ZoModel& in_Model, const ZoUserValues& in_Values, uint32_t in_uSampleRate,
                   ZoModel& out_Model, std::vector<std::string>& out_LeftOut,
                   std::string& out_Error);
} // namespace ZoHost
