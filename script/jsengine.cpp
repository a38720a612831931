// JScript over the object model. The script runs in qumajs, a process of its
// own (the Qt JS engine has no bound of its heap, and a failed allocation
// ends its process): this side starts it, answers the model's calls on the
// script's thread, bounds its memory and its time, and kills it to stop it.
// Members are found without regard to case and a method runs only with its
// own number of arguments (qumajs's proxy); the model's errors go back as
// exceptions the script can catch.
#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"
#include "script/boxes.h"
#include "script/context.h"
#include "script/engines.h"
#include "script/model.h"
#include "script/wire.h"

extern char **environ;

namespace script {

namespace {

using namespace wire;

constexpr const char *kProgram = "qumajs";
// How often the process's memory is looked at while it runs.
constexpr auto kMemoryCheck = std::chrono::milliseconds(10);
// The most objects of the model one script is handed.
constexpr size_t kMaxObjects = 4096;
// How long a process that told its end may take to go.
constexpr int kExitWaitMs = 2000;
// How long a stopped script may take to end and tell its line.
constexpr auto kStopGrace = std::chrono::milliseconds(2000);

// The script's context on this side: a model error waits here until the
// member returns; a stop (time-out, the host going) ends the process.
class JsContext : public ScriptContext {
public:
    void raise(const QString &description) override
    {
        if (!error)
            error = description;
    }
    std::optional<QString> error;
};

// The process of one script: started with one end of a socket pair, killed
// and reaped when this goes.
class Child {
public:
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            reap();
        }
        if (fd >= 0)
            ::close(fd);
    }

    // Empty when started, else why not.
    QString start(const std::string &program)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return QStringLiteral("no socket for the JScript process");
        fd = pair[0];
        int theirs = pair[1];
        // Descriptor 3 in the process: dup2 onto itself would keep the
        // close-on-exec mark.
        if (theirs == 3) {
            theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
            ::close(pair[1]);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const std::string parent = std::to_string(::getpid());
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(parent.c_str()),
                        nullptr};
        const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(theirs);
        if (failed != 0) {
            pid = -1;
            return QStringLiteral("the program %1 cannot be started (%2)")
                .arg(QString::fromStdString(program), QString::fromLocal8Bit(std::strerror(failed)));
        }
        return {};
    }

    // The process's resident memory in bytes, 0 when it cannot be read.
    int64_t resident() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
        const int f = ::open(path, O_RDONLY | O_CLOEXEC);
        if (f < 0)
            return 0;
        char text[128] = {};
        const ssize_t n = ::read(f, text, sizeof text - 1);
        ::close(f);
        long long size = 0, pages = 0;
        if (n <= 0 || std::sscanf(text, "%lld %lld", &size, &pages) != 2)
            return 0;
        return int64_t(pages) * ::sysconf(_SC_PAGESIZE);
    }

    void kill()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }

    // Asks the process to stop its script: it then tells the line that ran.
    void interrupt()
    {
        if (pid > 0)
            ::kill(pid, SIGUSR1);
    }

    // Waits for the process to end; how it ended as waitpid's status.
    int reap()
    {
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }

    // Waits up to ms for the process to end by itself; its status, or
    // nothing while it still runs.
    std::optional<int> ended(int ms)
    {
        for (int waited = 0; pid > 0; waited += 10) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return status;
            }
            if (waited >= ms)
                return std::nullopt;
            ::usleep(10000);
        }
        return std::nullopt;
    }

    int fd = -1;
    pid_t pid = -1;
};

// The objects of the tree handed to the process, by handle.
class Objects {
public:
    explicit Objects(QObject *root) : root(root) {}
    bool isModel(QObject *o) const
    {
        for (; o; o = o->parent())
            if (o == root)
                return true;
        return false;
    }
    // Its handle; nothing when the script was handed too many.
    std::optional<uint32_t> handleOf(QObject *o)
    {
        const auto it = handles.constFind(o);
        if (it != handles.constEnd())
            return *it;
        if (objects.size() >= kMaxObjects)
            return std::nullopt;
        objects.push_back(o);
        handles.insert(o, uint32_t(objects.size() - 1));
        return uint32_t(objects.size() - 1);
    }
    QObject *object(uint32_t handle) const
    {
        return handle < objects.size() ? objects[handle] : nullptr;
    }

private:
    QObject *root;
    std::vector<QObject *> objects;
    QHash<QObject *, uint32_t> handles;
};

