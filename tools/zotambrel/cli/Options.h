// Strict option values: a number that is not one, that lies outside its
// option's range or that is written loosely is refused, never taken in part.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace zotambrel
{
// Decimal digits only, no sign, from in_uMin to in_uMax.
CLI::Validator WholeNumber(uint64_t in_uMin, uint64_t in_uMax);
// A finite decimal number from in_dMin to in_dMax.
CLI::Validator FiniteNumber(double in_dMin, double in_dMax);
// Refuses an empty value, which names no file.
CLI::Validator NonEmpty();

// The same rules outside the command line; false when in_Text is no such number.
bool ParseWholeNumber(const std::string& in_Text, uint64_t& out_uValue);
bool ParseFiniteNumber(const std::string& in_Text, double& out_dValue);
// "on", "true", "off" and "false" in any case.
bool ParseSwitch(const std::string& in_Text, bool& out_bValue);
} // namespace zotambrel
