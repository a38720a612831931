// winQUMAEdit: the editor of procedure files, menu definitions, text files
// and scripts.
#include "programs/editor/program.h"

int main(int argc, char **argv) { return editor::run(argc, argv); }
