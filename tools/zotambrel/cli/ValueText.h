// The eleven values as people write them: numbers, switch words, and for
// the amounts in hundredths of an octave the musical units too.
#pragma once

#include <ZoHost/ZoUserValueTable.h>

#include <string>

namespace zotambrel
{
// A switch takes on/off/true/false or a number; an amount in hundredths of an
// octave also takes semitones (12st), cents (-30ct) and octaves (1oct), read
// as 100/12, 1/12 and 100 hundredths each. False when in_Text is none of them.
bool ParseUserValue(const ZoHost::UserValueInfo& in_Info, const std::string& in_Text,
                    double& out_dValue);

// For a name people try that is none of the eleven ("pitch"): "; a pitch
// shift is freq_stretch (12st, -30ct, 1oct)"; else empty.
std::string ValueNameHint(const std::string& in_Name);

// The eleven names with units and ranges, one line each, for --help.
std::string UserValueHelp();
} // namespace zotambrel
