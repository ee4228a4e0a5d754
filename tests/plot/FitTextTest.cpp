// Lines cut to a width: the longest prefix of whole characters that fits
// with its ellipsis, also for a text far longer than any line.
#include <ZoPlot/Axes.h>
#include <ZoPlot/Canvas.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>

namespace
{
using namespace zoplot;

// Runs in_Check on a picture's drawing context, as the pages measure text.
void OnCanvas(const std::function<void(cairo_t*)>& in_Check)
{
    render_picture(Format::PNG, {100, 100}, [&](cairo_t* cr, const Size&) { in_Check(cr); });
}

TEST(FitText, KeepsTheLongestPrefixThatFits)
{
    OnCanvas(
        [](cairo_t* cr)
        {
            const double SIZE = 14, WIDTH = 300;
            const std::string ELLIPSIS = "\u2026";
            std::string Long; // a megabyte of description
            while (Long.size() < (1u << 20))
                Long += "Glocke \u00e9t\u00e9 \u9418 ";
            for (const std::string& rText :
                 {std::string("short"), std::string(200, 'W'),
                  std::string("\u9418\u9418\u9418") + std::string(100, 'i'), Long})
            {
                const std::string Fitted = fit_text(cr, rText, SIZE, true, WIDTH);
                if (text_width(cr, rText, SIZE, true) <= WIDTH)
                {
                    EXPECT_EQ(Fitted, rText);
                    continue;
                }
                ASSERT_GE(Fitted.size(), ELLIPSIS.size());
                const std::string Kept = Fitted.substr(0, Fitted.size() - ELLIPSIS.size());
                EXPECT_EQ(Fitted.substr(Kept.size()), ELLIPSIS);
                EXPECT_EQ(rText.compare(0, Kept.size(), Kept), 0);
                EXPECT_LE(text_width(cr, Fitted, SIZE, true), WIDTH);
                // One character more would not fit, and the cut splits none.
                size_t uNext = Kept.size() + 1;
                while (uNext < rText.size() &&
                       (static_cast<unsigned char>(rText[uNext]) & 0xC0) == 0x80)
                    ++uNext;
                EXPECT_GT(text_width(cr, rText.substr(0, uNext) + ELLIPSIS, SIZE, true), WIDTH);
                EXPECT_NE(static_cast<unsigned char>(rText[Kept.size()]) & 0xC0, 0x80u);
            }
            // Nothing fits: the ellipsis alone.
            EXPECT_EQ(fit_text(cr, "Wide", SIZE, true, 1.0), ELLIPSIS);
        });
}
} // namespace
