// Accuracy and speed of the modal estimator on recordings rendered through
// the effect from known models: prints the tables of BENCHMARKS.md.
//
//   zotambrel_analysis_bench [--quick]
//
// Accuracy per case and SNR against the modes the effect plays; speed as
// the fastest of five analyses of 10 s files (run pinned to one core).
#include "ZoModalCases.h"
#include "ZoSpectral/Modal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

zospectral::ModalResult analyse(const std::vector<float>& x)
{
    zospectral::ModalSettings settings;
    settings.sample_rate = 48000;
    return zospectral::estimate_modes(x.data(), x.size(), settings);
}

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

std::string snr_name(double snr) { return std::isfinite(snr) ? std::to_string(int(snr)) : "clean"; }

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double snrs[] = {zomodalcases::kClean, 60, 30};

    std::printf("| case | modes | SNR dB | found | recall | precision | freq err median | freq "
                "err p90 | bw err median | bw err p90 | time ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const zomodalcases::ModalCase& c : zomodalcases::standard_cases())
    {
        for (double snr : snrs)
        {
            const zomodalcases::Rendering r = zomodalcases::render_case(c, snr, 1);
            const double t = seconds_of_best(r.samples, quick ? 1 : 3);
            const zomodalcases::Score s = zomodalcases::score(r.truth, analyse(r.samples).modes);
            std::printf("| %s (%.0f s) | %zu | %s | %zu | %.3f | %.3f | %.1e | %.1e | %.2f %% | "
                        "%.2f %% | %.0f |\n",
                        c.name.c_str(), c.seconds, r.truth.size(), snr_name(snr).c_str(), s.found,
                        s.recall, s.precision, s.freq_median, s.freq_p90, 100 * s.bw_median,
                        100 * s.bw_p90, 1000 * t);
        }
    }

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
    return 0;
}
