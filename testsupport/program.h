#pragma once
// Runs a program of the build as a test's child process from an argument
// array (no shell), its standard output into a file, and waits for it.
#include <string>
#include <vector>

namespace quma::test {

struct ProgramRun {
    int exitCode = -1; // -1 when it could not start or did not end normally
    std::string out;   // what it wrote to standard output
};

// args[0] is the program's path; standard output goes to outFile, which is
// read back when the program has ended.
ProgramRun runProgram(const std::vector<std::string> &args, const std::string &outFile);

} // namespace quma::test
