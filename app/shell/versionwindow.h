#pragma once
// The version window: one line per file of the program (the program itself
// and every library it uses) with its version number, the language of the
// loaded language module and the system's version.
//
// A file's version number is the one its name carries on this system
// (a library "libX.so" that links to "libX.so.1.2.3" has 1.2.3); a file
// without one shows an empty number, as a file without version resource.
#include <QtWidgets/QDialog>

#include <string>

namespace shell {

// The version of the suite, which its program and libraries are built as.
inline constexpr const char *kSuiteVersion = "1.0";

// The version number of a file: the one its name carries (libX.so.1.2), the
// suite's for a file of the suite that carries none, "" when there is no
// such file.
std::string fileVersion(const std::string &path);
// The language label of a language module's file name ("" for none known).
QString languageLabel(const std::string &moduleName);

class VersionWindow : public QDialog {
    Q_OBJECT
public:
    VersionWindow(const std::string &languageModule, bool networkAdcLoaded,
                  QWidget *parent = nullptr);
};

} // namespace shell
