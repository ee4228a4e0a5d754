// The eleven user values of the parameter node, in parameter-block order:
// the one place that says each value's ID, name, unit, range, what a value
// that is not a number becomes, its default and the node field it sets.
// SetParam, the parameter block and every host of ours read this table.
#pragma once

#include "ZoModalSynthParams.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

enum class ModalSynthValueKind : uint8_t
{
    LEVEL,  // dB; the node stores the linear gain
    AMOUNT, // hundredths of an octave, dB or percent; stored as given
    SWITCH  // on for any number other than zero; a block carries one byte
};

struct ModalSynthValue
{
    const char* pName; // name in model files and on command lines
    ZoPluginParamID iParamID;
    ModalSynthValueKind eKind;
    const char* pUnit;
    float fMin; // SetParam holds a value to [fMin, fMax] (switches: 0..1)
    float fMax;
    float fIfNaN; // what SetParam makes of a value that is not a number
    float fDefault;
    float CZoModalSynthParams::*pfField; // levels and amounts
    bool CZoModalSynthParams::*pbField;  // switches
    const char* pSummary;
};

// log2(10) / 20: a level in dB times this is the base-2 exponent of its gain.
constexpr float MODALSYNTH_DB_TO_LOG2 = 0.1660964f;

constexpr size_t MODALSYNTH_VALUE_COUNT = 11;

// clang-format off
inline constexpr ModalSynthValue MODALSYNTH_VALUES[MODALSYNTH_VALUE_COUNT] = {
    {"direct_level", MODALSYNTH_DIRECT_LEVEL_ID, ModalSynthValueKind::LEVEL, "dB",
     -96.3f, 0.0f, -96.3f, 0.0f, &CZoModalSynthParams::fDirectGain, nullptr,
     "level of the dry input in the mix"},
    {"output_level", MODALSYNTH_OUTPUT_LEVEL_ID, ModalSynthValueKind::LEVEL, "dB",
     -24.0f, 24.0f, 24.0f, 0.0f, &CZoModalSynthParams::fOutputGain, nullptr,
     "level of the whole output"},
    {"freq_stretch", MODALSYNTH_FREQ_STRETCH_ID, ModalSynthValueKind::AMOUNT, "1/100 octave",
     -800.0f, 800.0f, 800.0f, 0.0f, &CZoModalSynthParams::fFreqStretch, nullptr,
     "fixed shift of every mode frequency"},
    {"freq_random", MODALSYNTH_FREQ_RANDOM_ID, ModalSynthValueKind::AMOUNT, "1/100 octave",
     0.0f, 800.0f, 800.0f, 0.0f, &CZoModalSynthParams::fFreqRandom, nullptr,
     "depth of the random frequency shift drawn per instance"},
    {"bw_stretch", MODALSYNTH_BW_STRETCH_ID, ModalSynthValueKind::AMOUNT, "1/100 octave",
     -800.0f, 800.0f, 800.0f, 0.0f, &CZoModalSynthParams::fBWStretch, nullptr,
     "fixed scaling of every bandwidth"},
    {"bw_random", MODALSYNTH_BW_RANDOM_ID, ModalSynthValueKind::AMOUNT, "1/100 octave",
     0.0f, 800.0f, 800.0f, 0.0f, &CZoModalSynthParams::fBWRandom, nullptr,
     "depth of the random bandwidth scaling drawn per instance"},
    {"mag_random", MODALSYNTH_MAG_RANDOM_ID, ModalSynthValueKind::AMOUNT, "dB",
     0.0f, 96.0f, 96.0f, 0.0f, &CZoModalSynthParams::fMagRandom, nullptr,
     "depth of the random level offsets of neighbouring mode pairs"},
    {"mode_percent", MODALSYNTH_MODE_PERCENT_ID, ModalSynthValueKind::AMOUNT, "%",
     0.0f, 100.0f, 100.0f, 100.0f, &CZoModalSynthParams::fModePercent, nullptr,
     "share of the modes rendered"},
    {"freq_transform", MODALSYNTH_FREQ_TRANSFORM_ID, ModalSynthValueKind::SWITCH, "on/off",
     0.0f, 1.0f, 0.0f, 1.0f, nullptr, &CZoModalSynthParams::bFreqTransform,
     "on: the stretch and random shift move the modes, dropping any at half the rate or above"},
    {"bw_transform", MODALSYNTH_BW_TRANSFORM_ID, ModalSynthValueKind::SWITCH, "on/off",
     0.0f, 1.0f, 0.0f, 1.0f, nullptr, &CZoModalSynthParams::bBWTransform,
     "on: the stretch and random scaling change how long each mode rings"},
    {"mag_transform", MODALSYNTH_MAG_TRANSFORM_ID, ModalSynthValueKind::SWITCH, "on/off",
     0.0f, 1.0f, 0.0f, 1.0f, nullptr, &CZoModalSynthParams::bMagTransform,
     "on: neighbouring modes are pushed apart in level by up to mag_random"},
};
// clang-format on

