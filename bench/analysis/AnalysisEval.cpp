// Scores a model fitted to a real recording, where no truth is known, by
// what the recording itself shows: whether its strongest spectral peaks have
// a mode, whether the modes sit on its peaks, and whether the model rings as
// long as the recording, band by band.
//
//   zotambrel_analysis_eval [--bands] NAME RECORDING MODEL RESPONSE [RESYNTHESIS]
//
// RESPONSE is the model's impulse response and RESYNTHESIS the exciter
// through the model, both rendered by zotambrel. Prints one Markdown row;
// --bands lists on standard error every band the T60 medians count, with
// the model's modes in it, to see which bands pull a median off, and the
// strongest peaks with the mode nearest to each.
#include <ZoHost/ZoModelFile.h>
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Fft.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const double PEAK_TOLERANCE = 0.004; // a mode "on" a peak: within 0.4 %
const std::size_t STRONGEST = 20;
const double PEAK_RANGE_DB = 60; // peaks a mode may sit on: this far below the strongest
const double BAND_RANGE_DB = 50; // bands compared: this far below the loudest

struct Sound
{
    double rate = 0;
    std::vector<float> mono;
};

bool Read(const std::string& path, Sound& out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
    {
        fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out.rate = info.samplerate;
    out.mono.assign(static_cast<std::size_t>(info.frames), 0.0f);
    for (std::size_t n = 0; n < out.mono.size(); ++n)
        for (int c = 0; c < info.channels; ++c)
            out.mono[n] +=
                frames[n * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)] /
                static_cast<float>(info.channels);
    return true;
}

// From 2 ms before the first sample within 20 dB of the peak.
std::vector<float> FromAttack(const std::vector<float>& x, double rate)
{
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    std::size_t start = 0;
    while (start < x.size() && std::abs(x[start]) < 0.1f * peak)
        ++start;
    start -= std::min(start, static_cast<std::size_t>(0.002 * rate));
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(start), x.end());
}

struct Peak
{
    double hz, power;
};

// Local maxima of the power spectrum that top every bin within 0.2 % and
// stand 6 dB above the lowest bins on both sides before a higher one: a
// ripple on a strong mode's skirt is no peak of its own.
std::vector<Peak> SpectralPeaks(const std::vector<float>& x, double rate)
{
    const std::size_t size = zospectral::good_fft_size(2 * x.size());
    std::vector<float> padded(size, 0.0f);
    std::copy(x.begin(), x.end(), padded.begin());
    std::vector<std::complex<float>> spectrum(size / 2 + 1);
    zospectral::RealFft(size).forward(padded.data(), spectrum.data());
    const double bin_hz = rate / static_cast<double>(size);
    std::vector<Peak> peaks;
    for (std::size_t k = 1; k + 1 < spectrum.size(); ++k)
    {
        const double hz = static_cast<double>(k) * bin_hz;
        if (hz < 20 || hz > 0.95 * rate / 2)
            continue;
        const std::size_t reach =
            std::max<std::size_t>(2, static_cast<std::size_t>(0.002 * hz / bin_hz));
        const float power = std::norm(spectrum[k]);
        bool top = true;
        for (std::size_t j = k > reach ? k - reach : 0;
             top && j <= std::min(k + reach, spectrum.size() - 1); ++j)
            top = j == k || std::norm(spectrum[j]) < power;
        const auto valley = [&](long step)
        {
            float low = power;
            for (long j = static_cast<long>(k) + step;
                 j > 0 && j < static_cast<long>(spectrum.size()) &&
                 std::norm(spectrum[static_cast<std::size_t>(j)]) <= power;
                 j += step)
                low = std::min(low, std::norm(spectrum[static_cast<std::size_t>(j)]));
            return low;
        };
        if (top && valley(-1) * 4 < power && valley(1) * 4 < power)
            peaks.push_back({hz, power});
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak& a, const Peak& b) { return a.power > b.power; });
    return peaks;
}

bool Near(double a, double b) { return std::abs(a - b) <= PEAK_TOLERANCE * b; }

void ListPeak(const Peak& peak, double strongest, const ZoHost::ModelFile& model)
{
    const ZoHost::ZoModeTriple* nearest = nullptr;
    for (const ZoHost::ZoModeTriple& mode : model.Model.Modes)
        if (!nearest || std::abs(mode.fFreq - peak.hz) < std::abs(nearest->fFreq - peak.hz))
            nearest = &mode;
    fprintf(stderr, "peak %9.2f Hz %6.1f dB", peak.hz, 10 * std::log10(peak.power / strongest));
    if (nearest)
        fprintf(stderr, "  nearest mode %9.2f Hz (%+.2f %%) %6.2f Hz wide %4.0f dB%s",
                nearest->fFreq, 100 * (nearest->fFreq / peak.hz - 1), nearest->fBW,
                nearest->LevelDb(), Near(nearest->fFreq, peak.hz) ? "" : "  (none within 0.4 %)");
    fprintf(stderr, "\n");
}

// The middle value; an infinite one is longer than every other.
double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// A signal's band decays over all of its own samples (as a, and as b):
// cut to the recording's length, a render that rings on past it would lose
// the bands where it rings longest, whose curves then do not fall far
// enough for a decay time, and the median would move to the others.
std::vector<zospectral::BandDecay> OwnDecays(const std::vector<float>& x, double rate)
{
    return zospectral::compare_band_decays(x.data(), x.size(), x.data(), x.size(), rate);
}

