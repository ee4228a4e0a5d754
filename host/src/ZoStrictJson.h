// JSON parsing for model files, stricter than the library's: a key given
// twice in one object, or a number that a 32-bit float cannot hold, is an
// error, and every error says where, as line and column. Private to the
// host library.
#pragma once

#include <ZoHost/ZoParamBlock.h>

#include <nlohmann/json.hpp>

#include <string>

namespace ZoHost
{
// What a model file may hold, so that no file makes the parser's memory or
// work grow faster than the file: a model nests 3 deep, and 65535 modes take
// under 8 values each.
const size_t JSON_MAX_DEPTH = 16;
const size_t JSON_MAX_VALUES = 8 * (ZO_MAX_MODES + 1);
const size_t JSON_MAX_STRING_BYTES = 64 * 1024; // a description, a key

// False with a message that names the place (a key path where it helps,
// and the line and column).
bool ParseStrictJson(const std::string& in_Text, nlohmann::json& out_Root, std::string& out_Error);

// A number that rounds to a finite 32-bit float: anything short of half a
// float's step above the largest float. The shortest text of that largest
// float, "3.4028235e+38", lies just above it as a double, and must read back.
bool FitsFloat(double in_dValue);
} // namespace ZoHost
