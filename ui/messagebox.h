#pragma once
// Message boxes with the buttons, icon and default button of the Windows
// style flags and button texts chosen by the caller (the programs pass their
// language module's texts), and a platform::Ui with Qt dialogs for the
// libraries that run without widgets. The main program and the handheld
// transfer program install one for their lifetime.
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui.h"

class QFont;
class QMessageBox;
class QString;
class QWidget;

namespace ui {

// The four button texts of a box: OK, Cancel, Yes, No (CP1252).
struct ButtonTexts {
    std::string ok, cancel, yes, no;
};

// An offscreen run has nobody to answer a box: once set, every box prints
// its caption and text on the error output and answers with its default
// button at once, and questions and file dialogs answer as cancelled.
void setUnattended(bool on);
bool unattended();

// The width a window needs so that its title bar shows the caption whole
// (text of the given font, with the title bar's icon and buttons).
int captionWidth(const QString &caption, const QFont &font);

// Makes a message box at least as wide as its caption needs (call after the
// caption and buttons are set).
void widenForCaption(QMessageBox &box);

// Shows a modal box with the buttons, icon and default button that the
// Windows style flags give, and the given button texts; returns the id of
// the button pressed (Escape gives Cancel, or the only button). Caption and
// text are CP1252.
int showMessageBox(QWidget *owner, const std::string &caption, const std::string &text,
                   uint32_t flags, const ButtonTexts &texts);
// The same for a caption and text held in Qt's characters: a name of the
// file system (UTF-8) is shown as it is, where code page 1252 would put '?'
// for the letters it lacks.
int showMessageBox(QWidget *owner, const QString &caption, const QString &text, uint32_t flags,
                   const ButtonTexts &texts);

// platform::Ui with Qt dialogs owned by `owner`, installed for the lifetime
// of the object. Message boxes take their button texts from `buttonTexts`
// at each call (the language may change meanwhile); the progress window
// has a Cancel button.
class DialogHost : public platform::Ui {
public:
    DialogHost(QWidget *owner, std::function<ButtonTexts()> buttonTexts);
    ~DialogHost() override;

    int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override;
    std::optional<std::string> question(const std::string &caption, const std::string &prompt,
                                        const std::string &defaultValue) override;
    std::optional<std::string> openFileName(const platform::FileDialog &dialog) override;
    std::optional<std::string> saveFileName(const platform::FileDialog &dialog) override;
    std::unique_ptr<platform::Progress> progress(const std::string &caption, int maximum) override;
    // The items in columns of at most 16, OK the default button.
    std::optional<std::vector<bool>> checkList(const std::string &caption,
                                               const std::vector<platform::CheckItem> &items,
                                               const std::string &cancelText) override;

private:
    // A chosen file in the callers' names (code page 1252); refused with
    // its reason, shown under title, when the code page cannot hold it.
    std::optional<std::string> systemFileName(const QString &chosen, const std::string &title);

    QPointer<QWidget> owner;
    std::function<ButtonTexts()> buttonTexts;
};

} // namespace ui
