/*
 * Turns option text into typed values. The parsers report a refusal by returning false, and they
 * write their output argument only on success, so a caller's old value survives bad text. The
 * number validators wrap these parsers, add a range check with both ends included, and hand CLI11
 * a message when a value is refused.
 */
#include "cli/Options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zotambrel
{
bool ParseWholeNumber(const std::string& in_Text, uint64_t& out_uValue)
{
    // The largest uint64_t, 18446744073709551615, has 20 digits. Longer text is refused even when
    // the extra digits are leading zeros.
    if (in_Text.empty() || in_Text.size() > 20)
        return false;
    uint64_t uValue = 0;
    for (char c : in_Text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t uDigit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a 5 still fits, but for a 6 the limit drops to 1844674407370955160
        // and the text is refused.
        if (uValue > (std::numeric_limits<uint64_t>::max() - uDigit) / 10)
            return false;
        uValue = uValue * 10 + uDigit;
    }
    out_uValue = uValue;
    return true;
}

bool ParseFiniteNumber(const std::string& in_Text, double& out_dValue)
{
    // strtod also takes leading blanks, hexadecimal, "nan" and "inf".
    if (in_Text.empty() || std::isspace(static_cast<unsigned char>(in_Text[0])) ||
        in_Text.find_first_of("xXnN") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    const double dValue = std::strtod(in_Text.c_str(), &pEnd);
    // Text left after the number, as in "3dB", stops pEnd early; "1e999" becomes infinity and
    // fails the second test.
    if (*pEnd != '\0' || !std::isfinite(dValue))
        return false;
    out_dValue = dValue;
    return true;
}

bool ParseSwitch(const std::string& in_Text, bool& out_bValue)
{
    std::string Lower = in_Text;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : Lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Lower == "on" || Lower == "true")
        out_bValue = true;
    else if (Lower == "off" || Lower == "false")
        out_bValue = false;
    else
        return false;
    return true;
}

CLI::Validator WholeNumber(uint64_t in_uMin, uint64_t in_uMax)
{
    const std::string Range = std::to_string(in_uMin) + " to " + std::to_string(in_uMax);
    // The lambda holds copies of the limits and the range text, because CLI11 calls it during
    // parsing, after this function has returned.
    return CLI::Validator(
        [in_uMin, in_uMax, Range](std::string& io_Text) -> std::string
        {
            uint64_t uValue = 0;
            if (!ParseWholeNumber(io_Text, uValue))
                return "'" + io_Text + "' is not a whole number from " + Range;
            if (uValue < in_uMin || uValue > in_uMax)
                return io_Text + " is outside " + Range;
            return "";
        },
        Range);
}

CLI::Validator FiniteNumber(double in_dMin, double in_dMax)
{
    char aRange[64];
    snprintf(aRange, sizeof(aRange), "%g to %g", in_dMin, in_dMax);
    const std::string Range = aRange;
    return CLI::Validator(
        [in_dMin, in_dMax, Range](std::string& io_Text) -> std::string
        {
            double dValue = 0.0;
            if (!ParseFiniteNumber(io_Text, dValue))
                return "'" + io_Text + "' is not a number";
            if (dValue < in_dMin || dValue > in_dMax)
                return io_Text + " is outside " + Range;
            return "";
        },
        Range);
}

CLI::Validator NonEmpty()
{
    return CLI::Validator([](std::string& io_Text) -> std::string
                          { return io_Text.empty() ? "an empty value names no file" : ""; },
                          "");
}
} // namespace zotambrel
