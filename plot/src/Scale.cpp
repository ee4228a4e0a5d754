/*
 * Maps data values to drawing coordinates and back, and builds the axis ticks with their label
 * text. A Scale reduces both its linear and its logarithmic form to one straight line, applied to
 * the value or to its base-10 logarithm. The tick builders take one of the formatters here as a
 * callback and return nothing for an empty or reversed range.
 */
#include <ZoPlot/Scale.h>

#include <cmath>
#include <cstdio>

namespace zoplot
{
Scale::Scale(double lo, double hi, double from, double to, bool log)
    : m_lo(lo), m_hi(hi), m_from(from), m_to(to), m_log(log)
{
    const double t_lo = log ? std::log10(lo) : lo;
    const double t_hi = log ? std::log10(hi) : hi;
    const double span = t_hi - t_lo;
    // A range of zero width gets slope 0, so every finite value maps to from instead of dividing
    // by zero. A log scale needs lo and hi above zero.
    m_b = span != 0.0 ? (to - from) / span : 0.0;
    m_a = from - m_b * t_lo;
}

Scale Scale::linear(double lo, double hi, double from, double to)
{
    return Scale(lo, hi, from, to, false);
}

Scale Scale::log(double lo, double hi, double from, double to)
{
    return Scale(lo, hi, from, to, true);
}

double Scale::map(double value) const
{
    const double t = m_log ? std::log10(value) : value;
    return m_a + m_b * t;
}

double Scale::unmap(double coord) const
{
    const double t = m_b != 0.0 ? (coord - m_a) / m_b : m_lo;
    return m_log ? std::pow(10.0, t) : t;
}

std::string format_number(double value)
{
    char text[32];
    if (std::fabs(value) < 1e-12)
        return "0";
    // Whole numbers of four digits and more in full: "1000 s", not "1e+03 s".
    if (std::fabs(value) >= 1000 && std::fabs(value) < 1e9)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string format_hz(double hz)
{
    if (std::fabs(hz) >= 1000.0)
        return format_number(hz / 1000.0) + " kHz";
    return format_number(hz) + " Hz";
}

std::string format_seconds(double s)
{
    // Zero is kept out of the milliseconds, so an axis starts at "0 s"; 0.05 reads "50 ms".
    if (std::fabs(s) < 0.1 && s != 0.0)
        return format_number(s * 1000.0) + " ms";
    return format_number(s) + " s";
}

std::string format_db(double db) { return format_number(db) + " dB"; }

std::vector<Tick> log_ticks(double lo, double hi, Formatter format)
{
    std::vector<Tick> ticks;
    if (!(lo > 0.0) || !(hi > lo))
        return ticks;
    const bool only_decades = std::log10(hi / lo) > 4.0;
    const int first = static_cast<int>(std::floor(std::log10(lo)));
    const int last = static_cast<int>(std::ceil(std::log10(hi)));
    const double eps = 1e-9;
    for (int e = first; e <= last; ++e)
    {
        const double decade = std::pow(10.0, e);
        for (int m = 1; m <= 9; ++m)
        {
            const double v = m * decade;
            // The tolerance is relative, as values span decades; it keeps end ticks that rounding
            // pushed just outside.
            if (v < lo * (1 - eps) || v > hi * (1 + eps))
                continue;
            // From 20 to 20000, three decades, 20, 50 and 100 get text while 30 and 40 stay bare
            // ticks.
            const bool labelled = only_decades ? m == 1 : (m == 1 || m == 2 || m == 5);
            ticks.push_back({v, labelled ? format(v) : std::string()});
        }
    }
    return ticks;
}

std::vector<Tick> linear_ticks(double lo, double hi, int count, Formatter format)
{
    std::vector<Tick> ticks;
    if (!(hi > lo) || count < 1)
        return ticks;
    const double raw = (hi - lo) / count;
    // For -80 to 0 with count 9, raw is 8.89 and magnitude 1; 1, 2 and 5 are too small, so the
    // step becomes 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
    {
        step = m * magnitude;
        if (step >= raw)
            break;
    }
    const double eps = step * 1e-9;
    // Multiplying a whole k avoids the error that repeated adding of step would build up.
    for (double k = std::ceil((lo - eps) / step); k * step <= hi + eps; k += 1.0)
        ticks.push_back({k * step, format(k * step)});
    return ticks;
}
} // namespace zoplot