Type typeOf(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Int:
        return Type::Int;
    case QMetaType::Double:
        return Type::Double;
    case QMetaType::QString:
        return Type::String;
    case QMetaType::Bool:
        return Type::Bool;
    case QMetaType::QVariant:
        return Type::Variant;
    default:
        return Type::Other;
    }
}

// A double stored in an int as the engine stores it (truncated; NaN and
// numbers outside the range give the processor's answer to that, INT_MIN).
int32_t truncated(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return int32_t(d);
}

QString kindName(const Value &v)
{
    switch (v.kind) {
    case Kind::Undefined:
        return QStringLiteral("[undefined]");
    case Kind::Null:
        return QStringLiteral("std::nullptr_t");
    case Kind::Bool:
        return QStringLiteral("bool");
    case Kind::Int:
        return QStringLiteral("int");
    case Kind::Double:
        return QStringLiteral("double");
    default:
        return QStringLiteral("QString");
    }
}

QVariant plain(const Value &v)
{
    switch (v.kind) {
    case Kind::Bool:
        return v.boolean;
    case Kind::Int:
        return v.integer;
    case Kind::Double:
        return v.number;
    case Kind::String:
        return v.text;
    default:
        return {};
    }
}

// A value of the script for a parameter or property of type t, converted as
// the engine converts it; nothing (with the engine's text) when it does not
// fit.
std::optional<QVariant> toQt(const Value &v, QMetaType t, QString &error)
{
    const int id = t.id();
    if (id == QMetaType::QVariant)
        return plain(v);
    if (v.kind == Kind::Int && id == QMetaType::Int)
        return QVariant(v.integer);
    if (v.kind == Kind::Double && id == QMetaType::Int)
        return QVariant(truncated(v.number));
    if ((v.kind == Kind::Int || v.kind == Kind::Double) && id == QMetaType::Double)
        return QVariant(v.kind == Kind::Int ? double(v.integer) : v.number);
    if (v.kind == Kind::Null && id == QMetaType::QString)
        return QVariant(QString());
    QVariant out = plain(v);
    if (v.kind != Kind::Undefined && v.kind != Kind::Null && out.convert(t))
        return out;
    error = QStringLiteral("Cannot assign %1 to %2").arg(kindName(v), QLatin1String(t.name()));
    return std::nullopt;
}

// Serves the process of one script until it has ended.
class Server {
public:
    Server(Child &c, TwinQUMA &root, JsContext &context, int64_t memoryLimit)
        : child(c), objects(&root), context(context), memoryLimit(memoryLimit)
    {
    }

    // How the script ended.
    EngineResult run(const QString &text, TwinQUMA &root)
    {
        // qumajs takes no longer frame: said here rather than by its end.
        if (text.size() > kMaxScriptChars)
            return failed(QStringLiteral("The script is longer than %1 characters").arg(kMaxScriptChars));
        const std::optional<uint32_t> rootHandle = objects.handleOf(&root);
        if (!send(Writer(Op::Run).str(text).u32(*rootHandle).str(className(root.metaObject()))))
            return ending();
        FrameBuffer in(kMaxFrame);
        auto checked = std::chrono::steady_clock::now();
        char buffer[65536];
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (stopRequested()) {
                // A stopped script is asked to end and to tell the line it
                // ran; one that does not within the grace (inside a long
                // built-in, say) is killed.
                if (!stopping) {
                    stopping = true;
                    stopDeadline = now + kStopGrace;
                    child.interrupt();
                } else if (now >= stopDeadline) {
                    return stopped();
                }
            }
            if (baseline >= 0 && now - checked >= kMemoryCheck) {
                checked = now;
                if (child.resident() - baseline > memoryLimit)
                    return outOfMemory();
            }
            pollfd p{child.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 10);
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return ending();
            in.feed(buffer, size_t(n));
            std::string frame;
            for (;;) {
                const FrameBuffer::Next next = in.next(frame);
                if (next == FrameBuffer::Next::NeedMore)
                    break;
                if (next == FrameBuffer::Next::TooLong)
                    return malformed();
                if (std::optional<EngineResult> end = handle(frame, text))
                    return *end;
            }
        }
    }

