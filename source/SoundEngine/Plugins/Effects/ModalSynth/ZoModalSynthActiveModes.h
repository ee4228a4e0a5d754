// How many modes of a model an instance plays at a mode percentage. The
// effect counts them at Init; the project's tools count them the same way
// to tell a user what a model plays. Not part of the installed headers.
#pragma once

#include <cstdint>

// n * p / 100 to the nearest whole number, at most n, in the
// single-precision steps the effect uses.
inline uint32_t ZoModalSynthActiveModeCount(uint32_t in_uNumModes, float in_fModePercent)
{
    const float fX = (static_cast<float>(in_uNumModes) * 0.01f) * in_fModePercent + 0.5f;
    // Outside (-1, 2^32) the float-to-integer conversion is undefined: a
    // percentage that is not a number or huge renders every mode, a very
    // negative one none.
    if (!(fX < 4294967296.0f))
        return in_uNumModes;
    if (fX <= -1.0f)
        return 0;
    const uint32_t uK = static_cast<uint32_t>(fX);
    return (uK < in_uNumModes) ? uK : in_uNumModes;
}
