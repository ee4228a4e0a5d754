// What a spectrogram picture of a 10 s file costs: the STFT alone, and the
// STFT with the drawing of the full-size page into each format.
#include <ZoPlot/ReportSheet.h>
#include <ZoUnits/Units.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
const double RATE = 48000;

// Ten seconds of decaying partials over faint noise, like a struck object.
std::vector<float> TenSeconds()
{
    std::vector<float> x(static_cast<size_t>(10 * RATE));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1e-3f);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = double(n) / RATE;
        double v = 0;
        for (int k = 1; k <= 8; ++k)
            v += std::exp(-t * k) * std::sin(2 * zounits::kPi * 220.0 * k * 1.01 * t) / k;
        x[n] = float(0.3 * v) + noise(random);
    }
    return x;
}

void BM_Stft10s(benchmark::State& io_rState)
{
    const std::vector<float> x = TenSeconds();
    for (auto _ : io_rState)
        benchmark::DoNotOptimize(zospectral::stft(x.data(), x.size(), RATE, {4096, 240}));
}
BENCHMARK(BM_Stft10s)->Unit(benchmark::kMillisecond);

// Arg: format (0 PNG, 1 SVG, 2 PDF).
void BM_SpectrogramPicture10s(benchmark::State& io_rState)
{
    const std::vector<float> x = TenSeconds();
    const zoplot::Format format = static_cast<zoplot::Format>(io_rState.range(0));
    for (auto _ : io_rState)
    {
        const zospectral::Spectrogram s = zospectral::stft(x.data(), x.size(), RATE, {4096, 240});
        const std::vector<zoplot::SpectrogramView> views = {{"ten.wav", &s, {}}};
        const zoplot::SpectrogramScales scales = zoplot::common_scales(views, 90);
        benchmark::DoNotOptimize(zoplot::render_picture(
            format, {1600, 1000}, zoplot::spectrogram_page({"Spectrogram", ""}, views, scales)));
    }
}
BENCHMARK(BM_SpectrogramPicture10s)
    ->ArgName("format")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
} // namespace
