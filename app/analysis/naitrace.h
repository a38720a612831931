#pragma once
// Text helpers of the NaI calculation: printf-style formatting into a
// string and the debug traces of the run.
#include <string>

namespace analysis {

std::string naiFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sends one formatted trace to the debug viewer.
void naiTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "%.Ne" as the traces show it: N significant digits, capital E, signed
// exponent of at least three digits.
std::string formatTraceExponent(double value, int digits);

} // namespace analysis
