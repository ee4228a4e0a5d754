#pragma once

#include <string>
#include <vector>

namespace zoobjects
{

// Rayleigh damping: a mode of frequency f has the -3 dB bandwidth
// alpha / (2 pi) + 2 pi beta f^2 (alpha in 1/s, beta in s).
struct Damping
{
    double alpha = 0, beta = 0;
    double bandwidth_hz(double freq_hz) const;
};

struct Material
{
    std::string name;
    double youngs_modulus_pa = 0;
    double density_kg_m3 = 0;
    double poisson_ratio = 0;
    // Structural loss factor eta: the bandwidth of a mode is eta * f where
    // the material's own damping holds; alpha and beta are fitted to it.
    double loss_factor = 0;
    Damping damping;
};

// The Rayleigh pair whose bandwidth equals eta * f at the two frequencies
// that bound the range where struck objects carry most of their sound.
Damping damping_from_loss_factor(double loss_factor);
extern const double kDampingFitLowHz, kDampingFitHighHz;

// The table, in a fixed order; docs/objects.md gives the sources.
const std::vector<Material>& materials();
// nullptr when no material has that name ("aluminum" is "aluminium", a
// space or a hyphen is an underscore).
const Material* find_material(const std::string& name);

} // namespace zoobjects
