// The eleven user values of the effect under their readable names, with the
// parameter ID that SetParam takes and the range SetParam holds each to: the
// plug-in's own table, seen from the host's side.
#pragma once

#include <ZoHost/ZoParamBlock.h>
#include <ZoModalSynthValues.h>

#include <cstdint>
#include <string>

namespace ZoHost
{
using ValueKind = ModalSynthValueKind;
using UserValueInfo = ModalSynthValue;

const size_t USER_VALUE_COUNT = MODALSYNTH_VALUE_COUNT;
// In parameter-block order.
const UserValueInfo* UserValues();
const UserValueInfo* FindUserValue(const std::string& in_Name);

// The field of a block's values that table entry in_uIndex stands for, as
// the block stores it: a float for a level or an amount, a byte for a
// switch; null where the entry is of the other kind or beyond the table.
float* UserValueFloat(ZoUserValues& io_Values, size_t in_uIndex);
uint8_t* UserValueSwitch(ZoUserValues& io_Values, size_t in_uIndex);

// The same field as a number; switches read and write 0 or 1.
float GetUserValue(const ZoUserValues& in_Values, size_t in_uIndex);
void SetUserValue(ZoUserValues& io_Values, size_t in_uIndex, float in_fValue);

std::string KnownValueNames();
} // namespace ZoHost
