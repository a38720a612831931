#pragma once
// What the dialog and the load/save entry do with the cards, apart from any
// window: the start of a session, the multi-card operations and the entry's
// load and save.
#include <functional>
#include <string>

namespace cardsetup {

// Shows a progress text ("Uploading system 3"); an empty text hides it.
using StatusFn = std::function<void(const std::string &)>;

// A fresh start: SETUP set, every value "0", the port count from the driver,
// every card read into its own index, the SETUP default file into index 0,
// port 0 selected.
void startSession(const StatusFn &status = {});

// Runs each for every port 1..PortCount whose card is of kind P or E, with
// SelectedPort set to it (and restored at the end); status shows
// "<text> <port>" during each card and is hidden at the end.
void forEachCard(const std::function<void(int)> &each, const std::string &text,
                 const StatusFn &status);

void uploadAllCards(const StatusFn &status);
// The values of index into every card.
void downloadToAllCards(int index, const StatusFn &status);
// Each card's own index into it.
void downloadIndividualToAllCards(const StatusFn &status);
// For each card port n: LibraryFolder + FileTemplate + "." + extension into
// index n. Answers the number of files read. SelectedPort is restored.
int loadAllSetupFiles();
// A P card at SelectedPort: every port's index written into its card and
// committed, then the cards store their sets in flash. False otherwise.
bool flashAllCards();

// The load/save entry: load reads path into index port and downloads it;
// save uploads the card and writes path, a refusal shown with its reason.
// File name and port are restored.
void saveLoadFile(const std::string &path, int port, bool save);

} // namespace cardsetup
