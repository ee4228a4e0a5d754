#include <ZoPlot/ColorMap.h>
#include <ZoPlot/SpectrogramPlot.h>
#include <ZoUnits/Units.h>

#include "Interpolate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace zoplot
{
namespace
{
// Bins that fall in one pixel row: the row takes their largest power, or,
// where a row is narrower than a bin (low frequencies), the dB value
// interpolated at its centre.
struct RowBins
{
    std::size_t first = 0, last = 0; // [first, last), may be empty
    double pos = 0;                  // fractional bin of the row's centre
    bool valid = false;              // false: above the file's half sample rate
};

std::vector<RowBins> row_bins(const zospectral::Spectrogram& s, const Scale& y, int rows,
                              double top)
{
    std::vector<RowBins> out(static_cast<std::size_t>(rows));
    const double bin_hz = s.bin_hz();
    for (int r = 0; r < rows; ++r)
    {
        // Row 0 is the top of the image, the highest frequency.
        const double f_hi = y.unmap(top + r), f_lo = y.unmap(top + r + 1);
        const double f_mid = y.unmap(top + r + 0.5);
        RowBins& rb = out[static_cast<std::size_t>(r)];
        const double pos = f_mid / bin_hz;
        if (s.bins < 2 || pos > static_cast<double>(s.bins - 1))
            continue;
        rb.valid = true;
        rb.pos = pos;
        rb.first = static_cast<std::size_t>(std::ceil(f_lo / bin_hz));
        rb.last = std::min(s.bins, static_cast<std::size_t>(std::ceil(f_hi / bin_hz)));
    }
    return out;
}

double to_db(float power)
{
    return power > 0 ? zounits::db_from_power(static_cast<double>(power))
                     : static_cast<double>(zospectral::kSpectrogramFloorDb);
}

// The colour map as packed pixels, fine enough that neighbouring entries
// differ by less than one step of 8-bit colour.
const std::size_t PALETTE_SIZE = 1024;
const std::uint32_t NO_DATA = 0xD8D8D8;

std::vector<std::uint32_t> colour_table()
{
    std::vector<std::uint32_t> table(PALETTE_SIZE);
    for (std::size_t i = 0; i < PALETTE_SIZE; ++i)
    {
        const Rgb c = viridis(static_cast<double>(i) / (PALETTE_SIZE - 1));
        table[i] = (static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16) |
                   (static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8) |
                   static_cast<std::uint32_t>(std::lround(c.b * 255));
    }
    return table;
}

std::uint32_t palette_at(const std::vector<std::uint32_t>& palette, double t)
{
    if (!(t > 0))
        return palette.front();
    if (t >= 1)
        return palette.back();
    return palette[static_cast<std::size_t>(std::lround(t * (PALETTE_SIZE - 1)))];
}

struct SurfaceDeleter
{
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Paints the spectrogram into the panel as an image of one texel per pixel.
void draw_image(cairo_t* cr, const Axes& axes, const zospectral::Spectrogram& s,
                const SpectrogramScales& scales)
{
    const int cols = std::max(1, static_cast<int>(std::lround(axes.area.w)));
    const int rows = std::max(1, static_cast<int>(std::lround(axes.area.h)));
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols, rows));
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    const std::vector<RowBins> bins = row_bins(s, axes.y, rows, axes.area.y);
    // Rows narrower than a bin interpolate the dB values of the bins around
    // them; only those bins are turned into dB, once per column.
    std::size_t interpolated = 0;
    for (const RowBins& rb : bins)
        if (rb.valid && rb.first >= rb.last)
            interpolated = std::max(interpolated, static_cast<std::size_t>(rb.pos) + 3);
    interpolated = std::min(interpolated, s.bins);
    std::vector<float> column(s.bins);
    std::vector<double> column_db(interpolated);
    auto db_at = [&column_db](std::size_t k) { return column_db[k]; };
    const std::vector<std::uint32_t> palette = colour_table();
    const double frames_per_second = s.sample_rate / static_cast<double>(s.hop);
    const double db_low = scales.db_top - scales.db_range;

    for (int c = 0; c < cols; ++c)
    {
        // Frames whose centres fall in the column, or the nearest one.
        const double t0 = axes.x.unmap(axes.area.x + c), t1 = axes.x.unmap(axes.area.x + c + 1);
        const double first = std::ceil(t0 * frames_per_second);
        const double last = std::ceil(t1 * frames_per_second);
        std::size_t f0 = static_cast<std::size_t>(std::max(0.0, first));
        std::size_t f1 = static_cast<std::size_t>(std::max(0.0, last));
        if (f1 <= f0)
        {
            f0 = static_cast<std::size_t>(
                std::max(0.0, std::round((t0 + t1) / 2 * frames_per_second)));
            f1 = f0 + 1;
        }
        const bool have = f0 < s.frames;
        f1 = std::min(f1, s.frames);
        if (have)
        {
            // The mean power of the frames: a column of two frames and one of
            // one then read alike, which the largest would not.
            std::copy_n(&s.power[f0 * s.bins], s.bins, column.begin());
            for (std::size_t f = f0 + 1; f < f1; ++f)
                for (std::size_t k = 0; k < s.bins; ++k)
                    column[k] += s.power[f * s.bins + k];
            const float scale = 1.0f / static_cast<float>(f1 - f0);
            for (float& p : column)
                p *= scale;
            for (std::size_t k = 0; k < interpolated; ++k)
                column_db[k] = to_db(column[k]);
        }
        for (int r = 0; r < rows; ++r)
        {
            const RowBins& rb = bins[static_cast<std::size_t>(r)];
            // Past the file's end or above half its rate there is nothing to
            // show, which must not read as silence.
            std::uint32_t pixel = NO_DATA;
            if (have && rb.valid)
            {
                double db;
                if (rb.first < rb.last)
                    db = to_db(*std::max_element(&column[rb.first], &column[rb.last]));
                else
                    db = cubic_at(db_at, interpolated, rb.pos);
                pixel = palette_at(palette, (db - db_low) / scales.db_range);
            }
            reinterpret_cast<std::uint32_t*>(data + r * stride)[c] = pixel;
        }
    }
    cairo_surface_mark_dirty(image.get());
    cairo_save(cr);
    clip_to(cr, axes.area);
    cairo_set_source_surface(cr, image.get(), axes.area.x, axes.area.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void draw_mode_lines(cairo_t* cr, const Axes& axes, const std::vector<double>& lines,
                     const Style& style)
{
    if (lines.empty())
        return;
    cairo_save(cr);
    clip_to(cr, axes.area);
    const double dash[] = {3 * style.line, 3 * style.line};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, std::max(1.0, std::round(style.line * 0.8)));
    // Many lines would hide the picture they mark: they fade as they grow
    // in number.
    const double alpha = std::clamp(0.65 * std::sqrt(30.0 / lines.size()), 0.3, 0.65);
    set_color(cr, colors::overlay.r, colors::overlay.g, colors::overlay.b, alpha);
    for (double hz : lines)
    {
        if (!(hz >= axes.y.lo() && hz <= axes.y.hi()))
            continue;
        // On a pixel row's centre, so a thin line stays crisp.
        const double y = std::floor(axes.y.map(hz)) + 0.5;
        cairo_move_to(cr, axes.area.x, y);
        cairo_line_to(cr, axes.area.right(), y);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_colour_bar(cairo_t* cr, const Rect& bar, const SpectrogramScales& scales,
                     const Style& style)
{
    fill_colour_bar(cr, bar, 1.0, 0.0, style);
    const double lo = scales.db_top - scales.db_range;
    const Axes axes{bar, Scale::linear(0, 1, bar.x, bar.right()),
                    Scale::linear(lo, scales.db_top, bar.bottom(), bar.y)};
    cairo_save(cr);
    set_color(cr, colors::ink.r, colors::ink.g, colors::ink.b);
    cairo_set_line_width(cr, style.line);
    const double f = style.font;
    for (const Tick& t : linear_ticks(lo, scales.db_top, 9, format_db))
    {
        const double y = axes.y.map(t.value);
        cairo_move_to(cr, bar.right(), y);
        cairo_line_to(cr, bar.right() + 0.35 * f, y);
        cairo_stroke(cr);
        draw_text(cr, bar.right() + 0.5 * f, y, t.label, {0.8 * f, Align::START, Align::MIDDLE});
    }
    draw_text(cr, bar.x, bar.y - 0.6 * f, "level", {0.8 * f, Align::START, Align::END});
    cairo_restore(cr);
}
} // namespace

SpectrogramScales common_scales(const std::vector<SpectrogramView>& views, double db_range)
{
    SpectrogramScales scales;
    scales.db_range = db_range;
    double f_hi = 0, t_hi = 0;
    float peak = 0;
    for (const SpectrogramView& v : views)
    {
        const zospectral::Spectrogram& s = *v.spectrogram;
        f_hi = std::max(f_hi, s.sample_rate / 2);
        // A file of one frame (shorter than a hop) spans half a hop, which
        // that frame fills; a span of its own would leave the panel empty.
        if (s.frames > 0)
            t_hi = std::max({t_hi, s.frame_time(s.frames - 1),
                             0.5 * static_cast<double>(s.hop) / s.sample_rate});
        for (float p : s.power)
            peak = std::max(peak, p);
    }
    scales.f_hi = f_hi > scales.f_lo ? f_hi : 24000;
    scales.t_hi = t_hi > 0 ? t_hi : 1;
    scales.db_top = peak > 0 ? 10 * std::ceil(to_db(peak) / 10) : 0;
    return scales;
}

SpectrogramLayout spectrogram_layout(const Rect& area, std::size_t count,
                                     const SpectrogramScales& scales, const Style& style)
{
    const double f = style.font;
    SpectrogramLayout layout;
    const Rect inner = area.inset(0, 0, 6.5 * f, 0);
    layout.colour_bar = {inner.right() + 1.2 * f, plot_area(inner, style).y, 1.2 * f,
                         plot_area(inner, style).h};
    const std::size_t n = std::max<std::size_t>(count, 1);
    const double w = inner.w / static_cast<double>(n);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Rect a =
            plot_area({inner.x + w * static_cast<double>(i), inner.y, w, inner.h}, style);
        layout.panels.push_back({a, Scale::linear(0, scales.t_hi, a.x, a.right()),
                                 Scale::log(scales.f_lo, scales.f_hi, a.bottom(), a.y)});
    }
    return layout;
}

void draw_spectrograms(cairo_t* cr, const Rect& area, const std::vector<SpectrogramView>& views,
                       const SpectrogramScales& scales, const Style& style)
{
    const SpectrogramLayout layout = spectrogram_layout(area, views.size(), scales, style);
    for (std::size_t i = 0; i < views.size(); ++i)
    {
        const Axes& axes = layout.panels[i];
        draw_image(cr, axes, *views[i].spectrogram, scales);
        draw_mode_lines(cr, axes, views[i].mode_lines_hz, style);
        const AxisLabels labels{linear_ticks(0, scales.t_hi, 6, format_seconds),
                                log_ticks(scales.f_lo, scales.f_hi, format_hz), "time",
                                "frequency"};
        draw_axes(cr, axes, labels, style);
        draw_panel_title(cr, axes.area, views[i].title, style);
    }
    draw_colour_bar(cr, layout.colour_bar, scales, style);
}
} // namespace zoplot
