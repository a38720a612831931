#pragma once
// Pointer types of the language modules' entries (include/Qumalang32.h), for
// callers that bind them by name.
#include "include/Qumalang32.h"

namespace lang {

using SetLangStringFn = decltype(&::SetLangString);
using SetLang2StringFn = decltype(&::SetLang2String);
using SetLang3StringFn = decltype(&::SetLang3String);
using SetProcStringFn = decltype(&::SetProcString);
using SetTCPErrorStringFn = decltype(&::SetTCPErrorString);
using SetMenuStringFn = decltype(&::SetMenuString);

} // namespace lang
