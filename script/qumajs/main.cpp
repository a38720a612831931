// qumajs: runs one JScript for the script host, in a process of its own, so
// that what the script does to its memory cannot end the program that holds
// the measurements. The host starts it with a stream socket as descriptor 3
// and its own process id as the only argument, sends the script (Run), and
// answers every property read, write and method call of the object model
// (the objects stay in the host; here each is a proxy of its handle).
//
// The process ends with its host (parent-death signal), when a frame of the
// host cannot be read, and right after it has told the host how the script
// ended. The host bounds its memory and its time and kills it to stop it.
#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QVariantMap>
#include <QtQml/QJSEngine>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "script/jslines.h"
#include "script/qumajs/patterns.h"
#include "script/wire.h"

namespace {

using namespace script::wire;

constexpr int kHostFd = 3;
// Room for deep recursion of scripts, as the host's script threads have.
constexpr uint32_t kStackBytes = 64u << 20;

[[noreturn]] void badFrame() { ::_exit(kExitBadFrame); }

// The object model's side here: each call is one frame to the host and its
// reply; the script's engine waits meanwhile.
class Host : public QObject {
    Q_OBJECT
public:
    explicit Host(QJSEngine &e) : engine(e) {}

    Q_INVOKABLE QJSValue members(int handle)
    {
        Reader r = ask(Writer(Op::Members).u32(uint32_t(handle)));
        QJSValue table = engine.newObject();
        if (fault != Fault::None)
            return table;
        const uint32_t count = r.u32();
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
            const QString name = r.str();
            const int args = r.i32();
            const bool writable = r.u8() != 0;
            const uint32_t kinds = r.u32();
            if (!r.ok() || kinds > 64)
                badFrame();
            QJSValue types = engine.newArray(kinds);
            for (uint32_t k = 0; k < kinds; ++k)
                types.setProperty(k, int(r.u8()));
            QJSValue m = engine.newObject();
            m.setProperty(QStringLiteral("name"), name);
            m.setProperty(QStringLiteral("args"), args);
            m.setProperty(QStringLiteral("writable"), writable);
            m.setProperty(QStringLiteral("types"), types);
            table.setProperty(name.toLower(), m);
        }
        if (!r.done())
            badFrame();
        return table;
    }
    Q_INVOKABLE QJSValue get(int handle, const QString &name)
    {
        return answer(Writer(Op::Get).u32(uint32_t(handle)).str(name));
    }
    Q_INVOKABLE QJSValue set(int handle, const QString &name, const QJSValue &v)
    {
        return answer(Writer(Op::Set).u32(uint32_t(handle)).str(name).value(toWire(v)));
    }
    Q_INVOKABLE QJSValue call(int handle, const QString &name, const QJSValue &args)
    {
        const uint32_t n = args.property(QStringLiteral("length")).toUInt();
        Writer w(Op::Call);
        w.u32(uint32_t(handle)).str(name).u32(n);
        for (uint32_t i = 0; i < n; ++i)
            w.value(toWire(args.property(i)));
        return answer(w);
    }
    Q_INVOKABLE QJSValue msgBox(const QString &prompt, int buttons, const QString &title)
    {
        return answer(Writer(Op::MsgBox).str(prompt).i32(buttons).str(title));
    }
    Q_INVOKABLE QJSValue inputBox(const QString &prompt, const QString &title, const QString &value)
    {
        return answer(Writer(Op::InputBox).str(prompt).str(title).str(value));
    }

    // Whether the engine can give up backtracking on a pattern (patterns.h).
    Q_INVOKABLE bool mayGiveUp(const QString &source, const QString &flags)
    {
        return qumajs::mayGiveUp(source, flags);
    }

