#pragma once
// What builtins.cpp (the table and most functions) and builtindates.cpp share.
#include <vector>

#include "script/vbscript/variant.h"

namespace vb {

class Interpreter;

namespace builtin {

using A = std::vector<Variant>;

inline bool given(const A &a, size_t i) { return i < a.size() && !a[i].isMissing(); }

inline String str(const Variant &v) { return toString(primitive(v)); }
inline int32_t lng(const Variant &v) { return toLong(primitive(v)); }

// The seconds of the day of a date-time, with its milliseconds.
double secondsOfDay(double now);

Variant fnYear(Interpreter &in, A &a);
Variant fnMonth(Interpreter &in, A &a);
Variant fnDay(Interpreter &in, A &a);
Variant fnHour(Interpreter &in, A &a);
Variant fnMinute(Interpreter &in, A &a);
Variant fnSecond(Interpreter &in, A &a);
Variant fnWeekday(Interpreter &in, A &a);
Variant fnNow(Interpreter &in, A &a);
Variant fnDate(Interpreter &in, A &a);
Variant fnTime(Interpreter &in, A &a);
Variant fnTimer(Interpreter &in, A &a);
Variant fnDateSerial(Interpreter &in, A &a);
Variant fnTimeSerial(Interpreter &in, A &a);
Variant fnDateValue(Interpreter &in, A &a);
Variant fnTimeValue(Interpreter &in, A &a);
Variant fnDateAdd(Interpreter &in, A &a);
Variant fnDateDiff(Interpreter &in, A &a);
Variant fnDatePart(Interpreter &in, A &a);
Variant fnMonthName(Interpreter &in, A &a);
Variant fnWeekdayName(Interpreter &in, A &a);
Variant fnFormatDateTime(Interpreter &in, A &a);

} // namespace builtin

} // namespace vb