// The recording's band decays, with a render's decay times as b's.
std::vector<zospectral::BandDecay> WithRender(std::vector<zospectral::BandDecay> recording,
                                              const std::vector<zospectral::BandDecay>& render)
{
    for (std::size_t i = 0; i < recording.size() && i < render.size(); ++i)
        recording[i].t30_b = render[i].t30_a;
    return recording;
}

// Median decay time of a and of b over the bands that hold a mode and
// sound: T30, the 60 dB decay time fitted on the curve from -5 to -35 dB,
// which a second, slower slope deep in a real recording's curve (a held
// sample's release, a noise floor) does not pull. A band counts when the
// recording's decay time is measured there; where b's is not, b rings too
// long for its render (its curve does not fall 35 dB) and counts as
// infinitely long.
std::pair<double, double> MedianT60(const std::vector<zospectral::BandDecay>& bands,
                                    const ZoHost::ModelFile& model, bool list)
{
    double loudest = -INFINITY;
    for (const auto& band : bands)
        loudest = std::max(loudest, band.level_a_db);
    std::vector<double> a, b;
    for (const auto& band : bands)
    {
        const auto in_band = [&band](const ZoHost::ZoModeTriple& mode)
        { return std::abs(std::log10(mode.fFreq / band.centre_hz)) < 0.05; };
        const bool holds = std::any_of(model.Model.Modes.begin(), model.Model.Modes.end(), in_band);
        if (!holds || !(band.level_a_db > loudest - BAND_RANGE_DB))
            continue;
        const bool measured = std::isfinite(band.t30_a);
        if (measured)
        {
            a.push_back(band.t30_a);
            b.push_back(std::isfinite(band.t30_b) ? band.t30_b : INFINITY);
        }
        if (list)
        {
            fprintf(stderr, "%7.0f Hz %6.1f dB  T30 %6.3f s  model %6.3f s%s  modes (Hz/bw/dB):",
                    band.centre_hz, band.level_a_db - loudest, band.t30_a, band.t30_b,
                    measured ? "" : " (not counted)");
            for (const ZoHost::ZoModeTriple& mode : model.Model.Modes)
                if (in_band(mode))
                    fprintf(stderr, " %.1f/%.2f/%.0f", mode.fFreq, mode.fBW, mode.LevelDb());
            fprintf(stderr, "\n");
        }
    }
    return {Median(a), Median(b)};
}
} // namespace

int main(int argc, char** argv)
{
    const bool list = argc > 1 && std::string(argv[1]) == "--bands";
    if (list)
    {
        --argc;
        ++argv;
    }
    if (argc < 5)
    {
        fprintf(stderr, "usage: zotambrel_analysis_eval [--bands] NAME RECORDING MODEL RESPONSE "
                        "[RESYNTHESIS]\n");
        return 2;
    }
    Sound recording, response, resynthesis;
    ZoHost::ModelFile model;
    std::string error;
    if (!Read(argv[2], recording) || !Read(argv[4], response) ||
        (argc > 5 && !Read(argv[5], resynthesis)))
        return 1;
    if (!ZoHost::LoadModelFile(argv[3], model, error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double rate = recording.rate;
    const std::vector<float> x = FromAttack(recording.mono, rate);
    const std::vector<Peak> peaks = SpectralPeaks(x, rate);

    std::size_t with_mode = 0, strongest = std::min(STRONGEST, peaks.size());
    for (std::size_t i = 0; i < strongest; ++i)
    {
        with_mode += std::any_of(model.Model.Modes.begin(), model.Model.Modes.end(),
                                 [&](const ZoHost::ZoModeTriple& mode)
                                 { return Near(mode.fFreq, peaks[i].hz); });
        if (list)
            ListPeak(peaks[i], peaks[0].power, model);
    }
    std::size_t on_peak = 0;
    const double floor = peaks.empty() ? 0 : peaks[0].power * std::pow(10.0, -PEAK_RANGE_DB / 10);
    for (const ZoHost::ZoModeTriple& mode : model.Model.Modes)
        on_peak += std::any_of(peaks.begin(), peaks.end(),
                               [&](const Peak& peak)
                               { return peak.power >= floor && Near(mode.fFreq, peak.hz); });

    const std::vector<float> ir = FromAttack(response.mono, rate);
    const std::vector<zospectral::BandDecay> decays = OwnDecays(x, rate);
    const auto [t60_rec, t60_ir] = MedianT60(WithRender(decays, OwnDecays(ir, rate)), model, list);
    std::string resynthesised = "";
    if (argc > 5)
    {
        const std::vector<float> y = FromAttack(resynthesis.mono, rate);
        const auto [t60_a, t60_b] = MedianT60(WithRender(decays, OwnDecays(y, rate)), model, false);
        char text[64];
        snprintf(text, sizeof(text), " %.3f s (%+.1f %%) |", t60_b, 100 * (t60_b / t60_a - 1));
        resynthesised = text;
    }
    const std::size_t modes = model.Model.Modes.size();
    printf("| %s | %zu | %.0f %% | %.0f %% | %.3f s | %.3f s (%+.1f %%) |%s\n", argv[1], modes,
           strongest ? 100.0 * static_cast<double>(with_mode) / static_cast<double>(strongest)
                     : 0.0,
           modes ? 100.0 * static_cast<double>(on_peak) / static_cast<double>(modes) : 0.0, t60_rec,
           t60_ir, 100 * (t60_ir / t60_rec - 1), resynthesised.c_str());
    return 0;
}