    // A second look at a regular expression the engine answered with "no
    // match" (patterns.h): whether the groups are the language's (1 or 0),
    // then the offsets of the match and its groups; or null.
    Q_INVOKABLE QJSValue pattern(const QString &source, const QString &flags,
                                 const QString &subject, double from)
    {
        const qumajs::PatternResult r =
            qumajs::matchPattern(source, flags, subject, qsizetype(from));
        switch (r.kind) {
        case qumajs::PatternResult::Kind::Match: {
            QJSValue out = engine.newArray(uint(r.offsets.size() + 1));
            out.setProperty(0, r.exactGroups ? 1 : 0);
            for (size_t i = 0; i < r.offsets.size(); ++i)
                out.setProperty(quint32(i + 1), r.offsets[i]);
            return out;
        }
        case qumajs::PatternResult::Kind::OutOfMemory:
            engine.throwError(QJSValue::RangeError, QStringLiteral("Out of memory"));
            break;
        case qumajs::PatternResult::Kind::TooManySteps:
            engine.throwError(QJSValue::RangeError,
                              QStringLiteral("Out of stack space: the pattern needs more than "
                                             "4294967295 steps of backtracking on this text"));
            break;
        case qumajs::PatternResult::Kind::Unfaithful:
            engine.throwError(QJSValue::RangeError, undecided());
            break;
        case qumajs::PatternResult::Kind::NoMatch:
            break;
        }
        return QJSValue(QJSValue::NullValue);
    }

    // The error where neither the engine nor the second look can answer.
    Q_INVOKABLE QString undecided() const
    {
        return QStringLiteral(
            "Regular expression too complex: the engine may have given up backtracking on this "
            "text, and the pattern cannot be matched again with its meaning");
    }

