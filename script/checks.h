#pragma once
// The numbers the object model hands to the core, checked first: a bad one
// raises an error in the script (and the member does nothing else).
#include <QtCore/QString>

#include <string>

#include "script/context.h"

namespace script {

// Port, spectrum and window numbers 1..64.
bool checkPort(int port);
bool checkSpectrum(int spec);
bool checkWindow(int window);
// A window number of a broadcast: also -1 (every window) and 0.
bool checkWindowOrAll(int window);
// A channel of the spectrum (0 .. length - 1).
bool checkChannel(int spec, int channel);
// An ROI number (0 is the marker region).
bool checkRoi(int roi);

// Beside the program that holds the counts of the spectra and drives the
// instruments (a script in a tool started beside the main program), a
// member that reads, saves or changes counts, or that starts, stops or
// presets an acquisition, raises the error that names that program
// instead (what: the member, as "Spectrum.Save"); true where it may run.
bool checkCountsHere(const char *what);
bool checkInstrumentsHere(const char *what);

// A file name the core can take: one that code page 1252 holds (else it
// would reach the file system under another name); raises the error else.
bool checkFileName(const QString &name);

// Texts at the core's edge: CP1252 there, QString here.
QString fromCore(const char *text);
std::string toCore(const QString &text);

// A text that a core export writes into a buffer of 256 bytes, read under
// the core lock: coreText([&](char *t) { GetXUnit(window, t); }).
template <typename Get>
QString coreText(Get get)
{
    char text[256] = {};
    {
        auto lock = lockCore();
        get(text);
    }
    text[255] = 0;
    return fromCore(text);
}

} // namespace script
