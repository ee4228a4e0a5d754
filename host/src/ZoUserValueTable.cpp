/*
 * Gives uniform float access by index to the mixed fields of ZoUserValues. Indexes 0 to 7 reach
 * floats and 8 upwards reach byte switches, so the getter and setter try FloatField first and
 * SwitchField second. The order of both arrays must match the rows of MODALSYNTH_VALUES, because
 * callers use one index for both.
 */
#include <ZoHost/ZoUserValueTable.h>

namespace ZoHost
{
namespace
{
float* FloatField(ZoUserValues& io_Values, size_t in_uIndex)
{
    float* apFields[] = {&io_Values.fDirectLevel, &io_Values.fOutputLevel, &io_Values.fFreqStretch,
                         &io_Values.fFreqRandom,  &io_Values.fBWStretch,   &io_Values.fBWRandom,
                         &io_Values.fMagRandom,   &io_Values.fModePercent};
    return in_uIndex < 8 ? apFields[in_uIndex] : nullptr;
}

uint8_t* SwitchField(ZoUserValues& io_Values, size_t in_uIndex)
{
    uint8_t* apFields[] = {&io_Values.uFreqTransform, &io_Values.uBWTransform,
                           &io_Values.uMagTransform};
    // Index 8 gives slot 0 and index 10 gives slot 2.
    return in_uIndex >= 8 && in_uIndex < USER_VALUE_COUNT ? apFields[in_uIndex - 8] : nullptr;
}
} // namespace

const UserValueInfo* UserValues() { return MODALSYNTH_VALUES; }

const UserValueInfo* FindUserValue(const std::string& in_Name)
{
    for (const UserValueInfo& rInfo : MODALSYNTH_VALUES)
        if (in_Name == rInfo.pName)
            return &rInfo;
    return nullptr;
}

float GetUserValue(const ZoUserValues& in_Values, size_t in_uIndex)
{
    // The lookups need a mutable reference, so a copy keeps the caller's values const.
    ZoUserValues Copy = in_Values;
    if (float* pField = FloatField(Copy, in_uIndex))
        return *pField;
    if (uint8_t* pSwitch = SwitchField(Copy, in_uIndex))
        return *pSwitch != 0 ? 1.0f : 0.0f;
    return 0.0f;
}

// A nonzero input, even a negative or NaN, turns a switch on; an index past the table changes
// nothing.
void SetUserValue(ZoUserValues& io_Values, size_t in_uIndex, float in_fValue)
{
    if (float* pField = FloatField(io_Values, in_uIndex))
        *pField = in_fValue;
    else if (uint8_t* pSwitch = SwitchField(io_Values, in_uIndex))
        *pSwitch = in_fValue != 0.0f ? 1 : 0;
}

std::string KnownValueNames()
{
    std::string Names;
    for (const UserValueInfo& rInfo : MODALSYNTH_VALUES)
        Names += (Names.empty() ? "" : ", ") + std::string(rInfo.pName);
    return Names;
}
} // namespace ZoHost
