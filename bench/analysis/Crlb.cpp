#include "Crlb.h"
#include <ZoUnits/Units.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zoanalysisbench
{
namespace
{
using zounits::kPi;
const std::size_t kParams = 4; // amplitude, phase, angular frequency, damping
const std::size_t kRowsPerPass = 2048;

// A played mode as a exp(-d n) cos(w n + phi), w and d per sample.
struct Sinusoid
{
    double a, phi, w, d;
};

Sinusoid sinusoid(const zomodalcases::PlayedMode& m, double rate)
{
    return {m.amplitude, m.phase, 2 * kPi * m.freq_hz / rate, kPi * m.bw_hz / rate};
}
} // namespace

std::vector<double> modelled_signal(const std::vector<zomodalcases::PlayedMode>& modes,
                                    double sample_rate, std::size_t samples)
{
    std::vector<double> out(samples, 0.0);
    for (const zomodalcases::PlayedMode& m : modes)
    {
        const Sinusoid s = sinusoid(m, sample_rate);
        for (std::size_t i = 0; i < samples; ++i)
        {
            const double n = double(i + 1);
            out[i] += s.a * std::exp(-s.d * n) * std::cos(s.w * n + s.phi);
        }
    }
    return out;
}

std::vector<ModeBound> cramer_rao_bounds(const std::vector<zomodalcases::PlayedMode>& modes,
                                         double sample_rate, std::size_t first, std::size_t samples)
{
    std::vector<Sinusoid> live;
    std::vector<std::size_t> index_of(modes.size(), std::size_t(-1));
    for (std::size_t k = 0; k < modes.size(); ++k)
    {
        if (modes[k].amplitude > 0)
        {
            index_of[k] = live.size();
            live.push_back(sinusoid(modes[k], sample_rate));
        }
    }
    const Eigen::Index p = Eigen::Index(kParams * live.size());
    // Fisher information for unit noise variance, J^T J, accumulated over
    // passes of rows; each column of `rows` is one sample's gradient.
    Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(p, p);
    Eigen::MatrixXd rows(p, Eigen::Index(kRowsPerPass));
    for (std::size_t pass = 0; pass < samples; pass += kRowsPerPass)
    {
        const std::size_t count = std::min(kRowsPerPass, samples - pass);
        for (std::size_t i = 0; i < count; ++i)
        {
            const double n = double(first + pass + i);
            for (std::size_t k = 0; k < live.size(); ++k)
            {
                const Sinusoid& s = live[k];
                const double e = std::exp(-s.d * n);
                const double c = e * std::cos(s.w * n + s.phi), si = e * std::sin(s.w * n + s.phi);
                auto column = rows.block(Eigen::Index(kParams * k), Eigen::Index(i), kParams, 1);
                column << c, -s.a * si, -s.a * n * si, -s.a * n * c;
            }
        }
        lower.selfadjointView<Eigen::Lower>().rankUpdate(rows.leftCols(Eigen::Index(count)));
    }
    const Eigen::MatrixXd fisher = lower.selfadjointView<Eigen::Lower>();

    // Amplitudes and rates differ by orders of magnitude: invert the matrix
    // scaled to a unit diagonal, then scale the covariance back.
    const Eigen::VectorXd scale = fisher.diagonal().cwiseSqrt().cwiseInverse();
    const Eigen::MatrixXd scaled = scale.asDiagonal() * fisher * scale.asDiagonal();
    const Eigen::MatrixXd covariance = scale.asDiagonal() *
                                       scaled.ldlt().solve(Eigen::MatrixXd::Identity(p, p)) *
                                       scale.asDiagonal();

    std::vector<ModeBound> out(modes.size(), {std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::infinity()});
    for (std::size_t k = 0; k < modes.size(); ++k)
    {
        if (index_of[k] != std::size_t(-1))
        {
            const Eigen::Index base = Eigen::Index(kParams * index_of[k]);
            const Sinusoid& s = live[index_of[k]];
            // Frequency and bandwidth are w and d times constants.
            out[k].freq = std::sqrt(covariance(base + 2, base + 2)) / s.w;
            out[k].bw = std::sqrt(covariance(base + 3, base + 3)) / s.d;
        }
    }
    return out;
}

} // namespace zoanalysisbench
