#include "programs/editor/scriptlink.h"
#include "include/qumamessages.h"

#include "base/cp1252.h"
#include "platform/bus.h"
#include "platform/trace.h"

#include <cerrno>
#include <chrono>

namespace editor {

namespace {

// The main window's private message that makes it re-read its menu and
// button definition files.

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ScriptLink::ScriptLink() : reply(platform::Mailslot::create(kScriptOutputSlot))
{
    if (reply)
        platform::SendDebugMessage("ScriptEditorOutput created");
}

ScriptLink::~ScriptLink() { close(); }

bool ScriptLink::openInput()
{
    if (!inputOpen)
        inputOpen = platform::Mailslot::exists(kScriptInputSlot);
    return inputOpen;
}

bool ScriptLink::write(const QString &message)
{
    if (platform::Mailslot::write(kScriptInputSlot, base::toCp1252(message)))
        return true;
    platform::SendDebugMessage("Writefile failed");
    platform::SendDebugMessage("LastError: " + std::to_string(errno));
    return false;
}

bool ScriptLink::runScript(bool vbscript, const QString &script)
{
    if (!openInput())
        return false;
    // A main program that has ended since it was first reached takes nothing.
    return write((vbscript ? QStringLiteral("EXECUTEVBSCRIPT ") : QStringLiteral("EXECUTEJSCRIPT ")) +
                 script);
}

std::optional<MemberLists> ScriptLink::requestMembers(const QString &objectName,
                                                      const std::function<void()> &pump,
                                                      int waitMs)
{
    if (!openInput() || !reply)
        return std::nullopt;
    if (pending.empty()) {
        // Answers to requests whose wait ended long ago are no answers to this one.
        while (reply->read(0)) {
        }
    }
    if (!write(QStringLiteral("GETOBJECTPROPERTIES ") + objectName))
        return std::nullopt;
    const uint64_t id = ++lastId;
    const int64_t deadline = nowMs() + waitMs;
    pending.push_back({id, deadline});
    while (nowMs() < deadline && reply) {
        if (pump)
            pump();
        if (const auto a = answers.find(id); a != answers.end()) {
            std::optional<MemberLists> lists = std::move(a->second);
            answers.erase(a);
            return lists;
        }
        takeAnswer(10);
    }
    std::erase_if(pending, [id](const Pending &p) { return p.id == id; });
    answers.erase(id);
    return std::nullopt;
}

void ScriptLink::takeAnswer(int waitMs)
{
    if (!reply)
        return;
    const std::optional<std::string> message = reply->readText(waitMs);
    if (!message)
        return;
    // Requests whose wait has ended were not answered (an unknown name gets
    // no answer); the answer is the oldest waiting request's.
    const int64_t now = nowMs();
    while (!pending.empty() && pending.front().deadlineMs <= now)
        pending.pop_front();
    if (pending.empty())
        return;
    const QString text = base::fromCp1252(*message);
    answers[pending.front().id] = text.startsWith(QLatin1String("OBJECTITEMS="))
                                      ? parseMemberReply(text)
                                      : std::nullopt;
    pending.pop_front();
}

void ScriptLink::close()
{
    if (inputOpen) {
        write(QStringLiteral("CLOSE"));
        inputOpen = false;
    }
    reply.reset();
}

bool reloadMainProgramMenus()
{
    platform::Bus &bus = platform::bus();
    const platform::TargetId main = bus.findWindow("TQUMAWin", "");
    if (main == 0)
        return false;
    platform::Message m;
    m.msg = QM_RELOAD_MENUS;
    return bus.sendMessage(main, m, 5000).has_value();
}

} // namespace editor
