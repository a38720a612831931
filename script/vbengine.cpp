// VBScript over the object model: each QObject of the tree is a Dispatch
// whose members are its own Q_PROPERTYs and Q_INVOKABLE methods, found by
// name without regard to case. Arguments convert by the language's rules
// (CLng for Integer, CDbl for Double, ...); a method runs only with exactly
// its number of arguments.
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/ui.h"
#include "script/boxes.h"
#include "script/context.h"
#include "script/engines.h"
#include "script/model.h"
#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"

namespace script {

namespace {

// The members of one class of the model, by lower-case name.
struct Member {
    bool property = false;
    int index = 0; // property or method index of the meta-object
    int args = 0;  // a method's parameter count
    bool writable = false;
};

struct ClassInfo {
    std::vector<Member> members;
    std::unordered_map<vb::String, int> byName;
};

const ClassInfo &classInfo(const QMetaObject *meta)
{
    static std::mutex m;
    static std::map<const QMetaObject *, ClassInfo> cache;
    std::lock_guard lock(m);
    auto it = cache.find(meta);
    if (it != cache.end())
        return it->second;
    ClassInfo info;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        info.byName.emplace(QString::fromLatin1(p.name()).toLower().toStdU16String(),
                            int(info.members.size()));
        info.members.push_back({true, i, 0, p.isWritable()});
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod mm = meta->method(i);
        if (mm.methodType() != QMetaMethod::Method)
            continue;
        info.byName.emplace(QString::fromLatin1(mm.name()).toLower().toStdU16String(),
                            int(info.members.size()));
        info.members.push_back({false, i, mm.parameterCount(), false});
    }
    return cache.emplace(meta, std::move(info)).first->second;
}

class Bridge;

class QtDispatch : public vb::Dispatch {
public:
    QtDispatch(QObject *o, Bridge &b) : object(o), bridge(b), info(classInfo(o->metaObject())) {}

    const void *typeKey() const override { return &info; }
    int memberId(const vb::String &lowerName) const override
    {
        auto it = info.byName.find(lowerName);
        return it == info.byName.end() ? -1 : it->second;
    }
    vb::Variant invoke(int id, vb::Use use, std::vector<vb::Variant> &args) override;
    vb::String typeName() const override
    {
        return className(object->metaObject()).toStdU16String();
    }

private:
    vb::Variant call(const Member &m, std::vector<vb::Variant> &args);

    QObject *object;
    Bridge &bridge;
    const ClassInfo &info;
};

// The script's context: model errors wait here until the member returns.
class VbContext : public ScriptContext {
public:
    void raise(const QString &description) override
    {
        if (!pending)
            error = description;
        pending = true;
    }
    // After a member ran: its error, or the end of the script.
    void check()
    {
        if (stop.load(std::memory_order_relaxed))
            throw vb::VbAbort{};
        if (!pending)
            return;
        pending = false;
        vb::raiseText(vb::err::InvalidCall, error.toStdU16String());
    }

private:
    bool pending = false;
    QString error;
};

// One Dispatch per QObject, so that Is compares objects.
class Bridge {
public:
    explicit Bridge(VbContext &c) : context(c) {}
    vb::Variant wrap(QObject *o)
    {
        if (!o)
            return vb::Variant::object(nullptr);
        auto it = objects.find(o);
        if (it == objects.end())
            it = objects.emplace(o, vb::Variant::object(new QtDispatch(o, *this))).first;
        return it->second;
    }
    VbContext &context;

private:
    std::map<QObject *, vb::Variant> objects;
};

vb::Variant fromQt(const QVariant &v, Bridge &bridge)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Int:
        return vb::Variant::lng(v.toInt());
    case QMetaType::Double:
        return vb::Variant::dbl(v.toDouble());
    case QMetaType::Bool:
        return vb::Variant::boolean(v.toBool());
    case QMetaType::QString:
        return vb::Variant::str(v.toString().toStdU16String());
    default:
        if (v.metaType().flags() & QMetaType::PointerToQObject)
            return bridge.wrap(v.value<QObject *>());
        return vb::Variant::str(v.toString().toStdU16String());
    }
}

QVariant toVariantArgument(const vb::Variant &v0)
{
    const vb::Variant v = vb::primitive(v0);
    switch (v.type()) {
    case vb::VT::Empty:
    case vb::VT::Null:
        return {};
    case vb::VT::Integer:
    case vb::VT::Long:
    case vb::VT::Byte:
        return vb::toLong(v);
    case vb::VT::Boolean:
        return v.asBoolean();
    case vb::VT::String:
        return QString::fromStdU16String(v.asString());
    case vb::VT::Single:
    case vb::VT::Double:
    case vb::VT::Currency:
    case vb::VT::Date:
        return vb::toDouble(v);
    default:
        vb::raise(vb::err::TypeMismatch);
    }
}

