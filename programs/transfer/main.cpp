// TrovenikTransfer: reads a Trovenik handheld's spectra and logs, and posts
// spectra to a reach-back server.
#include "programs/transfer/program.h"

int main(int argc, char **argv) { return transfer::run(argc, argv); }
