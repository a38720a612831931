#pragma once
// Work that may hang or crash on what a file holds, run in a child process
// of its own with a time bound: whatever happens there, the program that
// asked goes on and learns why the work gave nothing.
#include <cstddef>
#include <functional>
#include <string>

namespace isotabel {

struct ApartResult {
    bool ok = false;
    std::string bytes; // what the work gave back (ok)
    std::string error; // why it gave nothing (not ok)
};

// Runs work in a forked child and returns the bytes it gave back. Not ok
// when the child did not end within limitMs (it is killed), ended by a
// signal or with an exception, or gave back more than maxBytes. The work
// must touch nothing but plain memory and files: the child has only the
// calling thread and ends without running the program's exit handlers.
ApartResult runApart(const std::function<std::string()> &work, int limitMs, size_t maxBytes);

} // namespace isotabel
