#pragma once
// SIGTERM and SIGINT end a program of the suite in order: its windows close
// as by their close buttons (each writes its settings as it does then), every
// event loop ends, also that of a dialog that was open, and a program that is
// still there after limitS seconds ends at once. Called once the program's
// QApplication exists.
namespace ui {

void endOnTerminationSignals(int limitS = 10);

} // namespace ui
