#pragma once
// The FH6010 dose-rate meter through the meter's driver library "dr34832",
// loaded at run time by absolute path from the program folder.
#include <cstdint>
#include <string_view>

namespace kordel {

// Loads the driver and binds its six entries; true when the library loaded.
bool loadEberlineDriver();
// Releases the driver (tests; the interpreter keeps it until unloaded).
void unloadEberlineDriver();
bool openFH6010(int32_t port);
// Closes the port through the driver; its status, -1 without driver or entry.
int32_t closeFH6010(int32_t port);
// The measured value × 1000 (0 when negative), or -1 on any failure.
double readFH6010(int32_t port, int32_t detector, std::string_view command);
// The driver's reset status, -1 without driver or entry.
int32_t resetFH6010Port(int32_t port);

} // namespace kordel
