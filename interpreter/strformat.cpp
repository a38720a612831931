// The one-conversion formatter of Sprintf.
#include "interpreter/strformat.h"

#include <cstdint>

#include "base/numtext.h"

namespace kordel {

FormatOutcome formatOneValue(std::string_view format, std::string_view value, std::string &text)
{
    // Finds the one conversion and rewrites it into the form our formatter
    // takes (lower-case letter, no length modifier).
    std::string normal;
    char conversion = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            normal += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            normal += "%%";
            ++i;
            continue;
        }
        if (conversion != 0)
            return FormatOutcome::NotAllowed;
        size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() &&
               std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            spec += format[j++];
        for (int n = 0; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++n, ++j) {
            if (n == 3)
                return FormatOutcome::NotAllowed;
            spec += format[j];
        }
        if (j < format.size() && format[j] == '.') {
            spec += format[j++];
            for (int n = 0; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++n, ++j) {
                if (n == 3)
                    return FormatOutcome::NotAllowed;
                spec += format[j];
            }
        }
        if (j < format.size() && (format[j] == 'l' || format[j] == 'L'))
            ++j;
        if (j >= format.size())
            return FormatOutcome::NotAllowed;
        const char c = static_cast<char>(format[j] | 0x20);
        if (c != 's' && c != 'd' && c != 'f')
            return FormatOutcome::NotAllowed;
        conversion = c;
        normal += spec;
        normal += c;
        i = j;
    }
    if (conversion == 0)
        return FormatOutcome::NotAllowed;

    std::string error;
    if (conversion == 's') {
        text = base::safeFormat(normal, {std::string(value)}, &error);
    } else if (conversion == 'd') {
        int64_t n = 0;
        if (!base::parseInt(value, n))
            return FormatOutcome::BadValue;
        text = base::safeFormat(normal, {n}, &error);
    } else {
        double v = 0;
        if (!base::parseDouble(value, v))
            return FormatOutcome::BadValue;
        text = base::safeFormat(normal, {v}, &error);
    }
    return error.empty() ? FormatOutcome::Done : FormatOutcome::BadValue;
}

std::string formatWithoutPrecision(std::string_view format)
{
    std::string copy(format);
    const size_t p = copy.find("%.");
    if (p != std::string::npos) {
        size_t e = p + 2;
        while (e < copy.size() && copy[e] >= '0' && copy[e] <= '9')
            ++e;
        copy.erase(p + 1, e - p - 1);
    }
    return copy;
}

} // namespace kordel