    void tell(const Writer &w)
    {
        if (!sendAll(kHostFd, w.frame()))
            ::_exit(0); // the host is gone
    }

private:
    // Sends a request and reads the reply's fault; the reader stands at the
    // value or the error's text.
    Reader ask(const Writer &w)
    {
        const std::string out = w.frame();
        fault = Fault::None;
        if (out.size() > kMaxFrame + sizeof(uint32_t)) {
            fault = Fault::Value;
            engine.throwError(QJSValue::RangeError, QStringLiteral("Out of memory"));
            return Reader(reply = {});
        }
        if (!sendAll(kHostFd, out))
            ::_exit(0);
        readReply();
        Reader r(reply);
        if (Op(r.u8()) != Op::Reply)
            badFrame();
        const uint8_t f = r.u8();
        if (!r.ok() || f > uint8_t(Fault::Value))
            badFrame();
        fault = Fault(f);
        if (fault != Fault::None) {
            const QString text = r.str();
            if (!r.done())
                badFrame();
            engine.throwError(fault == Fault::Model ? QJSValue::RangeError : QJSValue::GenericError,
                              text);
        }
        return r;
    }
    // The host's reply, read in as few reads as it arrives in.
    void readReply()
    {
        for (;;) {
            switch (replies.next(reply)) {
            case FrameBuffer::Next::Frame:
                return;
            case FrameBuffer::Next::TooLong:
                badFrame();
            case FrameBuffer::Next::NeedMore:
                break;
            }
            char buffer[65536];
            const ssize_t n = ::read(kHostFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                badFrame();
            replies.feed(buffer, size_t(n));
        }
    }
    QJSValue answer(const Writer &w)
    {
        Reader r = ask(w);
        if (fault != Fault::None)
            return QJSValue(QJSValue::UndefinedValue);
        const Value v = r.value();
        if (!r.done())
            badFrame();
        return fromWire(v);
    }
    static Value toWire(const QJSValue &v)
    {
        Value out;
        if (v.isUndefined()) {
            out.kind = Kind::Undefined;
        } else if (v.isNull()) {
            out.kind = Kind::Null;
        } else if (v.isBool()) {
            out.kind = Kind::Bool;
            out.boolean = v.toBool();
        } else if (v.isNumber()) {
            // A whole number in the range of an int goes as one, as the
            // engine hands it to a variant.
            const double d = v.toNumber();
            if (d >= -2147483648.0 && d <= 2147483647.0 && double(int32_t(d)) == d &&
                !(d == 0 && std::signbit(d))) {
                out.kind = Kind::Int;
                out.integer = int32_t(d);
            } else {
                out.kind = Kind::Double;
                out.number = d;
            }
        } else {
            out.kind = Kind::String;
            out.text = v.toString();
        }
        return out;
    }
    QJSValue fromWire(const Value &v)
    {
        switch (v.kind) {
        case Kind::Null:
            return QJSValue(QJSValue::NullValue);
        case Kind::Bool:
            return QJSValue(v.boolean);
        case Kind::Int:
            return QJSValue(v.integer);
        case Kind::Double:
            return QJSValue(v.number);
        case Kind::String:
            return QJSValue(v.text);
        case Kind::Object: {
            QJSValue o = engine.newObject();
            o.setProperty(QStringLiteral("handle"), int(v.handle));
            o.setProperty(QStringLiteral("cls"), v.text);
            return o;
        }
        case Kind::Undefined:
            break;
        }
        return QJSValue(QJSValue::UndefinedValue);
    }

    QJSEngine &engine;
    std::string reply;
    FrameBuffer replies{kMaxFrame};
    Fault fault = Fault::None;
};

// The proxy of the model's objects: members without regard to case, a
// method only with its own number of arguments, each argument converted as
// the engine converts it for a parameter of that kind (Type in wire.h).
const char *const kProxy = R"JS(
(function (host, root, rootClass) {
    var proxies = new Map();
    var tables = new Map();
    function fail(text, key) { throw new TypeError(text + ": '" + String(key) + "'"); }
    function convert(v, type) {
        switch (type) {
        case 1: return v | 0;
        case 2: return +v;
        case 3: return v === undefined || v === null ? null : String(v);
        case 4: return !!v;
        default: return v !== null && typeof v === 'object' ? String(v) : v;
        }
    }
    function wrap(value) {
        if (value === null || typeof value !== 'object')
            return value;
        var handle = value.handle;
        var known = proxies.get(handle);
        if (known)
            return known;
        var names = tables.get(value.cls);
        if (!names) {
            names = host.members(handle);
            tables.set(value.cls, names);
        }
        var proxy = new Proxy({}, {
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
                    return wrap(host.get(handle, m.name));
                return function () {
                    if (arguments.length !== m.args)
                        fail("Wrong number of arguments or invalid property assignment", m.name);
                    var args = [];
                    for (var i = 0; i < arguments.length; i++)
                        args.push(convert(arguments[i], m.types[i]));
                    return wrap(host.call(handle, m.name, args));
                };
            },
            set: function (target, key, v) {
                var m = typeof key === 'string' ? names[key.toLowerCase()] : undefined;
                if (m === undefined || m.args >= 0 || !m.writable)
                    fail("Object doesn't support this property or method", key);
                host.set(handle, m.name, v !== null && typeof v === 'object' ? String(v) : v);
                return true;
            },
            has: function (target, key) {
                return typeof key === 'string' && names[key.toLowerCase()] !== undefined;
            }
        });
        proxies.set(handle, proxy);
        return proxy;
    }
    return wrap({ handle: root, cls: rootClass });
})
)JS";

// MsgBox and InputBox as VBScript has them; arguments left out take the
// language's defaults (no buttons but OK, the host's caption, no value).
const char *const kBoxes = R"JS(
(function (global, host) {
    function text(v, none) { return v === undefined ? none : String(v); }
    global.MsgBox = function (prompt, buttons, title) {
        return host.msgBox(text(prompt, ''), buttons === undefined ? 0 : Number(buttons) | 0,
                           text(title, ''));
    };
    global.InputBox = function (prompt, title, value) {
        return host.inputBox(text(prompt, ''), text(title, ''), text(value, ''));
    };
})
)JS";

