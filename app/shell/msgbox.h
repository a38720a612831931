#pragma once
// Message boxes of the main program with the language module's button texts,
// and the program's dialogs for the libraries that run without widgets
// (platform::Ui).
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <array>
#include <memory>
#include <string>

#include "platform/ui.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace shell {

// The four button texts of a box: OK, Cancel, Yes, No.
struct ButtonTexts {
    std::string ok, cancel, yes, no;
};
// The texts 20, 19, 135 and 136 of the loaded language module (empty
// without one).
ButtonTexts languageButtonTexts();

// Shows a modal box with the buttons, icon and default button that the
// Windows style flags give, and the given button texts; returns the id of
// the button pressed (Escape gives Cancel, or the only button).
int showMessageBox(QWidget *owner, const std::string &caption, const std::string &text,
                   uint32_t flags, const ButtonTexts &texts);

// platform::Ui with Qt dialogs, installed by the main window for its
// lifetime.
class MessageBoxHost : public platform::Ui {
public:
    explicit MessageBoxHost(QWidget *owner);
    ~MessageBoxHost() override;

    int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override;
    std::optional<std::string> question(const std::string &caption, const std::string &prompt,
                                        const std::string &defaultValue) override;
    std::optional<std::string> openFileName(const platform::FileDialog &dialog) override;
    std::optional<std::string> saveFileName(const platform::FileDialog &dialog) override;
    std::unique_ptr<platform::Progress> progress(const std::string &caption, int maximum) override;

private:
    QPointer<QWidget> owner;
};

} // namespace shell
