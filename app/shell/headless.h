#pragma once
// The offscreen run: a few seconds of acquisition on the local ports, the
// spectra saved, a picture of the main window written, then the program
// closes. Prints where everything went.
namespace shell {

class QumaWin;

struct HeadlessRun {
    double seconds = 3;
    int ports = 4; // at most this many local ports acquire
};

void startHeadlessRun(QumaWin &window, const HeadlessRun &run);

// True when something of the run failed (a spectrum or the picture not
// saved, a spectrum of the command line not loaded, the menu file not
// usable, a termination signal before its time): the program then ends with
// a failure code.
bool headlessRunFailed();
// Marks the run as failed.
void failHeadlessRun();
// A termination signal before the run's time: the spectra acquired so far
// are saved (or the run says that it acquired nothing) and it fails.
void endHeadlessRunOnSignal(QumaWin &window);

} // namespace shell