// The row of a SetParam ID, or null for any other ID (model data included).
constexpr const ModalSynthValue* FindModalSynthValue(ZoPluginParamID in_iParamID)
{
    for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
        if (rValue.iParamID == in_iParamID)
            return &rValue;
    return nullptr;
}

// What SetParam makes of a value: a value that is not a number becomes the
// row's fIfNaN; the upper bound is applied first, then the lower, whose
// comparison fails for -0.0 too, so a lower bound of 0 gives +0.0. Switches
// are not limited.
inline float ModalSynthHeldValue(const ModalSynthValue& in_rValue, float in_fValue)
{
    if (std::isnan(in_fValue))
        return in_rValue.fIfNaN;
    if (in_rValue.eKind == ModalSynthValueKind::SWITCH)
        return in_fValue;
    const float fValue = (in_fValue < in_rValue.fMax) ? in_fValue : in_rValue.fMax;
    return (fValue > in_rValue.fMin) ? fValue : in_rValue.fMin;
}

// Bytes the values take at the head of a parameter block: a float each, a
// byte per switch.
constexpr uint32_t ModalSynthValuesBlockSize()
{
    uint32_t uSize = 0;
    for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
        uSize += rValue.eKind == ModalSynthValueKind::SWITCH ? 1u : 4u;
    return uSize;
}

namespace ModalSynthValuesChecks
{
constexpr bool IdsAreEachOnceAndDense()
{
    for (ZoPluginParamID i = 0; i < ZoPluginParamID(MODALSYNTH_VALUE_COUNT); ++i)
    {
        size_t uFound = 0;
        for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
            uFound += rValue.iParamID == i ? 1u : 0u;
        if (uFound != 1)
            return false;
    }
    return true;
}

// Every row sets exactly the field of its kind, and its default and the
// value a NaN becomes lie within its range.
constexpr bool RowsAreWellFormed()
{
    bool bSwitchSeen = false;
    for (const ModalSynthValue& rValue : MODALSYNTH_VALUES)
    {
        const bool bSwitch = rValue.eKind == ModalSynthValueKind::SWITCH;
        if (bSwitch != (rValue.pbField != nullptr) || bSwitch == (rValue.pfField != nullptr))
            return false;
        // The block keeps its floats ahead of its switch bytes.
        if (bSwitchSeen && !bSwitch)
            return false;
        bSwitchSeen = bSwitchSeen || bSwitch;
        if (!(rValue.fMin < rValue.fMax) || rValue.fIfNaN < rValue.fMin ||
            rValue.fIfNaN > rValue.fMax || rValue.fDefault < rValue.fMin ||
            rValue.fDefault > rValue.fMax)
            return false;
    }
    return true;
}
} // namespace ModalSynthValuesChecks

static_assert(ModalSynthValuesChecks::IdsAreEachOnceAndDense(),
              "the eleven values take IDs 0 to 10, each once");
static_assert(ModalSynthValuesChecks::RowsAreWellFormed(), "a value row is inconsistent");
static_assert(ModalSynthValuesBlockSize() == MODALSYNTH_BLOCK_HEADER_SIZE,
              "the values fill the head of the parameter block");
static_assert(FindModalSynthValue(MODALSYNTH_MODEL_DATA_ID) == nullptr,
              "model data is no value of the table");
