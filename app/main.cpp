// winQUMA32: the main program.
#include "app/shell/app.h"

int main(int argc, char **argv) { return shell::runMain(argc, argv); }
