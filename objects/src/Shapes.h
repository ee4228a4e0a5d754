// Each shape's mode frequencies, before damping and ordering.
#pragma once

#include "ZoObjects/Object.h"

#include <cstddef>
#include <vector>

namespace zoobjects::detail
{

struct RawMode
{
    double freq_hz;
    int m, n;
};

// The lowest mode from the sizes and material; the parameters are valid.
double lowest_hz(const ObjectParams& params);

// Every mode of the object tuned to f1_hz (0: its own) up to f_lim_hz, or
// up to a lower limit that still leaves at least cap modes below it.
std::vector<RawMode> shape_modes(const ObjectParams& params, double f_lim_hz, std::size_t cap);

} // namespace zoobjects::detail
