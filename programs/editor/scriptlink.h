#pragma once
// The editor's link to the running main program: the script channel (two
// mailslots of the per-user message bus, so no other user's process can
// read the answers or write into them) and the request to re-read the menu
// and button definitions.
#include "programs/editor/completion.h"

#include "platform/mailslot.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace editor {

inline constexpr const char *kScriptInputSlot = "\\\\.\\mailslot\\ScriptEditorInput";
inline constexpr const char *kScriptOutputSlot = "\\\\.\\mailslot\\ScriptEditorOutput";

class ScriptLink {
public:
    // Creates the reply mailslot; without it (another editor holds the
    // name) scripts cannot be run from this editor.
    ScriptLink();
    ~ScriptLink();
    ScriptLink(const ScriptLink &) = delete;
    ScriptLink &operator=(const ScriptLink &) = delete;

    bool available() const { return reply != nullptr; }

    // Sends the script to the main program: "EXECUTEVBSCRIPT " or
    // "EXECUTEJSCRIPT " and the text. False when no main program listens
    // (the caller beeps).
    bool runScript(bool vbscript, const QString &script);

    // Asks for the members of a script object and waits at most `waitMs`
    // for the answer, calling `pump` (which lets the window work) while it
    // waits. Nothing when no main program listens, no answer came or it
    // had another form.
    std::optional<MemberLists> requestMembers(const QString &objectName,
                                              const std::function<void()> &pump,
                                              int waitMs = 1000);

    // Says "CLOSE" to the main program when the channel was used, and
    // gives up the reply mailslot.
    void close();

private:
    bool openInput();
    bool write(const QString &message);

    std::unique_ptr<platform::Mailslot> reply;
    bool inputOpen = false;
};

// Asks the running main program to read its menu and button definitions
// again and waits until it has. False when no main program runs.
bool reloadMainProgramMenus();

} // namespace editor
