// Axis scales (linear or logarithmic) from data values to device
// coordinates, their ticks, and the labels in Hz/kHz, seconds and dB.
#pragma once

#include <string>
#include <vector>

namespace zoplot
{
class Scale
{
public:
    // Maps lo..hi onto from..to (to may be below from, as for a y axis).
    // A log scale needs 0 < lo < hi.
    static Scale linear(double lo, double hi, double from, double to);
    static Scale log(double lo, double hi, double from, double to);

    double map(double value) const;
    double unmap(double coord) const;
    double lo() const { return m_lo; }
    double hi() const { return m_hi; }
    bool is_log() const { return m_log; }

private:
    Scale(double lo, double hi, double from, double to, bool log);
    double m_lo, m_hi, m_from, m_to;
    bool m_log;
    double m_a, m_b; // coord = m_a + m_b * t(value)
};

struct Tick
{
    double value;
    std::string label; // empty: a minor tick, drawn without a label
};

using Formatter = std::string (*)(double);

std::string format_hz(double hz);        // "20 Hz", "500 Hz", "1 kHz", "2.5 kHz"
std::string format_seconds(double s);    // "5 ms", "0.2 s", "1 s", "30 s"
std::string format_db(double db);        // "-60 dB"
std::string format_number(double value); // shortest of a few digits

// Decades with labels at 1, 2 and 5 times a power of ten (only at powers of
// ten when the range spans more than four decades) and unlabelled ticks at
// the other integers.
std::vector<Tick> log_ticks(double lo, double hi, Formatter format);
// Labelled ticks at a 1, 2 or 5 step giving about `count` ticks.
std::vector<Tick> linear_ticks(double lo, double hi, int count, Formatter format);
} // namespace zoplot
