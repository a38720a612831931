#pragma once
// The programs these tests start print and show English texts, as the tests
// expect, only when English is their language: a program whose installation
// has no language stored takes the system's (German under
// LC_ALL=de_DE.UTF-8). So English is stored before a program starts, where an
// operator's choice of language is kept: the value "LanguageDLL" under the
// current user's key of the test's installation. The rule itself stays the
// product's: the language tests choose theirs.
#include "platform/registry.h"

#include <string>

namespace processtest {

inline bool storeEnglish()
{
    return platform::Registry(platform::Registry::Hive::CurrentUser)
        .writeString("Software\\Vandrel\\winQUMA32\\" + platform::installationSection(),
                     "LanguageDLL", "QUMALANGENGLISH32.DLL");
}

} // namespace processtest
