#pragma once
// The signals that end a program from outside, handed to its event loop:
// SIGTERM (a shutdown, or kill), SIGINT (Ctrl+C) and SIGHUP (the end of the
// operator's session or terminal). The signal handler only writes the
// signal's number into a socket; the function given here runs later on the
// thread of its context object, from that thread's event loop, where it may
// close windows, write settings and leave the loop as a close does.
#include <functional>

class QObject;

namespace platform {

// From the call on, every one of the three signals calls onSignal(signal) on
// context's thread; the function is forgotten with context, and a later call
// replaces it. A signal that comes while no event loop runs waits in the
// socket for the next one. False when the socket cannot be made (the
// signals then keep their default action).
bool watchEndSignals(QObject *context, std::function<void(int signal)> onSignal);

} // namespace platform
