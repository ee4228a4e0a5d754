/*
 * Draws a model's modes as points of frequency against decay time, with the response of an impulse
 * below when there is one. response_from_impulse turns samples into decibels per bin, and
 * response_columns reduces those bins to one value per column. model_layout fixes the areas and
 * scales, using a coarse run of the same reduction to find the response's top, and draw_model
 * paints into that layout. Both panels share their frequency range and side margins, so a mode
 * stands directly above its peak.
 */
#include <ZoPlot/ColorMap.h>
#include <ZoPlot/ModelPlot.h>

#include "Interpolate.h"

#include <ZoSpectral/Fft.h>
#include <ZoSpectral/Modal.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace zoplot
{
namespace
{
// The left end of both frequency axes. Since they are logarithmic and end at half the sample rate,
// that rate must be above 40 Hz.
const double MIN_FREQ_HZ = 20.0;
const double LEVEL_RANGE_DB = 60.0;    // point sizes span this much below the loudest
const double RESPONSE_RANGE_DB = 80.0; // shown below the response's top

// Levels are worth showing only when they differ; if all equal the first, draw_modes uses one
// point size. front() is reached only inside the loop, so an empty list is fine.
bool has_levels(const std::vector<ModePoint>& modes)
{
    for (const ModePoint& m : modes)
        if (std::isfinite(m.level_db) && m.level_db != modes.front().level_db)
            return true;
    return false;
}

// Decades around the finite decay times, with room for the points.
void t60_range(const std::vector<ModePoint>& modes, double& lo, double& hi)
{
    lo = std::numeric_limits<double>::infinity();
    hi = 0;
    for (const ModePoint& m : modes)
    {
        const double t = zounits::t60_from_bandwidth(m.bw_hz);
        if (std::isfinite(t) && t > 0)
        {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    if (!(hi > 0))
    {
        lo = 0.01;
        hi = 10;
        return;
    }
    // The factor 1.3 pushes times close to a power of ten into the next decade: 0.9 s gives an
    // upper end of 10 s, while 0.7 s leaves it at 1 s. It also keeps lo below hi when all times
    // are equal.
    lo = std::pow(10.0, std::floor(std::log10(lo / 1.3)));
    hi = std::pow(10.0, std::ceil(std::log10(hi * 1.3)));
}

// Despite its name, tens holds the last two digits, so that 11 to 13 and 111 to 113 take "th"
// while 21 gives "21st".
std::string ordinal(std::size_t n)
{
    const std::size_t tens = n % 100, ones = n % 10;
    const char* suffix = "th";
    if (tens < 11 || tens > 13)
        suffix = ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

void draw_order_bar(cairo_t* cr, const Rect& bar, std::size_t count, const Style& style)
{
    // The span 0 to 0.9 must match the 0.9 * order in draw_modes, or the bar would show other
    // colours than the points.
    fill_colour_bar(cr, bar, 0.0, 0.9, style);
    set_color(cr, colors::ink.r, colors::ink.g, colors::ink.b);
    const double f = style.font;
    draw_text(cr, bar.right() + 0.3 * f, bar.y, "1st", {0.8 * f, Align::START, Align::START});
    draw_text(cr, bar.right() + 0.3 * f, bar.bottom(), ordinal(count),
              {0.8 * f, Align::START, Align::END});
    draw_text(cr, bar.x - 0.4 * f, bar.y + bar.h / 2, "list order",
              {0.8 * f, Align::MIDDLE, Align::END, false, -zounits::kPi / 2});
}

void draw_modes(cairo_t* cr, const Axes& axes, const ModelView& view, const Style& style)
{
    const double f = style.font;
    AxisLabels labels{log_ticks(axes.x.lo(), axes.x.hi(), format_hz),
                      log_ticks(axes.y.lo(), axes.y.hi(), format_seconds), "frequency",
                      "decay time T60"};
    draw_grid(cr, axes, labels, style);

    // Without differing levels every point keeps the plain radius, and the title doesn't mention
    // point area.
    const bool sized = has_levels(view.modes);
    double top = -std::numeric_limits<double>::infinity();
    for (const ModePoint& m : view.modes)
        if (std::isfinite(m.level_db))
            top = std::max(top, m.level_db);
    std::size_t played = 0, endless = 0, outside = 0;
    // Points shrink as they grow in number, so a large model stays legible.
    const double crowd =
        std::clamp(std::sqrt(60.0 / std::max<double>(view.modes.size(), 1.0)), 0.4, 1.0);
    cairo_save(cr);
    // The clip reaches one font size beyond the frame so that points on an edge show whole; the
    // largest radius is 0.95 font sizes.
    clip_to(cr, axes.area.inset(-f, -f, -f, -f));
    // Last first, so the most important modes lie on top.
    for (std::size_t k = view.modes.size(); k-- > 0;)
    {
        const ModePoint& m = view.modes[k];
        // Counted before the frequency test, as endless is, so the title's numbers cover modes off
        // the axis too, and one mode can count as both endless and outside.
        played += m.played ? 1 : 0;
        double t = zounits::t60_from_bandwidth(m.bw_hz);
        // A mode that never decays sits on the top edge.
        if (!(t > 0) || !std::isfinite(t))
        {
            t = axes.y.hi();
            ++endless;
        }
        t = std::clamp(t, axes.y.lo(), axes.y.hi());
        // Written as a negation so that a NaN frequency also counts as outside and never reaches
        // the scale.
        if (!(m.freq_hz >= axes.x.lo() && m.freq_hz <= axes.x.hi()))
        {
            ++outside;
            continue;
        }
        double radius = 0.45 * f * crowd;
        if (sized && std::isfinite(m.level_db))
        {
            const double rel =
                std::clamp((m.level_db - top + LEVEL_RANGE_DB) / LEVEL_RANGE_DB, 0.0, 1.0);
            // The area grows with the level in dB.
            radius = (0.2 + 0.75 * std::sqrt(rel)) * f * crowd;
        }
        const double x = axes.x.map(m.freq_hz), y = axes.y.map(t);
        // An arc is joined by a line to any current point, so each point starts from an empty
        // path.
        cairo_new_path(cr);
        cairo_arc(cr, x, y, radius, 0, 2 * zounits::kPi);
        // Position in the list as 0 to 1, first to last; a single mode takes 0, which avoids
        // dividing by zero.
        const double order = view.modes.size() > 1 ? double(k) / (view.modes.size() - 1) : 0.0;
        const Rgb c = m.played ? viridis(0.9 * order) : colors::faded;
        set_color(cr, c.r, c.g, c.b, m.played ? 0.85 : 0.3);
        cairo_fill_preserve(cr);
        set_color(cr, c.r * 0.6, c.g * 0.6, c.b * 0.6, m.played ? 1.0 : 0.45);
        cairo_set_line_width(cr, style.line * 0.75);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    draw_axes(cr, axes, labels, style);

    std::string title = std::to_string(view.modes.size()) + " modes";
    if (played != view.modes.size())
        title += ", " + std::to_string(played) +
                 " played (faded: beyond the mode percentage or left out)";
    if (outside > 0)
        title += ", " + std::to_string(outside) + " outside the frequency axis";
    if (endless > 0)
        title += ", " + std::to_string(endless) + " never decaying (top edge)";
    if (sized)
        title += "; point area by level";
    draw_panel_title(cr, axes.area, title, style);
    if (!view.modes.empty())
    {
        const Rect bar{axes.area.right() + 2.2 * f, axes.area.y, 0.9 * f, axes.area.h};
        draw_order_bar(cr, bar, view.modes.size(), style);
    }
}

void draw_response(cairo_t* cr, const Axes& axes, const ModelView& view, const Style& style)
{
    // One column per device unit of width, so narrow peaks are kept at the picture's own
    // resolution.
    const int columns = std::max(1, static_cast<int>(std::lround(axes.area.w)));
    const std::vector<double> values = response_columns(view.response, axes.x, columns);
    AxisLabels labels{log_ticks(axes.x.lo(), axes.x.hi(), format_hz),
                      linear_ticks(axes.y.lo(), axes.y.hi(), 8, format_db), "frequency",
                      "magnitude"};
    draw_grid(cr, axes, labels, style);
    cairo_save(cr);
    clip_to(cr, axes.area);
    set_color(cr, colors::response.r, colors::response.g, colors::response.b);
    cairo_set_line_width(cr, style.line * 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    LineTracer line(cr);
    for (int i = 0; i < columns; ++i)
    {
        const double v = values[static_cast<std::size_t>(i)];
        // A value far below the axis is held 10 dB under its lower end. The curve then runs out
        // through the bottom and is clipped there, without extreme coordinates and without a break
        // in the line.
        if (std::isfinite(v))
            line.point(axes.area.x + i + 0.5, axes.y.map(std::max(v, axes.y.lo() - 10)));
        else
            line.gap();
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    draw_axes(cr, axes, labels, style);
    draw_panel_title(cr, axes.area, view.response_title, style);
}
} // namespace

// The length starts at min_size and doubles until the n samples fit: 100000 samples with the
// default take 131072. An even min_size keeps the length even, which the size / 2 + 1 bins from
// zero to half the sample rate rely on.
Response response_from_impulse(const float* ir, std::size_t n, double sample_rate,
                               std::size_t min_size)
{
    std::size_t size = std::max<std::size_t>(min_size, 2);
    while (size < n)
        size *= 2;
    std::vector<float> padded(size, 0.0f);
    std::copy(ir, ir + n, padded.begin());
    std::vector<std::complex<float>> spectrum(size / 2 + 1);
    zospectral::RealFft fft(size);
    fft.forward(padded.data(), spectrum.data());
    Response r;
    r.bin_hz = sample_rate / static_cast<double>(size);
    r.db.resize(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        r.db[k] = static_cast<float>(10.0 * std::log10(std::max(std::norm(spectrum[k]), 1e-30f)));
    return r;
}

// Columns are equal steps in the scale's own coordinates, so the target range can be pixels or
// just 0 to 1. Columns past the last bin stay NaN, which draw_response shows as a gap. Fewer than
// two bins leave every column NaN, as cubic_at needs two.
std::vector<double> response_columns(const Response& response, const Scale& x, int columns)
{
    std::vector<double> out(static_cast<std::size_t>(std::max(columns, 0)),
                            std::numeric_limits<double>::quiet_NaN());
    const std::size_t bins = response.db.size();
    if (bins < 2 || !(response.bin_hz > 0))
        return out;
    const double x0 = x.map(x.lo()), step = (x.map(x.hi()) - x0) / columns;
    auto bin_db = [&response](std::size_t k) { return static_cast<double>(response.db[k]); };
    auto value_at = [&](double hz) { return cubic_at(bin_db, bins, hz / response.bin_hz); };
    for (int i = 0; i < columns; ++i)
    {
        const double f_lo = x.unmap(x0 + step * i), f_hi = x.unmap(x0 + step * (i + 1));
        const double f_mid = x.unmap(x0 + step * (i + 0.5));
        // Frequency rises with i, so every later column would lie past the last bin as well.
        if (f_mid / response.bin_hz > static_cast<double>(bins - 1))
            break;
        // The interpolated middle covers columns that hold no bin. With bins 0.73 Hz apart and
        // 1400 columns from 20 Hz to 24 kHz, a column spans about 0.1 Hz at the left end but some
        // 69 bins at 10 kHz.
        double best = value_at(f_mid);
        const std::size_t k_lo = static_cast<std::size_t>(std::ceil(f_lo / response.bin_hz));
        // The upper end is exclusive, so a bin exactly on a border belongs to the next column
        // only.
        for (std::size_t k = k_lo; k < bins && static_cast<double>(k) * response.bin_hz < f_hi; ++k)
            best = std::max(best, static_cast<double>(response.db[k]));
        out[static_cast<std::size_t>(i)] = best;
    }
    return out;
}

// Pure calculation without drawing, so the same arguments give the areas and scales that
// draw_model uses.
ModelLayout model_layout(const Rect& area, const ModelView& view, const Style& style)
{
    const double f = style.font;
    const Rect inner = area.inset(0, 0, 4.5 * f, 0); // room for the order bar
    const bool response = !view.response.db.empty();
    const double split = response ? 0.55 : 1.0;
    const Rect top{inner.x, inner.y, inner.w, inner.h * split};
    const Rect bottom{inner.x, inner.y + top.h, inner.w, inner.h - top.h};
    double t_lo, t_hi;
    t60_range(view.modes, t_lo, t_hi);
    const double f_hi = view.sample_rate / 2;
    // These scales are placeholders onto 0 to 1, because the real ones need the plot area computed
    // here. Without a response the second panel keeps its empty area.
    ModelLayout layout{
        {plot_area(top, style), Scale::log(MIN_FREQ_HZ, f_hi, 0, 1), Scale::log(t_lo, t_hi, 0, 1)},
        {Rect{}, Scale::log(MIN_FREQ_HZ, f_hi, 0, 1), Scale::linear(0, 1, 0, 1)}};
    const Rect& a = layout.modes.area;
    layout.modes.x = Scale::log(MIN_FREQ_HZ, f_hi, a.x, a.right());
    layout.modes.y = Scale::log(t_lo, t_hi, a.bottom(), a.y);
    if (response)
    {
        double peak = -std::numeric_limits<double>::infinity();
        const std::vector<double> cols =
            response_columns(view.response, Scale::log(MIN_FREQ_HZ, f_hi, 0, 1), 512);
        for (double v : cols)
            if (std::isfinite(v))
                peak = std::max(peak, v);
        // Rounds up to the next 10 dB with at least 0.5 dB of room above the peak: -3 dB gives a
        // top of 0, and 9.8 dB gives 20 rather than 10. The axis then runs 80 dB down from there.
        const double y_hi = std::isfinite(peak) ? 10 * std::ceil(peak / 10 + 0.05) : 0;
        const Rect b = plot_area(bottom, style);
        layout.response = {b, Scale::log(MIN_FREQ_HZ, f_hi, b.x, b.right()),
                           Scale::linear(y_hi - RESPONSE_RANGE_DB, y_hi, b.bottom(), b.y)};
    }
    return layout;
}

void draw_model(cairo_t* cr, const Rect& area, const ModelView& view, const Style& style)
{
    const ModelLayout layout = model_layout(area, view, style);
    draw_modes(cr, layout.modes, view, style);
    // Uses the same test as model_layout; without a response its panel has no area to draw in.
    if (!view.response.db.empty())
        draw_response(cr, layout.response, view, style);
}
} // namespace zoplot
