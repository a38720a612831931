#include "programs/editor/scriptlink.h"

#include "base/cp1252.h"
#include "platform/bus.h"
#include "platform/trace.h"

#include <QtCore/QElapsedTimer>

#include <cerrno>

namespace editor {

namespace {

// The main window's private message that makes it re-read its menu and
// button definition files.
constexpr uint32_t kReloadMenus = 0xF032;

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
    write((vbscript ? QStringLiteral("EXECUTEVBSCRIPT ") : QStringLiteral("EXECUTEJSCRIPT ")) +
          script);
    return true;
}

std::optional<MemberLists> ScriptLink::requestMembers(const QString &objectName,
                                                      const std::function<void()> &pump,
                                                      int waitMs)
{
    if (!openInput() || !reply)
        return std::nullopt;
    // An answer to an earlier request that came too late is no answer to this one.
    while (reply->read(0)) {
    }
    if (!write(QStringLiteral("GETOBJECTPROPERTIES ") + objectName))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        if (pump)
            pump();
        if (const std::optional<std::string> message = reply->readText(10)) {
            const QString text = base::fromCp1252(*message);
            if (!text.startsWith(QLatin1String("OBJECTITEMS=")))
                return std::nullopt;
            return parseMemberReply(text);
        }
        if (!reply)
            return std::nullopt;
    }
    return std::nullopt;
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
    m.msg = kReloadMenus;
    return bus.sendMessage(main, m, 5000).has_value();
}

} // namespace editor
