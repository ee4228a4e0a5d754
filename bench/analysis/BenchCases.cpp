/*
 * Runs the estimator at the benchmark's sample rate and prepares the reference its results are
 * judged against. A case is rendered without noise, and the modes reported as played then give
 * both the error bounds and a rebuilt signal to compare with the render. All of these count time
 * from the sample after the impulse, so the offsets must agree.
 */
#include "BenchCases.h"

#include "Crlb.h"

#include <algorithm>
#include <cmath>

namespace zoanalysisbench
{

zospectral::ModalResult analyse(const std::vector<float>& x)
{
    zospectral::ModalSettings settings;
    settings.sample_rate = kSampleRate;
    return zospectral::estimate_modes(x.data(), x.size(), settings);
}

std::vector<zomodalcases::ModalCase> bench_cases()
{
    std::vector<zomodalcases::ModalCase> cases = zomodalcases::standard_cases();
    cases.push_back(zomodalcases::overlap_case());
    return cases;
}

std::string snr_name(double snr_db)
{
    return std::isfinite(snr_db) ? std::to_string(int(snr_db)) : "clean";
}

CaseTruth case_truth(const zomodalcases::ModalCase& c)
{
    CaseTruth t;
    t.model_case = c;
    t.clean = zomodalcases::render_case(c);
    const std::size_t samples = t.clean.samples.size() - t.clean.impulse - 1;
    // Computed for a noise deviation of 1; the tables multiply by the actual deviation.
    t.unit_bounds = cramer_rao_bounds(t.clean.truth, kSampleRate, 1, samples);
    t.residual = reconstruction_residual(t.clean);
    return t;
}

std::size_t first_fitted(const zomodalcases::Rendering& r, const zospectral::ModalResult& result)
{
    const std::size_t start = result.first_fitted;
    // The inner min keeps the unsigned subtraction from wrapping: with the impulse at 100, a start
    // of 150 gives 50, while 80 gives 0, raised to 1.
    return std::max<std::size_t>(1, start - std::min(start, r.impulse));
}

double reconstruction_residual(const zomodalcases::Rendering& r)
{
    const std::size_t samples = r.samples.size() - r.impulse - 1;
    const std::vector<double> model = modelled_signal(r.truth, kSampleRate, samples);
    double residual = 0, energy = 0;
    for (std::size_t i = 0; i < samples; ++i)
    {
        const double x = r.samples[r.impulse + 1 + i];
        residual += (x - model[i]) * (x - model[i]);
        energy += x * x;
    }
    // A silent render gives 0/0, a NaN, which fails the caller's "<= kMaxResidual" test.
    return residual / energy;
}

zomodalcases::Rendering exact_cosines(const zomodalcases::Rendering& r)
{
    zomodalcases::Rendering out = r;
    const std::size_t samples = r.samples.size() - r.impulse - 1;
    const std::vector<double> model = modelled_signal(r.truth, kSampleRate, samples);
    std::copy(model.begin(), model.end(), out.samples.begin() + std::ptrdiff_t(r.impulse + 1));
    return out;
}

} // namespace zoanalysisbench
