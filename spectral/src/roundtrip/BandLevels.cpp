// Band levels of the round trip against the recording's, from one
// transform of each (bands as a listener's measure counts them: the bins
// between a band's edges), and the recording reshaped by the difference.
#include <ZoSpectral/BandLevels.h>
#include <ZoSpectral/Decay.h>
#include <ZoSpectral/Fft.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace zospectral
{
namespace
{
// Past the end, so that the reshaping's spread does not wrap onto the start.
const double PAD_SECONDS = 0.1;

double band_energy(const std::vector<std::complex<float>>& spectrum, double bin_hz,
                   const Band& band)
{
    const std::size_t from = static_cast<std::size_t>(std::ceil(band.low_hz / bin_hz));
    const std::size_t to =
        std::min(spectrum.size(), static_cast<std::size_t>(std::ceil(band.high_hz / bin_hz)));
    double sum = 0;
    for (std::size_t k = from; k < to; ++k)
        sum += std::norm(std::complex<double>(spectrum[k]));
    return sum;
}
} // namespace

std::vector<float> level_target(const std::vector<float>& recorded,
                                const std::vector<float>& played, double sample_rate,
                                const LevelSettings& settings, std::vector<BandLevel>* gains)
{
    const std::size_t n = std::min(recorded.size(), played.size());
    if (n < 2 || !(sample_rate > 0))
        return {};
    const std::size_t size = good_fft_size(n + static_cast<std::size_t>(PAD_SECONDS * sample_rate));
    const RealFft fft(size);
    const double bin_hz = sample_rate / static_cast<double>(size);
    std::vector<float> buffer(size, 0.0f);
    std::vector<std::complex<float>> x(size / 2 + 1), y(size / 2 + 1);
    std::copy(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
    fft.forward(buffer.data(), x.data());
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::copy(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
    fft.forward(buffer.data(), y.data());

    std::vector<Band> bands;
    for (const Band& band : third_octave_bands(settings.fmin_hz, settings.fmax_hz))
        if (band.high_hz < settings.top_share * sample_rate)
            bands.push_back(band);
    std::vector<double> ex, ey;
    double loudest = 0;
    for (const Band& band : bands)
    {
        ex.push_back(band_energy(x, bin_hz, band));
        ey.push_back(band_energy(y, bin_hz, band));
        loudest = std::max(loudest, ex.back());
    }
    // The gain at each band's centre, 0 dB where the band is left alone.
    std::vector<double> centre_db(bands.size(), 0.0);
    bool moved = false;
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        if (!(ex[b] > 0) || ex[b] < loudest * zounits::power_from_db(-settings.range_db))
            continue;
        const double off = ey[b] > 0 ? zounits::db_from_power(ex[b] / ey[b]) : settings.max_db;
        if (!(std::fabs(off) > settings.threshold_db))
            continue;
        centre_db[b] = std::clamp(off, -settings.max_db, settings.max_db);
        moved = true;
        if (gains)
            gains->push_back({bands[b].centre_hz, centre_db[b]});
    }
    if (!moved)
        return {};
    // Linear in log frequency between centres, held beyond the outer ones
    // at 0 dB: the bands outside the range keep their level.
    std::vector<double> at(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b)
        at[b] = std::log2(bands[b].centre_hz);
    const double per_db = std::log(10.0) / 20.0;
    std::size_t above = 0;
    for (std::size_t k = 1; k < x.size(); ++k)
    {
        const double u = std::log2(static_cast<double>(k) * bin_hz);
        while (above < at.size() && at[above] <= u)
            ++above;
        double db = 0;
        if (above > 0 && above < at.size())
        {
            const double share = (u - at[above - 1]) / (at[above] - at[above - 1]);
            db = centre_db[above - 1] + share * (centre_db[above] - centre_db[above - 1]);
        }
        else if (above == 0)
            db = centre_db.front() * std::max(0.0, 1 + (u - at.front()) * 3);
        else
            db = centre_db.back() * std::max(0.0, 1 - (u - at.back()) * 3);
        if (db != 0)
            x[k] *= static_cast<float>(std::exp(db * per_db));
    }
    fft.inverse(x.data(), buffer.data());
    buffer.resize(n);
    return buffer;
}
} // namespace zospectral
