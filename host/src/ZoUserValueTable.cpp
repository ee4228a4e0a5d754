#include <ZoHost/ZoUserValueTable.h>

namespace ZoHost
{
namespace
{
const UserValueInfo g_aValues[USER_VALUE_COUNT] = {
    {"direct_level", 0, ValueKind::LEVEL, "dB", -96.3f, 0.0f, "level of the dry input in the mix"},
    {"output_level", 10, ValueKind::LEVEL, "dB", -24.0f, 24.0f, "level of the whole output"},
    {"freq_stretch", 1, ValueKind::AMOUNT, "1/100 octave", -800.0f, 800.0f,
     "fixed shift of every mode frequency"},
    {"freq_random", 2, ValueKind::AMOUNT, "1/100 octave", 0.0f, 800.0f,
     "depth of the random frequency shift drawn per instance"},
    {"bw_stretch", 3, ValueKind::AMOUNT, "1/100 octave", -800.0f, 800.0f,
     "fixed scaling of every bandwidth"},
    {"bw_random", 4, ValueKind::AMOUNT, "1/100 octave", 0.0f, 800.0f,
     "depth of the random bandwidth scaling drawn per instance"},
    {"mag_random", 5, ValueKind::AMOUNT, "dB", 0.0f, 96.0f,
     "depth of the random level offsets of neighbouring mode pairs"},
    {"mode_percent", 9, ValueKind::AMOUNT, "%", 0.0f, 100.0f, "share of the modes rendered"},
    {"freq_transform", 6, ValueKind::SWITCH, "on/off", 0.0f, 1.0f, "frequency transform switch"},
    {"bw_transform", 7, ValueKind::SWITCH, "on/off", 0.0f, 1.0f, "bandwidth transform switch"},
    {"mag_transform", 8, ValueKind::SWITCH, "on/off", 0.0f, 1.0f, "magnitude transform switch"},
};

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
    return in_uIndex >= 8 && in_uIndex < USER_VALUE_COUNT ? apFields[in_uIndex - 8] : nullptr;
}
} // namespace

const UserValueInfo* UserValues() { return g_aValues; }

const UserValueInfo* FindUserValue(const std::string& in_Name)
{
    for (const UserValueInfo& rInfo : g_aValues)
        if (in_Name == rInfo.pName)
            return &rInfo;
    return nullptr;
}

float GetUserValue(const ZoUserValues& in_Values, size_t in_uIndex)
{
    ZoUserValues Copy = in_Values;
    if (float* pField = FloatField(Copy, in_uIndex))
        return *pField;
    if (uint8_t* pSwitch = SwitchField(Copy, in_uIndex))
        return *pSwitch != 0 ? 1.0f : 0.0f;
    return 0.0f;
}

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
    for (const UserValueInfo& rInfo : g_aValues)
        Names += (Names.empty() ? "" : ", ") + std::string(rInfo.pName);
    return Names;
}
} // namespace ZoHost
