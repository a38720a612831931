#pragma once
// A procedure error as a value: the error number and its detail text.
//
// Pure functions answer one (code 0: none) for their caller to raise on its
// task. Code below a command handler may also throw one (raiseError in
// handler.h): the line executor catches it around the handler and raises it
// on the task, the one place where such errors meet the task.
#include <string>

namespace kordel {

// A procedure error to be raised (code 0: none).
struct ProcError {
    int code = 0;
    std::string detail;

    explicit operator bool() const { return code != 0; }
};

} // namespace kordel
