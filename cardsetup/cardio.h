#pragma once
// The card operations: each fills a driver register block and hands it to
// the core's pass-through SWI. The port is State::SelectedPort (the card-kind
// test takes its own), the parameter set travels as State::ParameterSet.
// A failed call shows "FEHLER: Kann Funktion nicht ausführen!" and ends
// without result: a read leaves its table value, the kind test answers
// false, the port count is 0.
#include <exception>
#include <functional>
#include <string>

namespace cardsetup {

// Writes the table value of parameter n at index v; a value that is not
// hexadecimal throws std::invalid_argument before the card is called.
void WriteCardParameter(int n, int v);
// Reads parameter n into the table at index v (six digits at least).
void ReadCardParameter(int n, int v);
void CommitCardParameters();
void PrepareCardUpload();
void LoadCardFromEprom();
int GetCardPortCount();
void StoreCardsToFlash();
// True for a card of kind P or E (letter in either case); sets CardIsE.
bool CheckCardKind(int port);

// Sequences over SelectedPort; each does nothing (false) without a P or E card.
bool uploadCard(int index);   // the card's 64 values into index
bool downloadCard(int index); // index's 64 values into the card
bool loadCardFromEprom(int index);

// Shows text in a plain message box where a Qt application runs on this
// thread, else writes it to the error output.
void showMessage(const std::string &text);
// The library's exception handler: shows the exception's text.
void showException(const std::exception &e);

} // namespace cardsetup
