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
// saved): the program then ends with a failure code.
bool headlessRunFailed();

} // namespace shell
