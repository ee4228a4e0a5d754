// The eleven user values of the effect under their readable names, with the
// parameter ID that SetParam takes and the range SetParam holds each to.
#pragma once

#include <ZoHost/ZoParamBlock.h>

#include <cstdint>
#include <string>

namespace ZoHost
{
enum class ValueKind
{
    LEVEL,  // dB, turned into a linear gain by the effect
    AMOUNT, // hundredths of an octave, dB or percent; stored as given
    SWITCH  // on/off
};

struct UserValueInfo
{
    const char* pName; // name in model files and --set
    int16_t iParamID;  // SetParam ID
    ValueKind eKind;
    const char* pUnit;
    float fMin; // range SetParam holds a value to (switches: 0..1)
    float fMax;
    const char* pSummary;
};

const size_t USER_VALUE_COUNT = 11;

// In parameter-block order.
const UserValueInfo* UserValues();
const UserValueInfo* FindUserValue(const std::string& in_Name);

// The field of a block's values that a table entry stands for; switches read
// and write 0 or 1.
float GetUserValue(const ZoUserValues& in_Values, size_t in_uIndex);
void SetUserValue(ZoUserValues& io_Values, size_t in_uIndex, float in_fValue);

std::string KnownValueNames();
} // namespace ZoHost
