/*
 * Converts the text of a user value into the number the value table works in, and builds help and
 * hints from the same names. The table entry steers the parsing: its kind admits switch words and
 * its unit admits musical suffixes, with a plain number as the fallback for both. Ranges are
 * printed in the help but not enforced here, so a parsed value may lie outside its entry's range.
 */
#include "cli/ValueText.h"
#include "cli/CommandKit.h"
#include "cli/Options.h"

#include <cstring>

namespace zotambrel
{
namespace
{
// The unit's text in the table is the only mark of such a value, so changing that wording there
// turns the musical suffixes off.
bool InOctaveHundredths(const ZoHost::UserValueInfo& in_Info)
{
    return std::strcmp(in_Info.pUnit, "1/100 octave") == 0;
}

struct MusicalUnit
{
    const char* pSuffix;
    double dPerOctave; // units in an octave
};

// Longest suffix first: "oct" before "ct".
const MusicalUnit g_aUnits[] = {{"oct", 1.0}, {"st", 12.0}, {"ct", 1200.0}};

// True only when something precedes the suffix: a bare "st" does not match, falls through to the
// plain number parser and is refused there.
bool EndsWith(const std::string& in_Text, const char* in_pSuffix)
{
    const size_t uLength = std::strlen(in_pSuffix);
    return in_Text.size() > uLength &&
           in_Text.compare(in_Text.size() - uLength, uLength, in_pSuffix) == 0;
}
} // namespace

bool ParseUserValue(const ZoHost::UserValueInfo& in_Info, const std::string& in_Text,
                    double& out_dValue)
{
    bool bOn = false;
    // A switch given anything but a switch word is not refused yet; it goes on to the number
    // parser at the end.
    if (in_Info.eKind == ZoHost::ValueKind::SWITCH && ParseSwitch(in_Text, bOn))
    {
        out_dValue = bOn ? 1.0 : 0.0;
        return true;
    }
    if (InOctaveHundredths(in_Info))
        for (const MusicalUnit& rUnit : g_aUnits)
            if (EndsWith(in_Text, rUnit.pSuffix))
            {
                double dCount = 0.0;
                // A matching suffix settles the outcome: if the rest is no number, the text is
                // refused without trying another unit. Otherwise 12st gives 12 * 100 / 12 = 100,
                // and -30ct gives -30 * 100 / 1200 = -2.5.
                if (!ParseFiniteNumber(
                        in_Text.substr(0, in_Text.size() - std::strlen(rUnit.pSuffix)), dCount))
                    return false;
                // Multiplied first, so whole semitones and cents come out exact.
                out_dValue = dCount * 100.0 / rUnit.dPerOctave;
                return true;
            }
    return ParseFiniteNumber(in_Text, out_dValue);
}

std::string ValueNameHint(const std::string& in_Name)
{
    struct Hint
    {
        const char* pName;
        const char* pText;
    };
    static const Hint s_aHints[] = {
        {"pitch", "a pitch shift is freq_stretch (12st, -30ct, 1oct)"},
        {"transpose", "a pitch shift is freq_stretch (12st, -30ct, 1oct)"},
        {"tune", "a pitch shift is freq_stretch (12st, -30ct, 1oct)"},
        {"detune", "a random pitch per seed is freq_random (30ct)"},
        {"decay", "a longer or shorter decay is bw_stretch (-100: twice as long)"},
        {"damping", "a longer or shorter decay is bw_stretch (-100: twice as long)"},
        {"gain", "the output's level is output_level (dB)"},
        {"volume", "the output's level is output_level (dB)"},
        {"dry", "the dry input's level is direct_level (dB)"},
    };
    // The match is exact and case-sensitive. The leading "; " lets the caller append the hint
    // straight to its own message.
    for (const Hint& rHint : s_aHints)
        if (in_Name == rHint.pName)
            return std::string("; ") + rHint.pText;
    return "";
}

std::string UserValueHelp()
{
    std::string Text =
        "Values for --set NAME=VALUE (a value beyond its range is held at its end):\n";
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const ZoHost::UserValueInfo& rInfo = ZoHost::UserValues()[i];
        const std::string Range = rInfo.eKind == ZoHost::ValueKind::SWITCH
                                      ? std::string("on or off")
                                      : Formatted("%g to %g %s", static_cast<double>(rInfo.fMin),
                                                  static_cast<double>(rInfo.fMax), rInfo.pUnit);
        Text += Formatted("  %-15s %-28s %s%s\n", rInfo.pName, Range.c_str(), rInfo.pSummary,
                          InOctaveHundredths(rInfo) ? "; also 12st, -30ct, 1oct" : "");
    }
    return Text;
}
} // namespace zotambrel
