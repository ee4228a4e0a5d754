#pragma once

#include "ZoObjects/Materials.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zoobjects
{

enum class Shape
{
    bar,      // Euler-Bernoulli beam of rectangular section, both ends free
    string,   // stiff string, both ends fixed
    membrane, // circular membrane, rim fixed
    plate,    // rectangular plate, all edges simply supported
};

// Sizes in metres. A field a shape does not use is ignored.
struct ObjectParams
{
    Shape shape = Shape::bar;
    bool clamped = false; // bar: one end clamped (a cantilever), the other free
    Material material;
    double length_m = 0;    // bar, string; the plate's side along x
    double width_m = 0;     // the plate's side along y (a bar's bending ignores it)
    double thickness_m = 0; // bar (in the direction it bends), plate, membrane
    double radius_m = 0;    // membrane; the string's wire (its gauge is twice this)
    double tension = 0;     // string: N; membrane: N per metre of rim
    // The lowest mode's frequency; 0 takes it from the sizes and material.
    // Every mode scales with it (a string's stiffness stays that of its
    // material and gauge).
    double f1_hz = 0;
    Damping damping; // usually the material's
    double fmax_hz = 20000;
    std::size_t max_modes = 64; // 0: no limit
};

// A shape's sizes and material as a starting point: a steel bar of 0.4 m, a
// steel string of 0.65 m, a plastic drum head of 0.15 m radius, a steel
// plate of 0.5 x 0.4 m.
ObjectParams default_params(Shape shape);

struct ObjectMode
{
    double freq_hz = 0, bw_hz = 0;
    int m = 0, n = 0; // the mode's numbers: n alone for a bar or a string
};

// Modes up to fmax_hz, most important first as analysed models are: the
// effect drives every mode with the same gain, so a mode's energy goes
// with its ring time, 1 / bandwidth; ties go to the lower frequency. At
// most max_modes are kept, so a lower mode percentage drops the shortest
// first. A membrane's mode with m > 0 comes as its degenerate pair, two
// modes of one frequency. Throws std::invalid_argument for sizes, tension,
// material constants or frequencies that are not positive and finite, for a
// lowest mode below 1 Hz, or a string too stiff to sound at f1_hz.
std::vector<ObjectMode> object_modes(const ObjectParams& params);

// The lowest mode's frequency from the sizes and material alone.
double physical_f1_hz(const ObjectParams& params);

// "a free-free steel bar, 0.4 m long, 10 mm thick" and so on.
std::string describe(const ObjectParams& params);

} // namespace zoobjects
