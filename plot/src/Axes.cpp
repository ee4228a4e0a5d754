/*
 * Draws the parts the charts share with cairo: text, grid, axes, colour bar, broken lines and
 * panel titles, all sized from the one font size in Style. A chart takes its area from plot_area,
 * draws the grid, then its data, then draw_axes, so the frame lies over the ends of the data.
 * Measuring and drawing select the same font, so a width from text_width holds for draw_text. Text
 * is painted in whatever colour is current on the context.
 */
#include <ZoPlot/Axes.h>
#include <ZoPlot/ColorMap.h>
#include <ZoUnits/Units.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zoplot
{
namespace
{
const char* const FONT = "DejaVu Sans";

// The font stays selected afterwards, so measuring text changes the context too. Whatever measures
// or draws text calls this first and relies on no font left over.
void select_font(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void ink(cairo_t* cr) { set_color(cr, colors::ink.r, colors::ink.g, colors::ink.b); }

// Takes a and b in either order and allows half a unit beyond them, so a grid line that rounding
// moved off the edge still counts: an edge at 100 puts its line at 100.5, which passes. NaN fails
// both comparisons and is outside.
bool inside(double v, double a, double b)
{
    const double lo = std::min(a, b), hi = std::max(a, b);
    return v >= lo - 0.5 && v <= hi + 0.5;
}
} // namespace

// The font is a sixtieth of the shorter side: 1600 by 1000 gives 16.7 and a line of 1.04. Below
// 540 the font stays at 9, and up to 960 the line stays at 1.
Style style_for(double width, double height)
{
    Style s;
    s.font = std::max(9.0, std::min(width, height) / 60.0);
    s.line = std::max(1.0, s.font / 16.0);
    return s;
}

void set_color(cairo_t* cr, double r, double g, double b, double alpha)
{
    cairo_set_source_rgba(cr, r, g, b, alpha);
}

// The first point only moves the pen and later ones extend the line. Nothing is visible until the
// caller strokes the path, so no other path may be started or stroked in between.
void LineTracer::point(double x, double y)
{
    if (m_drawing)
        cairo_line_to(m_cr, x, y);
    else
        cairo_move_to(m_cr, x, y);
    m_drawing = true;
}

void fill_colour_bar(cairo_t* cr, const Rect& bar, double t_top, double t_bottom,
                     const Style& style)
{
    const int steps = std::max(2, static_cast<int>(bar.h));
    cairo_save(cr);
    for (int i = 0; i < steps; ++i)
    {
        // Each strip takes the colour at its middle, running from t_top at the upper edge to
        // t_bottom at the lower.
        const Rgb c = viridis(t_top + (t_bottom - t_top) * (i + 0.5) / steps);
        set_color(cr, c.r, c.g, c.b);
        // The extra half unit makes neighbouring strips overlap, so no pale seams show where their
        // edges fall between pixels.
        cairo_rectangle(cr, bar.x, bar.y + bar.h * i / steps, bar.w, bar.h / steps + 0.5);
        cairo_fill(cr);
    }
    ink(cr);
    cairo_set_line_width(cr, style.line);
    cairo_rectangle(cr, bar.x, bar.y, bar.w, bar.h);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Cairo can only narrow a clip, so callers wrap this in cairo_save and cairo_restore to get the
// full page back.
void clip_to(cairo_t* cr, const Rect& area)
{
    cairo_rectangle(cr, area.x, area.y, area.w, area.h);
    cairo_clip(cr);
}

// Returns the advance, not the inked width, so spaces at the ends count as well.
double text_width(cairo_t* cr, const std::string& text, double size, bool bold)
{
    select_font(cr, size, bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    return ext.x_advance;
}

// Returns the text unchanged when it fits, else its longest fitting prefix with an ellipsis. When
// not even one character fits, the result is the ellipsis alone, whatever its width.
std::string fit_text(cairo_t* cr, const std::string& text, double size, bool bold, double max_width)
{
    if (text_width(cr, text, size, bold) <= max_width)
        return text;
    const std::string ellipsis = "\u2026";
    // Cut only between UTF-8 characters: before a byte that continues none.
    std::vector<size_t> cuts; // cuts[k]: bytes in the first k characters
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            cuts.push_back(i);
    const auto fits = [&](size_t chars)
    { return text_width(cr, text.substr(0, cuts[chars]) + ellipsis, size, bold) <= max_width; };
    // The longest prefix that fits, found by doubling and then halving, so
    // the cost follows the width of the line, not the length of the text.
    size_t good = 0, bad = 1;
    // Here good fits or is 0, and bad is too long or the whole text, which is already known not to
    // fit. With ten characters of which six fit, bad goes 1, 2, 4, 8 and fails at 8; halving then
    // tries 6 and 7 and keeps 6.
    while (bad < cuts.size() - 1 && fits(bad))
    {
        good = bad;
        bad = std::min(2 * bad, cuts.size() - 1);
    }
    while (bad - good > 1)
    {
        const size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return text.substr(0, cuts[good]) + ellipsis;
}

// The anchor (x, y) is the start, middle or end of the text across, and its top, middle or
// baseline in height; Align::END leaves the baseline on y.
void draw_text(cairo_t* cr, double x, double y, const std::string& text, const TextStyle& ts)
{
    select_font(cr, ts.size, ts.bold);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    double dx = 0, dy = 0;
    if (ts.h == Align::MIDDLE)
        dx = -ext.x_advance / 2;
    else if (ts.h == Align::END)
        dx = -ext.x_advance;
    // Vertical placement by the font's ascent, not the glyphs', so labels of
    // one row line up whatever their letters.
    if (ts.v == Align::START)
        dy = font.ascent;
    else if (ts.v == Align::MIDDLE)
        dy = font.ascent / 2 - font.descent / 4;
    // Translating before rotating makes the anchor the pivot, and dx and dy then apply along the
    // turned text, so alignment works the same at any angle.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, ts.angle);
    cairo_move_to(cr, dx, dy);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// The margins hold what draw_axes and draw_panel_title put outside the frame: the y title starts
// 5.0 font sizes to the left and the x title's baseline lies 2.9 below. Moving those texts outward
// means widening these margins.
Rect plot_area(const Rect& panel, const Style& style)
{
    const double f = style.font;
    return panel.inset(5.8 * f, 2.2 * f, 1.2 * f, 3.4 * f);
}

void draw_grid(cairo_t* cr, const Axes& axes, const AxisLabels& labels, const Style& style)
{
    const Rect& a = axes.area;
    cairo_save(cr);
    set_color(cr, colors::grid.r, colors::grid.g, colors::grid.b);
    for (const Tick& t : labels.x_ticks)
    {
        // Half a unit past a whole number is the middle of a pixel, so a line one unit wide fills
        // one row or column instead of blurring over two.
        const double x = std::round(axes.x.map(t.value)) + 0.5;
        if (!inside(x, a.x, a.right()))
            continue;
        cairo_set_line_width(cr, t.label.empty() ? style.line * 0.5 : style.line);
        cairo_move_to(cr, x, a.y);
        cairo_line_to(cr, x, a.bottom());
        cairo_stroke(cr);
    }
    for (const Tick& t : labels.y_ticks)
    {
        const double y = std::round(axes.y.map(t.value)) + 0.5;
        if (!inside(y, a.y, a.bottom()))
            continue;
        cairo_set_line_width(cr, t.label.empty() ? style.line * 0.5 : style.line);
        cairo_move_to(cr, a.x, y);
        cairo_line_to(cr, a.right(), y);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void draw_axes(cairo_t* cr, const Axes& axes, const AxisLabels& labels, const Style& style)
{
    const Rect& a = axes.area;
    const double f = style.font;
    const double major = 0.45 * f, minor = 0.25 * f;
    cairo_save(cr);
    ink(cr);
    cairo_set_line_width(cr, style.line);
    cairo_rectangle(cr, a.x, a.y, a.w, a.h);
    cairo_stroke(cr);

    const TextStyle tick_text{0.8 * f, Align::MIDDLE, Align::START};
    for (const Tick& t : labels.x_ticks)
    {
        const double x = axes.x.map(t.value);
        if (!inside(x, a.x, a.right()))
            continue;
        cairo_move_to(cr, x, a.bottom());
        cairo_line_to(cr, x, a.bottom() + (t.label.empty() ? minor : major));
        cairo_stroke(cr);
        if (!t.label.empty())
            draw_text(cr, x, a.bottom() + major + 0.15 * f, t.label, tick_text);
    }
    const TextStyle ytick_text{0.8 * f, Align::END, Align::MIDDLE};
    for (const Tick& t : labels.y_ticks)
    {
        const double y = axes.y.map(t.value);
        if (!inside(y, a.y, a.bottom()))
            continue;
        cairo_move_to(cr, a.x, y);
        cairo_line_to(cr, a.x - (t.label.empty() ? minor : major), y);
        cairo_stroke(cr);
        if (!t.label.empty())
            draw_text(cr, a.x - major - 0.25 * f, y, t.label, ytick_text);
    }
    if (!labels.x_title.empty())
        draw_text(cr, a.x + a.w / 2, a.bottom() + 2.9 * f, labels.x_title,
                  {0.9 * f, Align::MIDDLE, Align::END});
    // Turned to read upwards, the title has its top at this x and grows towards the axis.
    if (!labels.y_title.empty())
        draw_text(cr, a.x - 5.0 * f, a.y + a.h / 2, labels.y_title,
                  {0.9 * f, Align::MIDDLE, Align::START, false, -zounits::kPi / 2});
    cairo_restore(cr);
}

void draw_panel_title(cairo_t* cr, const Rect& area, const std::string& title, const Style& style)
{
    cairo_save(cr);
    ink(cr);
    // Cut to the panel's width, so that a long file name runs neither into
    // the next panel nor off the page.
    draw_text(cr, area.x, area.y - 0.6 * style.font,
              fit_text(cr, title, 1.0 * style.font, true, area.w),
              {1.0 * style.font, Align::START, Align::END, true});
    cairo_restore(cr);
}
} // namespace zoplot
