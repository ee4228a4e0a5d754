// The synthetic cases as files, so that any analyzer (the command, or a
// script beside the project) can be run on them and scored against what the
// effect played.
//
//   zotambrel_analysis_cases write DIR         every case clean, at 60 and at 30 dB SNR:
//                                              DIR/CASE-SNR.wav and DIR/CASE-SNR.truth.json,
//                                              their names in order in DIR/index.txt
//   zotambrel_analysis_cases score TRUTH MODEL one JSON line: recall, precision, errors
//
// The truth holds the played modes and, with noise, each one's Cramér–Rao
// bound (relative standard deviation) for that noise over the whole decay.
// Scoring matches as the benchmark does (zomodalcases::score).
#include "BenchCases.h"
#include "Crlb.h"
#include "ZoModalCases.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace zoanalysisbench;
using nlohmann::json;

void write_wav(const std::string& path, const std::vector<float>& x)
{
    SF_INFO info{};
    info.samplerate = int(kSampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file || sf_writef_float(file, x.data(), sf_count_t(x.size())) != sf_count_t(x.size()))
    {
        throw std::runtime_error(path + ": " + sf_strerror(file));
    }
    sf_close(file);
}

json read_json(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
    {
        throw std::runtime_error(path + ": cannot be read");
    }
    return json::parse(in);
}

int write_cases(const std::string& dir)
{
    std::ofstream index(dir + "/index.txt");
    for (const zomodalcases::ModalCase& c : bench_cases())
    {
        const CaseTruth t = case_truth(c);
        if (!(t.residual <= kMaxResidual))
        {
            std::fprintf(stderr, "%s: the played modes rebuild the render only to %.1e\n",
                         c.name.c_str(), t.residual);
            return 1;
        }
        for (double snr : {zomodalcases::kClean, 60.0, 30.0})
        {
            const zomodalcases::Rendering r = zomodalcases::render_case(c, snr, 1);
            json modes = json::array();
            for (std::size_t i = 0; i < r.truth.size(); ++i)
            {
                const zomodalcases::PlayedMode& m = r.truth[i];
                modes.push_back({{"freq_hz", m.freq_hz},
                                 {"bw_hz", m.bw_hz},
                                 {"level_db", m.level_db},
                                 {"freq_crlb", t.unit_bounds[i].freq * r.noise_sd},
                                 {"bw_crlb", t.unit_bounds[i].bw * r.noise_sd}});
            }
            const std::string base = dir + "/" + c.name + "-" + snr_name(snr);
            write_wav(base + ".wav", r.samples);
            const json truth = {{"case", c.name},
                                {"snr", snr_name(snr)},
                                {"noise_sd", r.noise_sd},
                                {"modes", modes}};
            std::ofstream out(base + ".truth.json");
            out << truth.dump(1) << "\n";
            index << c.name << "-" << snr_name(snr) << "\n";
            if (!out || !index)
            {
                throw std::runtime_error(dir + ": the truth could not be written");
            }
        }
    }
    return 0;
}

// A quantile of |error| / bound over the matches, or null without noise.
json against_bound(const zomodalcases::Score& s, const json& truth, const char* bound, bool freq)
{
    if (truth.at("noise_sd").get<double>() <= 0 || s.matches.empty())
    {
        return nullptr;
    }
    std::vector<double> ratio;
    for (const zomodalcases::Match& m : s.matches)
    {
        const double error = freq ? m.freq_error : m.bw_error;
        ratio.push_back(std::abs(error) / truth.at("modes").at(m.truth).at(bound).get<double>());
    }
    return zomodalcases::percentile(ratio, 0.9);
}

int score_model(const std::string& truth_path, const std::string& model_path)
{
    const json truth = read_json(truth_path);
    std::vector<zomodalcases::PlayedMode> played;
    for (const json& m : truth.at("modes"))
    {
        zomodalcases::PlayedMode p;
        p.freq_hz = m.at("freq_hz");
        p.bw_hz = m.at("bw_hz");
        p.level_db = m.at("level_db");
        played.push_back(p);
    }
    json out = {{"case", truth.at("case")}, {"snr", truth.at("snr")}};
    std::vector<zospectral::Mode> found;
    try
    {
        const json model = read_json(model_path);
        for (const json& m : model.at("modes"))
        {
            zospectral::Mode mode;
            mode.freq_hz = m.at("freq_hz");
            mode.bw_hz = m.at("bw_hz");
            found.push_back(mode);
        }
    }
    catch (const std::exception& e)
    {
        out["error"] = std::string("no usable model: ") + e.what();
        std::printf("%s\n", out.dump().c_str());
        return 0;
    }
    const zomodalcases::Score s = zomodalcases::score(played, found);
    // Errors over no matches are no figure, not zero.
    const auto error = [&](double v) { return s.matches.empty() ? json(nullptr) : json(v); };
    out.update({{"modes", s.truth_in_range},
                {"found", s.found},
                {"recall", s.recall},
                // An analyzer that finds nothing is not precise.
                {"precision", s.found ? s.precision : 0.0},
                {"freq_median", error(s.freq_median)},
                {"freq_p90", error(s.freq_p90)},
                {"bw_median", error(s.bw_median)},
                {"bw_p90", error(s.bw_p90)},
                {"freq_crlb_p90", against_bound(s, truth, "freq_crlb", true)},
                {"bw_crlb_p90", against_bound(s, truth, "bw_crlb", false)}});
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        const std::string verb = argc > 1 ? argv[1] : "";
        if (verb == "write" && argc == 3)
        {
            return write_cases(argv[2]);
        }
        if (verb == "score" && argc == 4)
        {
            return score_model(argv[2], argv[3]);
        }
        std::fprintf(stderr, "usage: zotambrel_analysis_cases write DIR\n"
                             "       zotambrel_analysis_cases score TRUTH.json MODEL.json\n");
        return 2;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zotambrel_analysis_cases: %s\n", e.what());
        return 1;
    }
}
