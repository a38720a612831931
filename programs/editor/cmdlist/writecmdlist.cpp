// Writes the command list "Cmdlist.txt" from the table of command parameters:
// writecmdlist <file>. The build's target "cmdlist" writes the shipped one.
#include "programs/editor/cmdlist/commandparameters.h"

#include <cstdio>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: writecmdlist <file>\n");
        return 2;
    }
    const std::string text = editor::commandListText();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "writecmdlist: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
