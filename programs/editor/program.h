#pragma once
// The program winQUMAEdit: the editor window, with the file named by the
// first argument (further arguments are ignored).
namespace editor {

int run(int argc, char **argv);

} // namespace editor
