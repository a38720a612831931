#pragma once
// The program's start: single instance, application object, main window,
// desktop integration, and the offscreen demonstration run.
namespace shell {

int runMain(int argc, char **argv);

} // namespace shell