// Regular expressions: the engine gives up backtracking after a bound of its
// own and then answers "no match" though a match may exist. It can do so only
// on a pattern that repeats a group: there a "no match" is looked at again by
// PCRE2 (the time-out and the memory bound end a search that would run for
// ever), and test, match, replace and search go through exec as the language
// defines them. Every other pattern runs in the engine's own built-ins. The
// engine's split gives wrong pieces (groups that took no part, empty
// matches), so split is the language's always, over exec.
const char *const kPatterns = R"JS(
(function (host) {
    var RE = RegExp, proto = RE.prototype, engineExec = proto.exec, engineTest = proto.test;
    var strProto = String.prototype;
    var own = { replace: strProto.replace, match: strProto.match, search: strProto.search,
                split: strProto.split };
    var hasSymbols = typeof Symbol === 'function';
    var ownSymbol = hasSymbols ? { match: proto[Symbol.match], search: proto[Symbol.search],
                                   replace: proto[Symbol.replace] } : {};
    function define(o, name, f) {
        Object.defineProperty(o, name, { value: f, writable: true, configurable: true });
    }
    function toLength(v) {
        v = Math.floor(Number(v));
        return v > 0 ? Math.min(v, 9007199254740991) : 0;
    }
    function flagsOf(rx, without) {
        var all = (rx.global ? 'g' : '') + (rx.ignoreCase ? 'i' : '') + (rx.multiline ? 'm' : '') +
                  (rx.dotAll ? 's' : '') + (rx.unicode ? 'u' : '') + (rx.sticky ? 'y' : '');
        var out = '';
        for (var i = 0; i < all.length; i++)
            if (!without || without.indexOf(all.charAt(i)) < 0)
                out += all.charAt(i);
        return out;
    }
    // The engine gives an escaped / of a pattern one more backslash in its
    // source (\/ reads \\/): the pattern as it was written.
    var slashTwice = new RE('\\/').source !== '\\/';
    function sourceOf(rx) {
        var s = rx.source;
        return slashTwice ? s.split('\\/').join('/') : s;
    }
    var risky = new Map();
    function mayGiveUp(rx) {
        var key = flagsOf(rx) + '/' + rx.source;
        var v = risky.get(key);
        if (v === undefined) {
            if (risky.size >= 256)
                risky.clear();
            v = host.mayGiveUp(sourceOf(rx), flagsOf(rx));
            risky.set(key, v);
        }
        return v;
    }
    function advance(s, i, unicode) {
        if (!unicode || i + 1 >= s.length)
            return i + 1;
        var c = s.charCodeAt(i), d = s.charCodeAt(i + 1);
        return c >= 0xD800 && c <= 0xDBFF && d >= 0xDC00 && d <= 0xDFFF ? i + 2 : i + 1;
    }
    function text(self) {
        if (self === null || self === undefined)
            throw new TypeError('String.prototype method called on null or undefined');
        return String(self);
    }
    function execOf(rx, s) {
        var keep = rx.global || rx.sticky;
        var from = keep ? toLength(rx.lastIndex) : 0;
        var found = engineExec.call(rx, s);
        if (found !== null || from > s.length || !mayGiveUp(rx))
            return found;
        var m = host.pattern(sourceOf(rx), flagsOf(rx), s, from);
        if (m === null)
            return null;
        var out;
        if (m[0]) {
            out = [];
            for (var i = 1; i < m.length; i += 2)
                out.push(m[i] < 0 ? undefined : s.substring(m[i], m[i + 1]));
            out.index = m[1];
            out.input = s;
        } else {
            // A group inside a repeat is the language's only from the engine:
            // asked where the match starts, it answers at once.
            var probe = new RE(sourceOf(rx), flagsOf(rx, 'gy') + 'y');
            probe.lastIndex = m[1];
            out = engineExec.call(probe, s);
            if (out === null || out.index !== m[1] || out[0].length !== m[2] - m[1])
                throw new RangeError(host.undecided());
        }
        if (keep)
            rx.lastIndex = m[2];
        return out;
    }
    define(proto, 'exec', function exec(string) { return execOf(this, String(string)); });
    define(proto, 'test', function test(s) {
        if (!mayGiveUp(this))
            return engineTest.call(this, s);
        return execOf(this, String(s)) !== null;
    });
    function matchOf(rx, s) {
        if (!rx.global)
            return execOf(rx, s);
        rx.lastIndex = 0;
        var all = [];
        for (;;) {
            var r = execOf(rx, s);
            if (r === null)
                return all.length ? all : null;
            var t = String(r[0]);
            all.push(t);
            if (t === '')
                rx.lastIndex = advance(s, toLength(rx.lastIndex), rx.unicode);
        }
    }
    function searchOf(rx, s) {
        var previous = rx.lastIndex;
        rx.lastIndex = 0;
        var r = execOf(rx, s);
        rx.lastIndex = previous;
        return r === null ? -1 : r.index;
    }
    function substitution(matched, s, position, captures, with_) {
        var out = '', tail = position + matched.length;
        for (var i = 0; i < with_.length; i++) {
            var c = with_.charAt(i);
            if (c !== '$' || i + 1 >= with_.length) {
                out += c;
                continue;
            }
            var n = with_.charAt(i + 1);
            if (n === '$') {
                out += '$';
                i++;
            } else if (n === '&') {
                out += matched;
                i++;
            } else if (n === '`') {
                out += s.substring(0, position);
                i++;
            } else if (n === "'") {
                out += s.substring(tail);
                i++;
            } else if (n >= '0' && n <= '9') {
                var g = n.charCodeAt(0) - 48, used = 1, n2 = with_.charAt(i + 2);
                if (n2 >= '0' && n2 <= '9') {
                    var two = g * 10 + n2.charCodeAt(0) - 48;
                    if (two >= 1 && two <= captures.length) {
                        g = two;
                        used = 2;
                    }
                }
                if (g >= 1 && g <= captures.length) {
                    out += captures[g - 1] === undefined ? '' : captures[g - 1];
                    i += used;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        return out;
    }
    function replaceOf(rx, s, with_) {
        var functional = typeof with_ === 'function';
        if (!functional)
            with_ = String(with_);
        var global = rx.global, results = [];
        if (global)
            rx.lastIndex = 0;
        for (;;) {
            var r = execOf(rx, s);
            if (r === null)
                break;
            results.push(r);
            if (!global)
                break;
            if (String(r[0]) === '')
                rx.lastIndex = advance(s, toLength(rx.lastIndex), rx.unicode);
        }
        var out = '', next = 0;
        for (var k = 0; k < results.length; k++) {
            var m = results[k], matched = String(m[0]);
            var position = Math.max(Math.min(Math.floor(Number(m.index)) || 0, s.length), 0);
            var captures = [];
            for (var j = 1; j < m.length; j++)
                captures.push(m[j] === undefined ? undefined : String(m[j]));
            var replacement = functional
                ? String(with_.apply(undefined, [matched].concat(captures, [position, s])))
                : substitution(matched, s, position, captures, with_);
            if (position >= next) {
                out += s.substring(next, position) + replacement;
                next = position + matched.length;
            }
        }
        return next >= s.length ? out : out + s.substring(next);
    }
    function splitOf(rx, s, limit) {
        var finder = new RE(sourceOf(rx), flagsOf(rx, 'gy') + 'g'), unicode = rx.unicode;
        var out = [], max = limit === undefined ? 4294967295 : limit >>> 0;
        if (max === 0)
            return out;
        var size = s.length;
        if (size === 0) {
            if (execOf(finder, s) === null)
                out.push(s);
            return out;
        }
        var p = 0, q = 0;
        while (q < size) {
            finder.lastIndex = q;
            var z = execOf(finder, s);
            if (z === null || z.index >= size)
                break;
            var e = Math.min(toLength(finder.lastIndex), size);
            if (e === p) {
                q = advance(s, z.index, unicode);
                continue;
            }
            out.push(s.substring(p, z.index));
            if (out.length === max)
                return out;
            p = e;
            for (var i = 1; i < z.length; i++) {
                out.push(z[i]);
                if (out.length === max)
                    return out;
            }
            q = p;
        }
        out.push(s.substring(p));
        return out;
    }
    if (hasSymbols) {
        if (Symbol.match) define(proto, Symbol.match, function (s) {
            return mayGiveUp(this) ? matchOf(this, String(s)) : ownSymbol.match.call(this, s);
        });
        if (Symbol.search) define(proto, Symbol.search, function (s) {
            return mayGiveUp(this) ? searchOf(this, String(s)) : ownSymbol.search.call(this, s);
        });
        if (Symbol.replace) define(proto, Symbol.replace, function (s, w) {
            return mayGiveUp(this) ? replaceOf(this, String(s), w)
                                   : ownSymbol.replace.call(this, s, w);
        });
        if (Symbol.split) define(proto, Symbol.split, function (s, l) { return splitOf(this, String(s), l); });
    }
    define(strProto, 'match', function match(rx) {
        if (!(rx instanceof RE))
            rx = new RE(rx);
        return mayGiveUp(rx) ? matchOf(rx, text(this)) : own.match.call(this, rx);
    });
    define(strProto, 'search', function search(rx) {
        if (!(rx instanceof RE))
            rx = new RE(rx);
        return mayGiveUp(rx) ? searchOf(rx, text(this)) : own.search.call(this, rx);
    });
    define(strProto, 'replace', function replace(rx, with_) {
        if (rx instanceof RE && mayGiveUp(rx))
            return replaceOf(rx, text(this), with_);
        return own.replace.call(this, rx, with_);
    });
    define(strProto, 'split', function split(rx, limit) {
        if (rx instanceof RE)
            return splitOf(rx, text(this), limit);
        return own.split.call(this, rx, limit);
    });
})
)JS";

// JSON as ES5 gives it where the engine leaves it out: a replacer array of
// JSON.stringify (the names kept, in its order, at every level) and the
// reviver of JSON.parse (called from the leaves up, undefined deletes).
const char *const kJson = R"JS(
(function () {
    var stringify = JSON.stringify, parse = JSON.parse;
    function define(name, f) {
        Object.defineProperty(JSON, name, { value: f, writable: true, configurable: true });
    }
    define('stringify', function stringify_(value, replacer, space) {
        if (!Array.isArray(replacer))
            return stringify.call(JSON, value, replacer, space);
        var names = [];
        for (var i = 0; i < replacer.length; i++) {
            var v = replacer[i], name;
            if (typeof v === 'string')
                name = v;
            else if (typeof v === 'number' || v instanceof String || v instanceof Number)
                name = String(v);
            else
                continue;
            if (names.indexOf(name) < 0)
                names.push(name);
        }
        return stringify.call(JSON, value, function (key, v) {
            if (v === null || typeof v !== 'object' || Array.isArray(v) || v instanceof String ||
                v instanceof Number || v instanceof Boolean)
                return v;
            var kept = {};
            for (var k = 0; k < names.length; k++) {
                var item = v[names[k]];
                if (item !== undefined)
                    kept[names[k]] = item;
            }
            return kept;
        }, space);
    });
    define('parse', function parse_(text, reviver) {
        var root = parse.call(JSON, text);
        if (typeof reviver !== 'function')
            return root;
        function walk(holder, key) {
            var v = holder[key];
            if (v !== null && typeof v === 'object') {
                var keys = Array.isArray(v) ? null : Object.keys(v);
                var n = keys ? keys.length : v.length;
                for (var i = 0; i < n; i++) {
                    var k = keys ? keys[i] : String(i);
                    var r = walk(v, k);
                    if (r === undefined)
                        delete v[k];
                    else
                        v[k] = r;
                }
            }
            return reviver.call(holder, key, v);
        }
        return walk({ '': root }, '');
    });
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

// The engine of the running script, for a stop from the main thread (the
// host's SIGUSR1); null before and after the run.
std::mutex engineMutex;
QJSEngine *runningEngine = nullptr;
bool stopAsked = false; // a stop that came before the run begins it stopped

void setRunning(QJSEngine *engine)
{
    std::lock_guard lock(engineMutex);
    runningEngine = engine;
    if (engine && stopAsked)
        engine->setInterrupted(true);
}

void stopRunning()
{
    std::lock_guard lock(engineMutex);
    stopAsked = true;
    if (runningEngine)
        runningEngine->setInterrupted(true);
}

// Runs the script with the marks that keep its line (see jslines.h); where
// the engine refuses the marked text before any of it ran, the text as it is.
QJSValue evaluate(QJSEngine &engine, const QString &text)
{
    script::setUpLines(engine);
    const QString marked = script::markLines(text);
    QJSValue result = engine.evaluate(marked, QStringLiteral("script"), 1);
    if (marked != text && result.isError() && !engine.isInterrupted() &&
        result.property(QStringLiteral("name")).toString() == QLatin1String("SyntaxError") &&
        script::lastLine(engine) == 0)
        result = engine.evaluate(text, QStringLiteral("script"), 1);
    return result;
}

void run()
{
    std::string frame;
    if (!readFrame(kHostFd, kMaxHostFrame, frame))
        badFrame();
    Reader r(frame);
    const Op op = Op(r.u8());
    const QString text = r.str();
    const uint32_t root = r.u32();
    const QString rootClass = r.str();
    if (op != Op::Run || !r.done())
        badFrame();

    QJSEngine engine;
    Host host(engine);
    QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
    const QJSValue hostValue = engine.newQObject(&host);
    const QJSValue winQUMA = engine.evaluate(QString::fromLatin1(kProxy), QStringLiteral("winQUMA"))
                                 .call({hostValue, int(root), rootClass});
    engine.globalObject().setProperty(QStringLiteral("winQUMA"), winQUMA);
    engine.evaluate(QString::fromLatin1(kBoxes), QStringLiteral("boxes"))
        .call({engine.globalObject(), hostValue});
    engine.evaluate(QString::fromLatin1(kPatterns), QStringLiteral("patterns")).call({hostValue});
    engine.evaluate(QString::fromLatin1(kJson), QStringLiteral("json")).call();
    host.tell(Writer(Op::Ready));

    setRunning(&engine);
    const QJSValue result = evaluate(engine, text);
    setRunning(nullptr);
    Writer done(Op::Done);
    if (engine.isInterrupted())
        done.u8(0)
            .i32(script::lastLine(engine))
            .str(QStringLiteral("Interrupted"));
    else if (result.isError())
        done.u8(0).i32(scriptLine(result)).str(result.toString().left(4096));
    else
        done.u8(1).i32(0).str(QString());
    host.tell(done);
}

} // namespace

int main(int argc, char **argv)
{
    // Ends with the host; a host that ended before this line is seen by the
    // parent's id.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || std::to_string(::getppid()) != argv[1])
        return kExitBadStart;
    // When the machine runs out of memory, the kernel ends this process
    // before the program that holds the measurements.
    if (std::FILE *f = std::fopen("/proc/self/oom_score_adj", "w")) {
        std::fputs("1000", f);
        std::fclose(f);
    }
    // The engine compiles a function to machine code at its first call (its
    // default waits for the third): a loop in a function called once, with
    // the line marks in it, runs at the compiled speed.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
        qputenv("QV4_JIT_CALL_THRESHOLD", "0");
    QCoreApplication app(argc, argv);
    // The host's stop comes as SIGUSR1, taken here on the main thread (the
    // script's thread inherits the blocked signal): the engine then ends
    // the script at its next statement, and the script's thread tells the
    // host the line that ran.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    QThread *thread = QThread::create([] {
        run();
        // Nothing of the engine is needed any more: the host reads the end.
        ::_exit(0);
    });
    thread->setStackSize(kStackBytes);
    thread->start();
    for (;;) {
        const timespec wait{0, 100'000'000};
        if (::sigtimedwait(&stop, nullptr, &wait) == SIGUSR1)
            stopRunning();
        if (thread->isFinished())
            return 0;
    }
}

#include "main.moc"
