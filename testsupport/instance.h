#pragma once
// Per-process test instance: a temporary program directory with CONFIG,
// NUCDATA and SPECTRUM below it, its own instance name for shared memory and
// the message bus, and its own settings files. The test main sets it up before
// any test runs; child processes started by a test inherit it.
#include <string>

namespace quma::test {

struct Instance {
    std::string root;      // temporary folder that holds everything below
    std::string home;      // program directory ($QUMA_HOME)
    std::string name;      // $QUMA_INSTANCE
    std::string moduleDir; // folder of the built libraries ($QUMA_MODULE_DIR)
};

// Creates the folders and sets the environment; called once by the test main.
const Instance &setUpInstance();
// The instance of this process (set up on first use).
const Instance &instance();
// Removes the temporary folder (called at exit by the test main).
void tearDownInstance();

} // namespace quma::test