// A script value as an argument of a Qt type.
QVariant toQt(const vb::Variant &v, QMetaType type)
{
    if (v.isMissing())
        vb::raise(vb::err::WrongArguments);
    switch (type.id()) {
    case QMetaType::Int:
        return vb::toLong(vb::primitive(v));
    case QMetaType::Double:
        return vb::toDouble(vb::primitive(v));
    case QMetaType::Bool:
        return vb::toBoolean(vb::primitive(v));
    case QMetaType::QString:
        return QString::fromStdU16String(vb::toString(vb::primitive(v)));
    case QMetaType::QVariant:
        return toVariantArgument(v);
    default:
        vb::raise(vb::err::TypeMismatch);
    }
}

vb::Variant QtDispatch::invoke(int id, vb::Use use, std::vector<vb::Variant> &args)
{
    const Member &m = info.members[size_t(id)];
    if (!m.property)
        return call(m, args);
    const QMetaProperty p = object->metaObject()->property(m.index);
    if (use == vb::Use::Put) {
        if (args.size() != 1 || !m.writable)
            vb::raise(vb::err::WrongArguments, QString::fromLatin1(p.name()).toStdU16String());
        p.write(object, toQt(args[0], p.metaType()));
        bridge.context.check();
        return {};
    }
    if (!args.empty())
        vb::raise(vb::err::WrongArguments, QString::fromLatin1(p.name()).toStdU16String());
    const QVariant value = p.read(object);
    bridge.context.check();
    return fromQt(value, bridge);
}

vb::Variant QtDispatch::call(const Member &m, std::vector<vb::Variant> &args)
{
    const QMetaMethod method = object->metaObject()->method(m.index);
    if (int(args.size()) != m.args)
        vb::raise(vb::err::WrongArguments, QString::fromLatin1(method.name()).toStdU16String());
    // Arguments as QVariants of the parameter types.
    std::vector<QVariant> values;
    values.reserve(args.size());
    for (int i = 0; i < m.args; ++i)
        values.push_back(toQt(args[size_t(i)], method.parameterMetaType(i)));
    const QVariant result = callMethod(object, method, values);
    bridge.context.check();
    return fromQt(result, bridge);
}

// The part of a box's text that the box shows, made without a copy of the
// rest.
QString shown(const vb::String &text)
{
    return QString::fromUtf16(text.data(), std::min<qsizetype>(qsizetype(text.size()), kMaxBoxText));
}

// MsgBox and InputBox through the host's dialogs; the clock of the platform.
// The default value of an input box is the box's whole text: its copies on
// the way to the box and back (as the answer) count against the script's
// memory budget while they live ("Out of memory" beyond it).
class VbHost : public vb::Host {
public:
    int msgBox(const vb::String &prompt, int buttons, const vb::String &title) override
    {
        const QString caption = title.empty() ? boxCaption() : shown(title);
        return messageBox(shown(prompt), caption, uint32_t(buttons));
    }
    bool inputBox(const vb::String &prompt, const vb::String &title, const vb::String &value,
                  vb::String &out) override
    {
        // As a text of the box (two bytes a character), in the system's code
        // page twice (the call to the box's thread and the box), and the
        // answer as long again, in each of those forms.
        constexpr size_t kCopyBytes = 2 * (2 + 1 + 1);
        vb::needMemory(value.size() * kCopyBytes);
        const QString caption = title.empty() ? boxCaption() : shown(title);
        const std::optional<QString> answer =
            script::inputBox(shown(prompt), caption, QString::fromStdU16String(value));
        if (!answer)
            return false;
        vb::needMemory(size_t(answer->size()) * sizeof(char16_t));
        out = answer->toStdU16String();
        return true;
    }
    double now() override { return platform::clock().now(); }
};

} // namespace

EngineResult runVBScript(const QString &text, TwinQUMA &root, const EngineHooks &hooks)
{
    VbContext context;
    EngineScope scope(hooks);
    context.deadline = hooks.deadline;
    if (hooks.started)
        hooks.started([&context] { context.halt(); });
    VbHost host;
    Bridge bridge(context);
    EngineResult result;
    {
        const vb::MemoryLimit limit(hooks.memoryLimit);
        vb::Interpreter in(host, {{u"winQUMA", bridge.wrap(&root)}}, &context.stop);
        const vb::Outcome o = in.run(text.toStdU16String());
        result.ok = o.ok;
        result.timedOut = o.aborted;
        result.line = o.line;
        result.lineText = QString::fromStdU16String(o.lineText);
        result.description = QString::fromStdU16String(o.description);
    }
    if (result.timedOut && result.lineText.isEmpty())
        result.lineText = sourceLine(text, result.line);
    return result;
}

} // namespace script
