#pragma once
// Message boxes of scripts, below both the script host and the engines:
// shown through the host's dialogs on the application's main thread while
// the script thread waits for the answer (or until it must stop, which
// answers Cancel).
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace script {

// A box shows at most this many characters of its prompt and of its
// caption, as the language's MsgBox does: a box laid out for a text of
// megabytes holds the main thread for minutes. An error report is cut to it
// too.
inline constexpr qsizetype kMaxBoxText = 1024;

int messageBox(const QString &text, const QString &caption, uint32_t flags);
std::optional<QString> inputBox(const QString &prompt, const QString &caption,
                                const QString &value);

// The caption of the script host's boxes: the application's name.
QString boxCaption();

} // namespace script
