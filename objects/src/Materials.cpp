#include "ZoObjects/Materials.h"
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cctype>

namespace zoobjects
{
namespace
{
using zounits::kPi;

struct Row
{
    const char* name;
    double youngs_gpa, density, poisson, loss_factor;
};

// Elastic constants: representative values inside the ranges the
// references give, woods along the grain where a bar or a board rings.
// Loss factors: the upper end of their ranges, since an object that is
// held or rests on something loses more than its material alone.
// clang-format off
const Row kRows[] = {
    {"steel",     195.0, 7700.0, 0.28, 0.0006},
    {"aluminium",  71.0, 2700.0, 0.33, 0.0004},
    {"brass",     104.0, 8500.0, 0.37, 0.001},
    {"glass",      62.0, 2300.0, 0.24, 0.002},
    {"ceramic",    80.0, 2400.0, 0.22, 0.002},
    {"hard_wood",  12.6,  700.0, 0.42, 0.01},
    {"soft_wood",  10.8,  400.0, 0.37, 0.015},
    {"plastic",     3.2, 1190.0, 0.35, 0.03},
    {"rubber",      0.05, 1100.0, 0.49, 0.1},
};
// clang-format on

std::vector<Material> build_table()
{
    std::vector<Material> out;
    for (const Row& r : kRows)
    {
        Material m;
        m.name = r.name;
        m.youngs_modulus_pa = r.youngs_gpa * 1e9;
        m.density_kg_m3 = r.density;
        m.poisson_ratio = r.poisson;
        m.loss_factor = r.loss_factor;
        m.damping = damping_from_loss_factor(r.loss_factor);
        out.push_back(m);
    }
    return out;
}

std::string canonical(const std::string& name)
{
    std::string s;
    for (char c : name)
    {
        s += (c == ' ' || c == '-') ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s == "aluminum" ? "aluminium" : s;
}

} // namespace

const double kDampingFitLowHz = 200.0, kDampingFitHighHz = 5000.0;

double Damping::bandwidth_hz(double freq_hz) const
{
    return alpha / (2.0 * kPi) + 2.0 * kPi * beta * freq_hz * freq_hz;
}

Damping damping_from_loss_factor(double loss_factor)
{
    // a + b f^2 = eta f at both ends: b = eta / (fl + fh), a = eta fl fh / (fl + fh).
    const double fl = kDampingFitLowHz, fh = kDampingFitHighHz;
    const double a = loss_factor * fl * fh / (fl + fh);
    const double b = loss_factor / (fl + fh);
    return {2.0 * kPi * a, b / (2.0 * kPi)};
}

const std::vector<Material>& materials()
{
    static const std::vector<Material> table = build_table();
    return table;
}

const Material* find_material(const std::string& name)
{
    const std::string key = canonical(name);
    const std::vector<Material>& table = materials();
    auto it =
        std::find_if(table.begin(), table.end(), [&](const Material& m) { return m.name == key; });
    return it == table.end() ? nullptr : &*it;
}

} // namespace zoobjects
