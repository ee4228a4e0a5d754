/*
 * Lays out whole pages, a title strip above an area for plots. The page functions only return a
 * callable that holds copies of their arguments and paints later, on the context and size it is
 * given. On each call it derives the style from the size, draws the header and fills the rectangle
 * the header returns.
 */
#include <ZoPlot/ColorMap.h>
#include <ZoPlot/Page.h>
#include <ZoPlot/ReportSheet.h>

namespace zoplot
{
namespace
{
double header_height(const Style& style) { return 3.6 * style.font; }
} // namespace

// The given style sizes the text, but the returned rectangle rests on the style page_content
// derives from size, so pass that same unscaled style.
Rect draw_page_header(cairo_t* cr, const Size& size, const std::string& title,
                      const std::string& subtitle, const Style& style)
{
    const double f = style.font;
    cairo_save(cr);
    set_color(cr, colors::ink.r, colors::ink.g, colors::ink.b);
    const double width = size.width - 2.0 * f;
    draw_text(cr, 1.0 * f, 0.6 * f, fit_text(cr, title, 1.35 * f, true, width),
              {1.35 * f, Align::START, Align::START, true});
    if (!subtitle.empty())
        draw_text(cr, 1.0 * f, 2.3 * f, fit_text(cr, subtitle, 0.85 * f, false, width),
                  {0.85 * f, Align::START, Align::START});
    cairo_restore(cr);
    return page_content(size);
}

Rect page_content(const Size& size)
{
    const Style style = style_for(size.width, size.height);
    // With a font of 10 the header takes 36 and the gap 8, so content starts at 44.
    const double top = header_height(style) + 0.8 * style.font;
    return Rect{0, top, double(size.width), size.height - top}.inset(
        0.5 * style.font, 0, 0.5 * style.font, 0.3 * style.font);
}

DrawFn model_page(const Heading& heading, const ModelView& model)
{
    return [heading, model](cairo_t* cr, const Size& size)
    {
        const Style style = style_for(size.width, size.height);
        const Rect content = draw_page_header(cr, size, heading.title, heading.subtitle, style);
        draw_model(cr, content, model, style);
    };
}

DrawFn spectrogram_page(const Heading& heading, const std::vector<SpectrogramView>& views,
                        const SpectrogramScales& scales)
{
    return [heading, views, scales](cairo_t* cr, const Size& size)
    {
        const Style style = style_for(size.width, size.height);
        const Rect content = draw_page_header(cr, size, heading.title, heading.subtitle, style);
        draw_spectrograms(cr, content, views, scales, style);
    };
}

DrawFn report_page(const ReportView& report)
{
    return [report](cairo_t* cr, const Size& size)
    {
        // Three panels share the page, so each gets a smaller font.
        Style style = style_for(size.width, size.height);
        const Rect content =
            draw_page_header(cr, size, report.heading.title, report.heading.subtitle, style);
        // Scaled only now, so the header above keeps the full font that page_content assumes.
        style.font *= 0.85;
        const Rect left{content.x, content.y, content.w * 0.5, content.h};
        const Rect right{left.right(), content.y, content.w - left.w, content.h};
        const Rect model{right.x, right.y, right.w, right.h * 0.66};
        // Takes the height the model leaves, so the two fill the column: of 600, the model gets
        // 396 and this 204.
        const Rect decay{right.x, model.bottom(), right.w, right.h - model.h};
        draw_spectrograms(cr, left, {report.recording}, report.scales, style);
        draw_model(cr, model, report.model, style);
        draw_decay_chart(cr, decay.inset(0, 0.5 * style.font, 4.5 * style.font, 0), report.decay,
                         style);
    };
}
} // namespace zoplot
