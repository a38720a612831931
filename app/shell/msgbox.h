#pragma once
// Message boxes of the main program with the language module's button texts,
// and the program's dialogs for the libraries that run without widgets
// (platform::Ui).
#include "ui/messagebox.h"

namespace shell {

using ui::ButtonTexts;
using ui::showMessageBox;

// The texts 20, 19, 135 and 136 of the loaded language module (empty
// without one).
ButtonTexts languageButtonTexts();

// platform::Ui with Qt dialogs and the language's button texts, installed by
// the main window for its lifetime.
class MessageBoxHost : public ui::DialogHost {
public:
    explicit MessageBoxHost(QWidget *owner);
};

} // namespace shell
