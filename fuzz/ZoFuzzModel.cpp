// Fuzzes the reading of model files: what every command and the LV2
// plug-in's worker load from wherever a user found them. The first byte
// picks the form (even: JSON text, odd: a raw parameter block), the rest is
// the file.
//
// Invariants: a refused file comes with a message; an accepted raw block
// builds back into the same bytes; an accepted model writes out as JSON
// (unless a raw block holds a number JSON cannot) and reads back as the
// same values, level, modes and description.
#include "ZoFuzzCheck.h"

#include <ZoHost/ZoModelFile.h>
#include <ZoHost/ZoParamBlock.h>
#include <ZoHost/ZoUserValueTable.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Numbers compare as numbers (JSON has one zero), switches as on or off.
bool SameNumber(float in_fA, float in_fB) { return in_fA == in_fB; }

bool SameFile(const ZoHost::ModelFile& in_rA, const ZoHost::ModelFile& in_rB)
{
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
    {
        const float fA = ZoHost::GetUserValue(in_rA.Values, i);
        const float fB = ZoHost::GetUserValue(in_rB.Values, i);
        if (ZoHost::UserValues()[i].eKind == ZoHost::ValueKind::SWITCH
                ? (fA != 0.0f) != (fB != 0.0f)
                : !SameNumber(fA, fB))
            return false;
    }
    if (!SameNumber(in_rA.Model.fLevel, in_rB.Model.fLevel) ||
        in_rA.Model.Modes.size() != in_rB.Model.Modes.size() ||
        in_rA.Description != in_rB.Description)
        return false;
    for (size_t k = 0; k < in_rA.Model.Modes.size(); ++k)
    {
        const ZoHost::ZoModeTriple& rA = in_rA.Model.Modes[k];
        const ZoHost::ZoModeTriple& rB = in_rB.Model.Modes[k];
        if (!SameNumber(rA.fFreq, rB.fFreq) || !SameNumber(rA.fValue2, rB.fValue2) ||
            !SameNumber(rA.fBW, rB.fBW))
            return false;
    }
    return true;
}

bool AllFinite(const ZoHost::ModelFile& in_rFile)
{
    for (size_t i = 0; i < ZoHost::USER_VALUE_COUNT; ++i)
        if (!std::isfinite(ZoHost::GetUserValue(in_rFile.Values, i)))
            return false;
    if (!std::isfinite(in_rFile.Model.fLevel))
        return false;
    for (const ZoHost::ZoModeTriple& rMode : in_rFile.Model.Modes)
        if (!std::isfinite(rMode.fFreq) || !std::isfinite(rMode.fValue2) ||
            !std::isfinite(rMode.fBW))
            return false;
    return true;
}

// JSON out and back in.
void CheckJsonTrip(const ZoHost::ModelFile& in_rFile)
{
    std::string Text, Error;
    const bool bFormatted = ZoHost::FormatModelJson(in_rFile, Text, Error);
    ZO_FUZZ_CHECK(bFormatted == AllFinite(in_rFile), "JSON refuses a finite model or takes NaN");
    if (!bFormatted)
    {
        ZO_FUZZ_CHECK(!Error.empty(), "refused without a message");
        return;
    }
    ZoHost::ModelFile Again;
    const bool bParsed = ZoHost::ParseModelJson(Text, Again, Error);
    if (!bParsed)
        fprintf(stderr, "%s\n%s\n", Error.c_str(), Text.c_str());
    ZO_FUZZ_CHECK(bParsed, "written JSON does not read back");
    ZO_FUZZ_CHECK(SameFile(in_rFile, Again), "written JSON reads back as another model");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_pData, size_t in_uSize)
{
    if (in_uSize == 0)
        return 0;
    const bool bRaw = (in_pData[0] & 1) != 0;
    const uint8_t* pFile = in_pData + 1;
    const size_t uSize = in_uSize - 1;
    ZoHost::ModelFile File;
    std::string Error;
    if (bRaw)
    {
        if (!ZoHost::ParseParamsBlock(pFile, uSize, File.Values, File.Model, Error))
        {
            ZO_FUZZ_CHECK(!Error.empty(), "refused without a message");
            return 0;
        }
        const std::vector<uint8_t> Built = ZoHost::BuildParamsBlock(File.Values, File.Model);
        ZO_FUZZ_CHECK(Built.size() == uSize && std::memcmp(Built.data(), pFile, uSize) == 0,
                      "a raw block builds back into other bytes");
    }
    else if (!ZoHost::ParseModelJson(std::string(reinterpret_cast<const char*>(pFile), uSize), File,
                                     Error))
    {
        ZO_FUZZ_CHECK(!Error.empty(), "refused without a message");
        return 0;
    }
    CheckJsonTrip(File);
    return 0;
}
