#pragma once
// The program TrovenikTransfer: the transfer window on the core library,
// which this program loads by name and of which it must be the first
// process.
namespace transfer {

int run(int argc, char **argv);

} // namespace transfer