private:
    // One frame of the process: answered, or the script's end.
    std::optional<EngineResult> handle(const std::string &frame, const QString &text)
    {
        Reader r(frame);
        const Op op = Op(r.u8());
        // A stopped script reaches the model no more: each of its calls
        // fails until it has ended.
        if (stopping && op != Op::Ready && op != Op::Done)
            return fault(Fault::Model, QStringLiteral("The script was stopped"));
        switch (op) {
        case Op::Ready:
            if (!r.done())
                return malformed();
            baseline = child.resident();
            return std::nullopt;
        case Op::Done: {
            EngineResult result;
            result.ok = r.u8() != 0;
            result.line = r.i32();
            result.description = r.str();
            if (!r.done())
                return malformed();
            if (stopping) {
                result.ok = false;
                result.timedOut = true;
            }
            if (!result.ok)
                result.lineText = sourceLine(text, result.line);
            if (!child.ended(kExitWaitMs))
                child.kill();
            return result;
        }
        case Op::Members: {
            QObject *o = objects.object(r.u32());
            if (!o || !r.done())
                return malformed();
            return reply(members(o));
        }
        case Op::Get: {
            QObject *o = objects.object(r.u32());
            const QString name = r.str();
            if (!o || !r.done())
                return malformed();
            const int index = o->metaObject()->indexOfProperty(name.toLatin1().constData());
            if (index < o->metaObject()->propertyOffset())
                return malformed();
            context.error.reset();
            const QVariant v = o->metaObject()->property(index).read(o);
            return answer(v);
        }
        case Op::Set: {
            QObject *o = objects.object(r.u32());
            const QString name = r.str();
            const Value v = r.value();
            if (!o || !r.done())
                return malformed();
            const int index = o->metaObject()->indexOfProperty(name.toLatin1().constData());
            if (index < o->metaObject()->propertyOffset() ||
                !o->metaObject()->property(index).isWritable())
                return malformed();
            const QMetaProperty p = o->metaObject()->property(index);
            QString error;
            const std::optional<QVariant> value = toQt(v, p.metaType(), error);
            if (!value)
                return fault(Fault::Value, error);
            context.error.reset();
            p.write(o, *value);
            return answer(QVariant());
        }
        case Op::Call:
            return call(r);
        case Op::MsgBox: {
            const QString prompt = r.str();
            const int32_t buttons = r.i32();
            const QString title = r.str();
            if (!r.done())
                return malformed();
            Value v;
            v.kind = Kind::Int;
            v.integer =
                messageBox(prompt, title.isEmpty() ? boxCaption() : title, uint32_t(buttons));
            return reply(Writer(Op::Reply).u8(uint8_t(Fault::None)).value(v));
        }
        case Op::InputBox: {
            const QString prompt = r.str(), title = r.str(), value = r.str();
            if (!r.done())
                return malformed();
            Value v;
            v.kind = Kind::String;
            v.text = inputBox(prompt, title.isEmpty() ? boxCaption() : title, value)
                         .value_or(QString());
            return reply(Writer(Op::Reply).u8(uint8_t(Fault::None)).value(v));
        }
        default:
            return malformed();
        }
    }

    std::optional<EngineResult> call(Reader &r)
    {
        QObject *o = objects.object(r.u32());
        const QString name = r.str();
        const uint32_t count = r.u32();
        if (!o || !r.ok() || count > 10)
            return malformed();
        std::vector<Value> args;
        for (uint32_t i = 0; i < count; ++i)
            args.push_back(r.value());
        if (!r.done())
            return malformed();
        const QMetaObject *meta = o->metaObject();
        int index = -1;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Method &&
                meta->method(i).name() == name.toLatin1())
                index = i;
        if (index < 0 || meta->method(index).parameterCount() != int(count))
            return malformed();
        const QMetaMethod method = meta->method(index);
        // Arguments as QVariants of the parameter types.
        std::vector<QVariant> values;
        for (uint32_t i = 0; i < count; ++i) {
            QString error;
            std::optional<QVariant> v = toQt(args[i], method.parameterMetaType(int(i)), error);
            if (!v)
                return fault(Fault::Value, error);
            values.push_back(std::move(*v));
        }
        context.error.reset();
        const QVariant result = callMethod(o, method, values);
        return answer(result);
    }

    Writer members(QObject *o) const
    {
        const QMetaObject *meta = o->metaObject();
        Writer w(Op::Reply);
        w.u8(uint8_t(Fault::None));
        uint32_t count = 0;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            ++count;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            count += meta->method(i).methodType() == QMetaMethod::Method;
        w.u32(count);
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            w.str(QString::fromLatin1(p.name())).i32(-1).u8(p.isWritable()).u32(0);
        }
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Method)
                continue;
            w.str(QString::fromLatin1(m.name())).i32(m.parameterCount()).u8(0);
            w.u32(uint32_t(m.parameterCount()));
            for (int k = 0; k < m.parameterCount(); ++k)
                w.u8(uint8_t(typeOf(m.parameterMetaType(k))));
        }
        return w;
    }

    // The value a member gave, or the error the model raised meanwhile.
    std::optional<EngineResult> answer(const QVariant &v)
    {
        if (context.error)
            return fault(Fault::Model, *std::exchange(context.error, std::nullopt));
        if (context.stop.load(std::memory_order_relaxed))
            return stopped();
        Value out;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            break;
        case QMetaType::Int:
            out.kind = Kind::Int;
            out.integer = v.toInt();
            break;
        case QMetaType::Double:
            out.kind = Kind::Double;
            out.number = v.toDouble();
            break;
        case QMetaType::Bool:
            out.kind = Kind::Bool;
            out.boolean = v.toBool();
            break;
        default:
            if (v.metaType().flags() & QMetaType::PointerToQObject) {
                QObject *o = v.value<QObject *>();
                if (!o || !objects.isModel(o)) {
                    out.kind = Kind::Null;
                    break;
                }
                const std::optional<uint32_t> h = objects.handleOf(o);
                if (!h)
                    return fault(Fault::Model, QStringLiteral("Out of memory"));
                out.kind = Kind::Object;
                out.handle = *h;
                out.text = className(o->metaObject());
                break;
            }
            out.kind = Kind::String;
            out.text = v.toString();
            if (out.text.size() > qsizetype(kMaxFrame / 4))
                return fault(Fault::Model, QStringLiteral("Out of memory"));
        }
        return reply(Writer(Op::Reply).u8(uint8_t(Fault::None)).value(out));
    }

    std::optional<EngineResult> fault(Fault f, const QString &text)
    {
        return reply(Writer(Op::Reply).u8(uint8_t(f)).str(text));
    }

    std::optional<EngineResult> reply(const Writer &w)
    {
        if (!send(w))
            return ending();
        return std::nullopt;
    }

    // Sends a frame while the script may run on: a stop ends the wait.
    bool send(const Writer &w)
    {
        const std::string bytes = w.frame();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(child.fd, bytes.data() + done, bytes.size() - done,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                return false;
            // The socket is full: wait until the process reads.
            if (stopRequested())
                return false;
            pollfd p{child.fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }

    EngineResult failed(const QString &description)
    {
        child.kill();
        child.reap();
        EngineResult r;
        r.ok = false;
        r.description = description;
        return r;
    }
    EngineResult stopped()
    {
        EngineResult r = failed(QString());
        r.timedOut = true;
        return r;
    }
    EngineResult outOfMemory() { return failed(QStringLiteral("Out of memory")); }
    EngineResult malformed()
    {
        return failed(QStringLiteral("The JScript process sent a message that cannot be read"));
    }
    // The process went without telling how the script ended (or, sending
    // to it, a stop came first).
    EngineResult ending()
    {
        if (stopRequested())
            return stopped();
        std::optional<int> ended = child.ended(kExitWaitMs);
        if (!ended) {
            child.kill();
            ended = child.reap();
        }
        const int status = *ended;
        if (WIFSIGNALED(status))
            return failed(QStringLiteral("The JScript process ended unexpectedly (signal %1)")
                              .arg(WTERMSIG(status)));
        return failed(QStringLiteral("The JScript process ended unexpectedly (exit code %1)")
                          .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }

    Child &child;
    Objects objects;
    JsContext &context;
    int64_t memoryLimit;
    int64_t baseline = -1; // the resident memory of the made engine
    bool stopping = false; // the process was asked to stop its script
    std::chrono::steady_clock::time_point stopDeadline;
};

} // namespace

EngineResult runJScript(const QString &text, TwinQUMA &root, const EngineHooks &hooks)
{
    JsContext context;
    EngineScope scope(hooks);
    context.deadline = hooks.deadline;
    if (hooks.started)
        hooks.started([&context] { context.halt(); });
    Child child;
    const std::string program =
        base::findCaseInsensitive(base::moduleDir() + kProgram).value_or(base::moduleDir() + kProgram);
    const QString why = child.start(program);
    if (!why.isEmpty()) {
        EngineResult r;
        r.ok = false;
        r.description = QStringLiteral("JScript cannot run: %1").arg(why);
        return r;
    }
    Server server(child, root, context, hooks.memoryLimit);
    return server.run(text, root);
}

} // namespace script
