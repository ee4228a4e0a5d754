// The physical constants and unit conversions that the libraries and tools
// share, in double precision. The plug-in keeps its own single-precision
// constants: it depends on nothing but the standard library.
#pragma once

#include <cmath>

namespace zounits
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.30258509299404568402;
// ln(1000): the natural-log fall of an amplitude by 60 dB.
constexpr double kLn1000 = 6.90775527898213705205;

// A mode of -3 dB bandwidth bw Hz decays as exp(-pi bw t): its level falls
// by 20 pi / ln 10 (about 27.29) dB per second for each Hz.
constexpr double kDbPerSecondPerHz = 20.0 * kPi / kLn10;

// Time for a mode of -3 dB bandwidth bw to fall by 60 dB, and back.
constexpr double t60_from_bandwidth(double bw_hz) { return kLn1000 / (kPi * bw_hz); }
constexpr double bandwidth_from_t60(double t60_s) { return kLn1000 / (kPi * t60_s); }

// Amplitude (20 log10) and power (10 log10) levels.
inline double gain_from_db(double db) { return std::pow(10.0, db / 20.0); }
inline double db_from_gain(double gain) { return 20.0 * std::log10(gain); }
inline double power_from_db(double db) { return std::pow(10.0, db / 10.0); }
inline double db_from_power(double power) { return 10.0 * std::log10(power); }
} // namespace zounits
