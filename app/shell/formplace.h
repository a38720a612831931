#pragma once
// Small services shared by the main program's dialogs: the language module's
// texts as Qt strings, and the screen place that each dialog keeps in two
// integers "<Name>X" and "<Name>Y" of the main program's settings.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

class QWidget;

namespace shell {

// Text n of the language module's main or second table (empty without a
// module); the fallback stands in for an empty text.
QString langText(int index, const char *fallback = "");
QString lang2Text(int index, const char *fallback = "");
// Second-table text n with its "%s" filled in order by the values (the text
// is never used as a format, so a stray '%' stays as it is).
QString lang2Filled(int index, const char *fallback, const QStringList &values);
// The same for the third table (numbers 0..65535), whose entry a module made
// before it lacks: the fallback shows then.
QString lang3Text(int index, const char *fallback = "");
QString lang3Filled(int index, const char *fallback, const QStringList &values);
// A question in the language's own form: the text and its question mark
// (French sets a no-break space before it).
QString question(const QString &text);
// The text with every '&' removed.
QString noAmpersand(QString text);
// The caption of a menu key in the loaded language (the key itself when the
// language has none).
QString menuCaption(const std::string &key);

// Moves the widget to "<name>X", "<name>Y" (the fallback when unset), kept
// on the screen (ui/screenplace.h).
void restorePlace(QWidget *widget, const std::string &name, int fallback = 0);
// The same for a window whose every part must stay in reach (its buttons at
// its right and bottom edges): the whole frame is kept on the screen.
void restoreWholePlace(QWidget *widget, const std::string &name, int fallback = 0);
// The same for a dialog that, until it has a kept place, opens centred over
// the window it comes from (over): wholly on the screen either way.
void restoreWholePlaceOver(QWidget *widget, const std::string &name, const QWidget *over);
// A dialog at least as wide as its whole title needs in a window manager's
// title bar (ui::captionWidth: the larger bold font title bars use, and the
// icon and the minimise, maximise and close buttons beside it).
void widenForTitle(QWidget *dialog);
void storePlace(const QWidget *widget, const std::string &name);

// Counts in any sub-spectrum of the spectrum; with a defined ROI as well:
// what a change of its length erases.
bool holdsCounts(int spec);
bool holdsCountsOrRois(int spec);

// One line of the daily log under the given subject.
void logEvent(const std::string &subject, const std::string &event);

// The folder of spectrum spec's files (the system's name, code page 1252,
// without a separator at its end). A record without folder (its default
// folder, the program folder's SPECTRUM, could not be made or is longer than
// the record holds) stands for that default folder, whole: a file placed
// there is refused where the record cannot hold the folder, or fails where
// it cannot be written, instead of landing in the file system's root.
std::string spectrumFolder(int spec);

} // namespace shell
