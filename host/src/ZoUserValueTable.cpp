/*
 * Lets the parameter table and ZoUserValues be walked together by index. Indices 0 to 7 reach the
 * float fields and 8 to 10 the switches. GetUserValue and SetUserValue try the float lookup first,
 * then the switch lookup; a null from both means the index is past the table.
 */
#include <ZoHost/ZoUserValueTable.h>

#include <iterator>

namespace ZoHost
{
namespace
{
// ZoUserValues holds the levels and amounts first, then the switches.
constexpr size_t FLOAT_VALUES = 8;
// Checks only the kind of each entry. Two levels swapped in the table would still compile but pair
// a name with another field, so the pointer lists below must be kept in step by hand.
constexpr bool FloatsThenSwitches()
{
    for (size_t i = 0; i < USER_VALUE_COUNT; ++i)
        if ((MODALSYNTH_VALUES[i].eKind == ModalSynthValueKind::SWITCH) != (i >= FLOAT_VALUES))
            return false;
    return true;
}
static_assert(FloatsThenSwitches(), "the table's order is ZoUserValues' order");
} // namespace

float* UserValueFloat(ZoUserValues& io_Values, size_t in_uIndex)
{
    float* apFields[] = {&io_Values.fDirectLevel, &io_Values.fOutputLevel, &io_Values.fFreqStretch,
                         &io_Values.fFreqRandom,  &io_Values.fBWStretch,   &io_Values.fBWRandom,
                         &io_Values.fMagRandom,   &io_Values.fModePercent};
    static_assert(std::size(apFields) == FLOAT_VALUES, "one field a level or amount");
    return in_uIndex < FLOAT_VALUES ? apFields[in_uIndex] : nullptr;
}

uint8_t* UserValueSwitch(ZoUserValues& io_Values, size_t in_uIndex)
{
    uint8_t* apFields[] = {&io_Values.uFreqTransform, &io_Values.uBWTransform,
                           &io_Values.uMagTransform};
    static_assert(std::size(apFields) == USER_VALUE_COUNT - FLOAT_VALUES, "one field a switch");
    // Index 8 gives element 0, index 10 element 2.
    return in_uIndex >= FLOAT_VALUES && in_uIndex < USER_VALUE_COUNT
               ? apFields[in_uIndex - FLOAT_VALUES]
               : nullptr;
}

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
    // The lookups need a non-const reference, so the read goes through a copy.
    ZoUserValues Copy = in_Values;
    if (float* pField = UserValueFloat(Copy, in_uIndex))
        return *pField;
    if (uint8_t* pSwitch = UserValueSwitch(Copy, in_uIndex))
        return *pSwitch != 0 ? 1.0f : 0.0f;
    return 0.0f;
}

void SetUserValue(ZoUserValues& io_Values, size_t in_uIndex, float in_fValue)
{
    if (float* pField = UserValueFloat(io_Values, in_uIndex))
        *pField = in_fValue;
    else if (uint8_t* pSwitch = UserValueSwitch(io_Values, in_uIndex))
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
