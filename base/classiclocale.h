#pragma once
// The calling thread in the "C" locale for the life of the object (other
// threads keep theirs): '.' as decimal point for the C library's printf and
// strtod whatever the process locale (which a Qt program takes from the
// environment). For the system's own number texts and for libraries that
// format numbers in files with printf (the worksheet writer).
#include <clocale>

#include <locale.h>

namespace base {

class InClassicLocale {
public:
    InClassicLocale() : previous(::uselocale(classic())) {}
    ~InClassicLocale() { ::uselocale(previous); }
    InClassicLocale(const InClassicLocale &) = delete;
    InClassicLocale &operator=(const InClassicLocale &) = delete;

    static locale_t classic()
    {
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }

private:
    locale_t previous;
};

} // namespace base
