#pragma once
// Exports of other parts of this library that the records, the port mapping
// and the one-second job call, declared once in the library's public header.
#include "core/acquisition.h"
#include "core/roi.h"
#include "include/Qumaint32.h"
