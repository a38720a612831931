#pragma once
// The editor's link to the running main program: the script channel (two
// mailslots of the per-user message bus, so no other user's process can
// read the answers or write into them) and the request to re-read the menu
// and button definitions.
#include "programs/editor/completion.h"

#include "platform/mailslot.h"

#include <QtCore/QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    // "EXECUTEJSCRIPT " and the text. False when no main program took it
    // (none listens, or the one reached before has ended).
    bool runScript(bool vbscript, const QString &script);

    // Asks for the members of a script object and waits at most `waitMs`
    // for the answer, calling `pump` (which lets the window work) while it
    // waits. Nothing when no main program listens, no answer came or it
    // had another form. The main program answers requests in the order they
    // came and says nothing for a name it does not know, so answers are
    // paired with requests in order: an answer that arrives while a later
    // request (made from `pump`, as the operator types on) waits is kept
    // for the earlier request it belongs to, never taken as the later one's.
    std::optional<MemberLists> requestMembers(const QString &objectName,
                                              const std::function<void()> &pump,
                                              int waitMs = 1000);

    // Says "CLOSE" to the main program when the channel was used, and
    // gives up the reply mailslot.
    void close();

private:
    bool openInput();
    bool write(const QString &message);

    // A request sent and not yet answered, until its wait ends.
    struct Pending {
        uint64_t id;
        int64_t deadlineMs;
    };
    // Reads one answer, if one waits, and gives it to the oldest request
    // still waiting.
    void takeAnswer(int waitMs);

    std::unique_ptr<platform::Mailslot> reply;
    bool inputOpen = false;
    uint64_t lastId = 0;
    std::deque<Pending> pending;
    std::map<uint64_t, std::optional<MemberLists>> answers;
};

// Asks the running main program to read its menu and button definitions
// again and waits until it has. False when no main program runs.
bool reloadMainProgramMenus();

} // namespace editor
