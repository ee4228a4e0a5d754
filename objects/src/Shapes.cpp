#include "Shapes.h"

#include "Roots.h"
#include <ZoUnits/Units.h>

#include <cmath>
#include <stdexcept>

namespace zoobjects::detail
{
namespace
{
using zounits::kPi;

// f_n = bar_constant * (beta_n L)^2, with the radius of gyration of a
// rectangular section, h / sqrt(12).
double bar_constant(const ObjectParams& s)
{
    const Material& mat = s.material;
    const double gyration = s.thickness_m / std::sqrt(12.0);
    return gyration * std::sqrt(mat.youngs_modulus_pa / mat.density_kg_m3) /
           (2.0 * kPi * s.length_m * s.length_m);
}

// The string's stiffness B = K / T, with K = pi^3 E d^4 / (64 L^2).
double string_stiffness_k(const ObjectParams& s)
{
    const double d = 2.0 * s.radius_m;
    return kPi * kPi * kPi * s.material.youngs_modulus_pa * d * d * d * d /
           (64.0 * s.length_m * s.length_m);
}

double string_mass_per_metre(const ObjectParams& s)
{
    return s.material.density_kg_m3 * kPi * s.radius_m * s.radius_m;
}

// f_mn = membrane_constant * j_mn.
double membrane_constant(const ObjectParams& s)
{
    const double areal_density = s.material.density_kg_m3 * s.thickness_m;
    return std::sqrt(s.tension / areal_density) / (2.0 * kPi * s.radius_m);
}

// f_mn = plate_constant * ((m/a)^2 + (n/b)^2), from the bending stiffness
// D = E h^3 / (12 (1 - nu^2)).
double plate_constant(const ObjectParams& s)
{
    const Material& mat = s.material;
    const double h = s.thickness_m;
    const double d =
        mat.youngs_modulus_pa * h * h * h / (12.0 * (1.0 - mat.poisson_ratio * mat.poisson_ratio));
    return 0.5 * kPi * std::sqrt(d / (mat.density_kg_m3 * h));
}

// The constant of f = c * shape_term: the physical one, or the one that puts
// the lowest mode (lowest_term) at f1.
double tuned(const ObjectParams& s, double physical, double lowest_term)
{
    return s.f1_hz > 0 ? s.f1_hz / lowest_term : physical;
}

double j01() { return bessel_zeros(0, 3.0).at(0); }

std::vector<RawMode> bar(const ObjectParams& s, double f_lim, std::size_t cap)
{
    const double x1 = beam_root(1, s.clamped);
    const double c = tuned(s, bar_constant(s), x1 * x1);
    std::vector<RawMode> out;
    for (int n = 1; out.size() < cap; ++n)
    {
        const double x = beam_root(n, s.clamped);
        const double f = c * x * x;
        if (f > f_lim)
        {
            break;
        }
        out.push_back({f, 0, n});
    }
    return out;
}

std::vector<RawMode> string(const ObjectParams& s, double f_lim, std::size_t cap)
{
    // f_n = n f0 sqrt(1 + B n^2). Tuned, the wire keeps its stiffness K and
    // the tension follows: f1^2 = f0^2 (1 + B) = f0^2 + K / (4 mu L^2).
    const double k = string_stiffness_k(s), mu = string_mass_per_metre(s), l = s.length_m;
    double f0 = 0;
    if (s.f1_hz > 0)
    {
        const double f0_squared = s.f1_hz * s.f1_hz - k / (4.0 * mu * l * l);
        if (!(f0_squared > 0))
        {
            throw std::invalid_argument("the string is too stiff to sound as low as its f1");
        }
        f0 = std::sqrt(f0_squared);
    }
    else
    {
        f0 = std::sqrt(s.tension / mu) / (2.0 * l);
    }
    const double tension = 4.0 * l * l * mu * f0 * f0;
    const double b = k / tension;
    std::vector<RawMode> out;
    for (int n = 1; out.size() < cap; ++n)
    {
        const double dn = double(n);
        const double f = dn * f0 * std::sqrt(1.0 + b * dn * dn);
        if (f > f_lim)
        {
            break;
        }
        out.push_back({f, 0, n});
    }
    return out;
}

std::vector<RawMode> membrane(const ObjectParams& s, double f_lim, std::size_t cap)
{
    const double c = tuned(s, membrane_constant(s), j01());
    // Below x there are about x^2/4 - x/2 modes, pairs counted twice, so
    // this x leaves more than cap of them.
    const double x_cap = 2.0 * std::sqrt(double(cap)) + 10.0;
    const double x_lim = std::fmin(f_lim / c, x_cap);
    std::vector<RawMode> out;
    for (int m = 0; double(m) < x_lim; ++m)
    {
        const std::vector<double> zeros = bessel_zeros(m, x_lim);
        if (zeros.empty())
        {
            break;
        }
        for (std::size_t i = 0; i < zeros.size(); ++i)
        {
            const RawMode mode{c * zeros[i], m, int(i) + 1};
            out.push_back(mode);
            if (m > 0)
            {
                out.push_back(mode); // the same shape turned by a quarter period
            }
        }
    }
    return out;
}

std::vector<RawMode> plate(const ObjectParams& s, double f_lim, std::size_t cap)
{
    const double a = s.length_m, b = s.width_m;
    const double c = tuned(s, plate_constant(s), 1.0 / (a * a) + 1.0 / (b * b));
    // Lattice points (m, n) >= 1 under (m/a)^2 + (n/b)^2 <= r^2: about
    // pi a b r^2 / 4 - (a + b) r / 2. The r that makes that twice cap (and
    // a hundred more) leaves at least cap below it.
    const double want = 2.0 * double(cap) + 100.0;
    const double half_perimeter = 0.5 * (a + b), quarter_area = 0.25 * kPi * a * b;
    const double r_cap =
        (half_perimeter + std::sqrt(half_perimeter * half_perimeter + 4.0 * quarter_area * want)) /
        (2.0 * quarter_area);
    const double x_lim = std::fmin(f_lim / c, r_cap * r_cap);
    std::vector<RawMode> out;
    for (int m = 1;; ++m)
    {
        const double xm = (double(m) / a) * (double(m) / a);
        if (xm + 1.0 / (b * b) > x_lim)
        {
            break;
        }
        for (int n = 1;; ++n)
        {
            const double x = xm + (double(n) / b) * (double(n) / b);
            if (x > x_lim)
            {
                break;
            }
            out.push_back({c * x, m, n});
        }
    }
    return out;
}

} // namespace

double lowest_hz(const ObjectParams& s)
{
    switch (s.shape)
    {
    case Shape::bar:
    {
        const double x = beam_root(1, s.clamped);
        return bar_constant(s) * x * x;
    }
    case Shape::string:
    {
        const double mu = string_mass_per_metre(s);
        const double f0 = std::sqrt(s.tension / mu) / (2.0 * s.length_m);
        return f0 * std::sqrt(1.0 + string_stiffness_k(s) / s.tension);
    }
    case Shape::membrane:
        return membrane_constant(s) * j01();
    case Shape::plate:
        return plate_constant(s) *
               (1.0 / (s.length_m * s.length_m) + 1.0 / (s.width_m * s.width_m));
    }
    return 0;
}

std::vector<RawMode> shape_modes(const ObjectParams& params, double f_lim_hz, std::size_t cap)
{
    switch (params.shape)
    {
    case Shape::bar:
        return bar(params, f_lim_hz, cap);
    case Shape::string:
        return string(params, f_lim_hz, cap);
    case Shape::membrane:
        return membrane(params, f_lim_hz, cap);
    case Shape::plate:
        return plate(params, f_lim_hz, cap);
    }
    return {};
}

} // namespace zoobjects::detail
