/*
 * Turns the sizes, material and damping of a struck bar, string, membrane or plate into a ranked
 * list of modes, and into a phrase for people to read. The parameters are checked before any
 * frequency is worked out, because the formulas in the detail namespace divide by them and take
 * roots of them. Frequencies come from shape_modes, and each gets its bandwidth from the damping
 * in the parameters, not from the copy inside the material.
 */
#include "ZoObjects/Object.h"

#include "Shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace zoobjects
{
namespace
{
// NaN, infinity, zero and negative values all fail, so a value that passes can be divided by.
bool positive(double v) { return std::isfinite(v) && v > 0; }

void require(bool ok, const char* what)
{
    if (!ok)
    {
        throw std::invalid_argument(what);
    }
}

void validate(const ObjectParams& s)
{
    const Material& mat = s.material;
    require(positive(mat.youngs_modulus_pa) && positive(mat.density_kg_m3),
            "the material's Young's modulus and density must be positive");
    // The plate formula divides by 1 - nu^2, and these bounds keep that divisor above zero.
    require(std::isfinite(mat.poisson_ratio) && mat.poisson_ratio > -1.0 && mat.poisson_ratio < 0.5,
            "the material's Poisson's ratio must lie between -1 and 0.5");
    require(std::isfinite(s.damping.alpha) && std::isfinite(s.damping.beta) &&
                s.damping.alpha >= 0 && s.damping.beta >= 0 &&
                (s.damping.alpha > 0 || s.damping.beta > 0),
            "alpha and beta must be 0 or more, and not both 0 (the modes would never decay)");
    require(positive(s.fmax_hz), "fmax must be positive");
    require(s.max_modes >= 1, "max-modes must be 1 or more");
    // Zero means untuned. Negative and NaN values stop here, so a later test of f1_hz > 0 only has
    // to tell tuned from untuned.
    require(s.f1_hz == 0 || positive(s.f1_hz), "f1 must be positive");
    switch (s.shape)
    {
    case Shape::bar:
        require(positive(s.length_m) && positive(s.thickness_m),
                "a bar needs a length and a thickness");
        break;
    case Shape::string:
        require(positive(s.length_m) && positive(s.radius_m),
                "a string needs a length and a radius");
        // A tuned string needs no tension, since the mode formula derives it from f1.
        require(s.f1_hz > 0 || positive(s.tension), "a string needs a tension or an f1");
        break;
    case Shape::membrane:
        require(positive(s.radius_m) && positive(s.thickness_m),
                "a membrane needs a radius and a thickness");
        require(s.f1_hz > 0 || positive(s.tension), "a membrane needs a tension or an f1");
        break;
    case Shape::plate:
        require(positive(s.length_m) && positive(s.width_m) && positive(s.thickness_m),
                "a plate needs a length, a width and a thickness");
        break;
    }
}

std::string number_text(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Metres, or millimetres below 10 cm.
std::string size_text(double metres)
{
    return metres >= 0.1 ? number_text(metres) + " m" : number_text(metres * 1000.0) + " mm";
}

} // namespace

ObjectParams default_params(Shape shape)
{
    ObjectParams s;
    s.shape = shape;
    // The result is dereferenced unchecked, so both names must stay in the materials table.
    s.material = *find_material(shape == Shape::membrane ? "plastic" : "steel");
    // This is a copy: a caller who swaps the material afterwards must set the damping again.
    s.damping = s.material.damping;
    switch (shape)
    {
    case Shape::bar:
        s.length_m = 0.4;
        s.width_m = 0.03;
        s.thickness_m = 0.01;
        break;
    case Shape::string:
        s.length_m = 0.65;
        s.radius_m = 0.0005;
        s.tension = 70;
        break;
    case Shape::membrane:
        s.radius_m = 0.15;
        s.thickness_m = 0.00025;
        s.tension = 3000;
        break;
    case Shape::plate:
        s.length_m = 0.5;
        s.width_m = 0.4;
        s.thickness_m = 0.002;
        break;
    }
    return s;
}

double physical_f1_hz(const ObjectParams& params)
{
    ObjectParams s = params;
    // Clearing f1 on the copy makes validate insist on a tension for a string or a membrane, which
    // a tuned object may lack.
    s.f1_hz = 0;
    validate(s);
    return detail::lowest_hz(s);
}

std::vector<ObjectMode> object_modes(const ObjectParams& params)
{
    validate(params);
    const double f1 = params.f1_hz > 0 ? params.f1_hz : detail::lowest_hz(params);
    // The finite test also stops sizes that pass validate one by one but overflow when combined.
    require(std::isfinite(f1) && f1 >= 1.0, "the lowest mode lies below 1 Hz");

    std::vector<ObjectMode> modes;
    // An fmax below the lowest mode gives an empty list, not an error. A membrane or a plate can
    // return more than max_modes, in no frequency order.
    for (const detail::RawMode& raw : detail::shape_modes(params, params.fmax_hz, params.max_modes))
    {
        modes.push_back({raw.freq_hz, params.damping.bandwidth_hz(raw.freq_hz), raw.m, raw.n});
    }
    // Sorting must come before the cut, or the cut would drop modes by their place in the shape's
    // loops. With alpha and beta not negative, bandwidth never falls as frequency rises: default
    // steel gives 0.12 Hz at 200 Hz and 3 Hz at 5000 Hz. With beta 0 all bandwidths are equal and
    // frequency alone decides.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const ObjectMode& a, const ObjectMode& b)
                     { return a.bw_hz != b.bw_hz ? a.bw_hz < b.bw_hz : a.freq_hz < b.freq_hz; });
    if (modes.size() > params.max_modes)
    {
        modes.resize(params.max_modes);
    }
    return modes;
}

std::string describe(const ObjectParams& s)
{
    std::string material = s.material.name;
    std::replace(material.begin(), material.end(), '_', ' ');
    std::string text;
    switch (s.shape)
    {
    case Shape::bar:
        text = s.clamped ? "a " + material + " bar clamped at one end, "
                         : "a free-free " + material + " bar, ";
        text += size_text(s.length_m) + " long, " + size_text(s.thickness_m) + " thick";
        break;
    case Shape::string:
        text = "a " + material + " string, " + size_text(s.length_m) + " long, " +
               size_text(2.0 * s.radius_m) + " gauge";
        // A tuned string ignores the tension field, so the text names the tuning at its end
        // instead.
        if (s.f1_hz == 0)
        {
            text += ", at " + number_text(s.tension) + " N";
        }
        break;
    case Shape::membrane:
        text = "a circular " + material + " membrane of " + size_text(s.radius_m) + " radius, " +
               size_text(s.thickness_m) + " thick";
        if (s.f1_hz == 0)
        {
            text += ", at " + number_text(s.tension) + " N/m";
        }
        break;
    case Shape::plate:
        text = "a simply supported " + material + " plate, " + size_text(s.length_m) + " x " +
               size_text(s.width_m) + ", " + size_text(s.thickness_m) + " thick";
        break;
    }
    if (s.f1_hz > 0)
    {
        text += ", tuned to " + number_text(s.f1_hz) + " Hz";
    }
    return text;
}

} // namespace zoobjects
