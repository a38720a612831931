#pragma once
// The program TrovenikTransfer: the transfer window on the core library,
// which this program loads by name and of which it must be the first
// process.
namespace transfer {

// The program's version, as its caption shows it.
inline constexpr const char *kVersion = "1.0";

int run(int argc, char **argv);

} // namespace transfer
