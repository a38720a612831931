#pragma once
// SIGTERM, SIGINT and SIGHUP end a program of the suite in order: its
// windows close as by their close buttons (each writes its settings as it
// does then), every event loop ends, also that of a dialog that was open, and
// a program that is still there after limitS seconds ends at once. A window
// whose close the operator refuses (Cancel to "discard the changes?") keeps
// the program running with its text, as a refused close button does; the
// next signal asks again. Called once the program's QApplication exists.
namespace ui {

void endOnTerminationSignals(int limitS = 10);

} // namespace ui
