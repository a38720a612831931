// JScript over the object model, in one QJSEngine per script thread. The
// root goes into the engine as "winQUMA" behind a proxy that finds members
// without regard to case and calls a method only with its own number of
// arguments, as the model's method registry does for both languages.
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantMap>
#include <QtQml/QJSEngine>

#include "script/context.h"
#include "script/engines.h"
#include "script/host.h"
#include "script/model.h"

namespace script {

namespace {

// The members of a model object for the proxy: lower-case name ->
// {name, args (-1 for a property), writable}.
class MemberTable : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool isModel(QObject *o) const
    {
        for (; o; o = o->parent())
            if (o == root)
                return true;
        return false;
    }
    Q_INVOKABLE QVariantMap of(QObject *o) const
    {
        QVariantMap out;
        if (!o)
            return out;
        const QMetaObject *meta = o->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            out.insert(QString::fromLatin1(p.name()).toLower(),
                       QVariantMap{{"name", QString::fromLatin1(p.name())},
                                   {"args", -1},
                                   {"writable", p.isWritable()}});
        }
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Method)
                continue;
            out.insert(QString::fromLatin1(m.name()).toLower(),
                       QVariantMap{{"name", QString::fromLatin1(m.name())},
                                   {"args", m.parameterCount()},
                                   {"writable", false}});
        }
        return out;
    }
    QObject *root = nullptr;
};

// MsgBox and InputBox for JScript, as VBScript has them: the host's boxes.
class Boxes : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int msgBox(const QString &prompt, int buttons, const QString &title) const
    {
        return messageBox(prompt, title.isEmpty() ? boxCaption() : title, uint32_t(buttons));
    }
    Q_INVOKABLE QString inputBox(const QString &prompt, const QString &title,
                                 const QString &value) const
    {
        return script::inputBox(prompt, title.isEmpty() ? boxCaption() : title, value)
            .value_or(QString());
    }
};

// The global functions over the boxes object; arguments left out take the
// language's defaults (no buttons but OK, the host's caption, no value).
const char *const kBoxes = R"JS(
(function (global, boxes) {
    function text(v, none) { return v === undefined ? none : String(v); }
    global.MsgBox = function (prompt, buttons, title) {
        return boxes.msgBox(text(prompt, ''), buttons === undefined ? 0 : Number(buttons) | 0,
                            text(title, ''));
    };
    global.InputBox = function (prompt, title, value) {
        return boxes.inputBox(text(prompt, ''), text(title, ''), text(value, ''));
    };
})
)JS";

const char *const kProxy = R"JS(
(function (root, table) {
    var proxies = new Map();
    function fail(text, key) { throw new TypeError(text + ": '" + String(key) + "'"); }
    function wrap(value) {
        if (value === null || typeof value !== 'object' || !table.isModel(value))
            return value;
        var known = proxies.get(value);
        if (known)
            return known;
        var names = table.of(value);
        var proxy = new Proxy(value, {
            get: function (target, key) {
                if (typeof key !== 'string')
                    return target[key];
                var m = names[key.toLowerCase()];
                if (m === undefined) {
                    if (key in target)
                        return target[key];
                    fail("Object doesn't support this property or method", key);
                }
                if (m.args < 0)
                    return wrap(target[m.name]);
                var method = target[m.name];
                return function () {
                    if (arguments.length !== m.args)
                        fail("Wrong number of arguments or invalid property assignment", m.name);
                    return wrap(method.apply(target, arguments));
                };
            },
            set: function (target, key, v) {
                var m = typeof key === 'string' ? names[key.toLowerCase()] : undefined;
                if (m === undefined || m.args >= 0 || !m.writable)
                    fail("Object doesn't support this property or method", key);
                target[m.name] = v;
                return true;
            },
            has: function (target, key) {
                return typeof key === 'string' && names[key.toLowerCase()] !== undefined;
            }
        });
        proxies.set(value, proxy);
        return proxy;
    }
    return wrap(root);
})
)JS";

// The line of the script where an error arose: the innermost frame of the
// script's own text (an error of the model is thrown inside the proxy).
int scriptLine(const QJSValue &error)
{
    static const QRegularExpression frame(QStringLiteral("file:script:(\\d+)"));
    const QRegularExpressionMatch m =
        frame.match(error.property(QStringLiteral("stack")).toString());
    if (m.hasMatch())
        return m.captured(1).toInt();
    return error.property(QStringLiteral("lineNumber")).toInt();
}

class JsContext : public ScriptContext {
public:
    explicit JsContext(QJSEngine &e) : engine(e) {}
    void raise(const QString &description) override
    {
        engine.throwError(QJSValue::RangeError, description);
    }
    void halt() override
    {
        stop = true;
        engine.setInterrupted(true);
    }

private:
    QJSEngine &engine;
};

} // namespace

EngineResult runJScript(const QString &text, TwinQUMA &root, const EngineHooks &hooks)
{
    EngineResult result;
    QJSEngine engine;
    JsContext context(engine);
    EngineScope scope(hooks);
    context.deadline = hooks.deadline;
    if (hooks.started)
        hooks.started([&context] { context.halt(); });
    MemberTable table;
    table.root = &root;
    QJSEngine::setObjectOwnership(&root, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(&table, QJSEngine::CppOwnership);
    const QJSValue wrap = engine.evaluate(QString::fromLatin1(kProxy), QStringLiteral("winQUMA"));
    const QJSValue winQUMA = wrap.call({engine.newQObject(&root), engine.newQObject(&table)});
    engine.globalObject().setProperty(QStringLiteral("winQUMA"), winQUMA);
    Boxes boxes;
    QJSEngine::setObjectOwnership(&boxes, QJSEngine::CppOwnership);
    engine.evaluate(QString::fromLatin1(kBoxes), QStringLiteral("boxes"))
        .call({engine.globalObject(), engine.newQObject(&boxes)});

    const QJSValue r = engine.evaluate(text, QStringLiteral("script"), 1);
    if (engine.isInterrupted() || context.stop) {
        result.ok = false;
        result.timedOut = true;
        if (r.isError())
            result.line = scriptLine(r);
    } else if (r.isError()) {
        result.ok = false;
        result.line = scriptLine(r);
        result.description = r.toString();
    }
    if (!result.ok)
        result.lineText = sourceLine(text, result.line);
    engine.setInterrupted(false);
    return result;
}

} // namespace script

#include "jsengine.moc"
