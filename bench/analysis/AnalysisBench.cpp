// Accuracy and speed of the modal estimator on recordings rendered through
// the effect from known models: prints the tables of BENCHMARKS.md.
//
//   zotambrel_analysis_bench [--quick]
//
// Accuracy per case and SNR against the modes the effect plays, beside the
// Cramér–Rao bound of the noise added; the same against the bound over many
// noise seeds (BoundStudy.cpp); speed as the fastest of five analyses of
// 10 s files (run pinned to one core).
#include "BenchCases.h"
#include "BoundStudy.h"
#include "Crlb.h"
#include "ZoModalCases.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace zoanalysisbench;
using zomodalcases::percentile;

double seconds_of_best(const std::vector<float>& x, int repetitions)
{
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const zospectral::ModalResult r = analyse(x);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        if (r.modes.empty())
        {
            std::fprintf(stderr, "warning: no modes found\n");
        }
    }
    return best;
}

// p90 over the matches of |error| / bound and of the bound itself, relative.
struct AgainstBound
{
    std::vector<double> freq_bound, freq_ratio, bw_bound, bw_ratio;
};

AgainstBound against_bound(const zomodalcases::Score& s, const std::vector<ModeBound>& unit,
                           double noise_sd)
{
    AgainstBound out;
    for (const zomodalcases::Match& m : s.matches)
    {
        const ModeBound& u = unit[m.truth];
        out.freq_bound.push_back(u.freq * noise_sd);
        out.freq_ratio.push_back(std::abs(m.freq_error) / (u.freq * noise_sd));
        out.bw_bound.push_back(u.bw * noise_sd);
        out.bw_ratio.push_back(std::abs(m.bw_error) / (u.bw * noise_sd));
    }
    return out;
}

// The p90 of v times scale, or a dash where no noise was added.
std::string p90_of(const std::vector<double>& v, const char* format, double noise_sd,
                   double scale = 1)
{
    if (noise_sd <= 0 || v.empty())
    {
        return "–";
    }
    char text[32];
    std::snprintf(text, sizeof(text), format, scale * percentile(v, 0.9));
    return text;
}

void accuracy_table(const std::vector<CaseTruth>& cases, bool quick)
{
    const double snrs[] = {zomodalcases::kClean, 60, 30};
    std::printf("| case | modes | SNR dB | found | recall | precision | freq err median | freq "
                "err p90 | freq CRLB p90 | freq err/CRLB p90 | bw err median | bw err p90 | bw "
                "CRLB p90 | bw err/CRLB p90 | time ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const CaseTruth& t : cases)
    {
        const zomodalcases::ModalCase& c = t.model_case;
        for (double snr : snrs)
        {
            const zomodalcases::Rendering r = zomodalcases::render_case(c, snr, 1);
            const double seconds = seconds_of_best(r.samples, quick ? 1 : 3);
            const zomodalcases::Score s = zomodalcases::score(r.truth, analyse(r.samples).modes);
            const AgainstBound a = against_bound(s, t.unit_bounds, r.noise_sd);
            std::printf("| %s (%.0f s) | %zu | %s | %zu | %.3f | %.3f | %.1e | %.1e | %s | %s | "
                        "%.2f %% | %.2f %% | %s | %s | %.0f |\n",
                        c.name.c_str(), c.seconds, r.truth.size(), snr_name(snr).c_str(), s.found,
                        s.recall, s.precision, s.freq_median, s.freq_p90,
                        p90_of(a.freq_bound, "%.1e", r.noise_sd).c_str(),
                        p90_of(a.freq_ratio, "%.2f", r.noise_sd).c_str(), 100 * s.bw_median,
                        100 * s.bw_p90, p90_of(a.bw_bound, "%.2f %%", r.noise_sd, 100).c_str(),
                        p90_of(a.bw_ratio, "%.2f", r.noise_sd).c_str(), 1000 * seconds);
        }
    }
}

void speed_table(bool quick)
{
    std::printf("\n| 10 s mono 48 kHz file | modes | SNR dB | time ms (best of 5) |\n");
    std::printf("|---|---|---|---|\n");
    for (const char* name : {"bell", "dense"})
    {
        zomodalcases::ModalCase c = zomodalcases::standard_case(name);
        c.seconds = 10;
        for (double snr : {zomodalcases::kClean, 30.0})
        {
            const zomodalcases::Rendering r = zomodalcases::render_case(c, snr, 2);
            std::printf("| %s | %zu | %s | %.0f |\n", name, r.truth.size(), snr_name(snr).c_str(),
                        1000 * seconds_of_best(r.samples, quick ? 1 : 5));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::vector<CaseTruth> cases;
    for (const zomodalcases::ModalCase& c : bench_cases())
    {
        cases.push_back(case_truth(c));
        if (!(cases.back().residual <= kMaxResidual))
        {
            std::fprintf(stderr, "%s: the played modes rebuild the render only to %.1e\n",
                         c.name.c_str(), cases.back().residual);
            return 1;
        }
    }
    accuracy_table(cases, quick);
    std::printf("\nClean render rebuilt from the played modes, residual energy over signal:");
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        std::printf(" %s %.1e%s", cases[i].model_case.name.c_str(), cases[i].residual,
                    i + 1 < cases.size() ? "," : "\n");
    }
    // The standard cases only: the estimator resolves few of the overlapping
    // case's modes, and the study would list each of the rest.
    const std::vector<CaseTruth> studied(
        cases.begin(), cases.begin() + std::ptrdiff_t(zomodalcases::standard_cases().size()));
    bound_study(studied, quick ? 4 : 20);
    speed_table(quick);
    return 0;
}
