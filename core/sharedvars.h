#pragma once
// The 64 shared variables (floats, strings, flags) in "IOdatamap", numbered
// 1..64. Setters ignore an index outside 1..64; getters then give 0, false or
// an empty text.
#include <string>
#include <string_view>

namespace core {

void setDllFloat(int index, double value); // raises MaxValue when exceeded
double dllFloat(int index);
void setDllFloatMaxValue(int index, double value); // may lower it
double dllFloatMaxValue(int index);
void setDllFloatPercentageAlarm(int index, double percent);
double dllFloatPercentageAlarm(int index);
void setDllFloatFormat(int index, std::string_view text); // cut to 255
std::string dllFloatFormat(int index);
void setDllString(int index, std::string_view text); // cut to 255
std::string dllString(int index);
void setDllStringFormat(int index, std::string_view text);
std::string dllStringFormat(int index);
void setDllBoolean(int index, bool value);
bool dllBoolean(int index);

} // namespace core
