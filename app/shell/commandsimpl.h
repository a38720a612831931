#pragma once
// What commands.cpp and commands_handheld.cpp share: the texts, the log and the question.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

namespace shell {

class QumaWin;

// formplace.h (whose language texts are QStrings, not the CP1252 texts used here).
bool holdsCounts(int spec);
void logEvent(const std::string &subject, const std::string &event);
std::string spectrumFolder(int spec);
QString lang2Filled(int index, const char *fallback, const QStringList &values);
QString lang3Filled(int index, const char *fallback, const QStringList &values);
QString question(const QString &text);

namespace cmd {

// Text n of the language module's main or second table, in code page 1252.
std::string langText(int index);
std::string lang2Text(int index);
// One line of the daily log under the program's name.
void log(const std::string &event);
// An OK/Cancel question; true for OK.
bool askOkCancel(QumaWin &win, const std::string &text);
// The text with the language's question mark (shell::question).
std::string question(const std::string &text);

} // namespace cmd

} // namespace shell
