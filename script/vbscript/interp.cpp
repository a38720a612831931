#include "script/vbscript/interp.h"

#include <QtCore/QDate>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#include "base/datetime.h"
#include "script/vbscript/builtins.h"
#include "script/vbscript/classes.h"
#include "script/vbscript/memory.h"
#include "script/vbscript/parser.h"
#include "script/vbscript/runtime.h"
#include "script/vbscript/stack.h"

namespace vb {

namespace {

constexpr int kMaxCallDepth = 1000;
constexpr size_t kSpareGlobals = 4096;

// The Err object: Number (its default), Description, Source, Clear, Raise.
class ErrObject : public Dispatch {
public:
    explicit ErrObject(Interpreter &in) : in(in) {}
    enum Id { Number, Description, Source, Clear, Raise, HelpFile, HelpContext, IdCount };

    const void *typeKey() const override
    {
        static const char key = 0;
        return &key;
    }
    int memberId(const String &l) const override
    {
        static constexpr MemberName<Id> members[] = {
            {u"number", Number},
            {u"description", Description},
            {u"source", Source},
            {u"clear", Clear},
            {u"raise", Raise},
            {u"helpfile", HelpFile},
            {u"helpcontext", HelpContext},
        };
        static_assert(namesEveryId(members, IdCount), "every member of Err has one name");
        for (const MemberName<Id> &m : members)
            if (l == m.name)
                return m.id;
        return -1;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        const bool put = use == Use::Put;
        const size_t given = args.size() - (put ? 1 : 0);
        switch (id) {
        case Number:
        case Description:
        case Source:
        case HelpFile:
        case HelpContext:
            if (given)
                raise(err::WrongArguments);
            if (put) {
                const Variant &v = args.back();
                if (id == Number)
                    in.err.number = toLong(v);
                else if (id == Description)
                    in.err.description = toString(v);
                else if (id == Source)
                    in.err.source = toString(v);
                else if (id == HelpFile)
                    in.err.helpFile = toString(v);
                else
                    in.err.helpContext = toLong(v);
                return {};
            }
            if (id == Number)
                return Variant::lng(in.err.number);
            if (id == Description)
                return Variant::str(in.err.description);
            if (id == Source)
                return Variant::str(in.err.source);
            if (id == HelpFile)
                return Variant::str(in.err.helpFile);
            return Variant::lng(in.err.helpContext);
        case Clear:
            if (put || given)
                raise(err::WrongArguments);
            in.clearErr();
            return {};
        case Raise: {
            if (put || given < 1 || given > 5)
                raise(err::WrongArguments);
            // The number: the language's own errors also as their HRESULT
            // (&H800A0000 + n), and the system's HRESULTs of errors the
            // language knows as those (&H8007000E is 7); 0 and positive
            // numbers beyond 65535 are no error numbers.
            VbError e;
            e.number = errorOfHresult(toLong(args[0]));
            if (e.number == 0 || e.number > 65535)
                raise(err::InvalidCall);
            // What is not given keeps the Err object's value, unless it was
            // cleared: then the source of the language's errors, the
            // number's own text.
            auto has = [&](size_t i) { return given > i && !args[i].isMissing(); };
            e.source = has(1)                 ? toString(args[1])
                       : !in.err.source.empty() ? in.err.source
                                                : String(kRuntimeSource);
            e.description = has(2)                      ? toString(args[2])
                            : !in.err.description.empty() ? in.err.description
                                                          : errorText(e.number);
            e.helpFile = has(3) ? toString(args[3]) : in.err.helpFile;
            e.helpContext = has(4) ? toLong(args[4]) : in.err.helpContext;
            throw e;
        }
        default:
            raise(err::NoSuchMember);
        }
    }
    String typeName() const override { return u"ErrObject"; }
    bool defaultValue(Variant &out) override
    {
        out = Variant::lng(in.err.number);
        return true;
    }

private:
    Interpreter &in;
};

struct DepthGuard {
    explicit DepthGuard(int &d) : d(d)
    {
        if (++d > kMaxCallDepth) {
            --d;
            raise(err::OutOfStack);
        }
    }
    ~DepthGuard() { --d; }
    int &d;
};

bool isLiteral(const Expr &e) { return e.kind == EK::Literal; }

String trimmed(const String &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.substr(b, e - b);
}

// Line `line` (from 1) of a text, trimmed; empty when there is none.
String sourceLine(const String &source, int line)
{
    if (line < 1)
        return {};
    size_t start = 0;
    for (int l = 1; l < line; ++l) {
        start = source.find_first_of(u"\r\n", start);
        if (start == String::npos)
            return {};
        if (source[start] == u'\r' && start + 1 < source.size() && source[start + 1] == u'\n')
            ++start;
        ++start;
    }
    const size_t end = source.find_first_of(u"\r\n", start);
    return trimmed(source.substr(start, end == String::npos ? end : end - start));
}

// Integer + - * on Integer and Long without leaving the fast path.
bool fastArithmetic(Op op, const Variant &a, const Variant &b, Variant &out)
{
    const VT ta = a.type(), tb = b.type();
    if ((ta == VT::Long || ta == VT::Integer) && (tb == VT::Long || tb == VT::Integer)) {
        const int64_t x = ta == VT::Long ? a.asLong() : a.asInteger();
        const int64_t y = tb == VT::Long ? b.asLong() : b.asInteger();
        int64_t r;
        switch (op) {
        case Op::Add:
            r = x + y;
            break;
        case Op::Sub:
            r = x - y;
            break;
        case Op::Mul:
            r = x * y;
            break;
        default:
            return false;
        }
        if (ta == VT::Integer && tb == VT::Integer && r >= INT16_MIN && r <= INT16_MAX)
            out = Variant::integer(int16_t(r));
        else if (r >= INT32_MIN && r <= INT32_MAX)
            out = Variant::lng(int32_t(r));
        else
            out = Variant::dbl(double(r));
        return true;
    }
    if (ta == VT::Double && tb == VT::Double) {
        double r;
        switch (op) {
        case Op::Add:
            r = a.asDouble() + b.asDouble();
            break;
        case Op::Sub:
            r = a.asDouble() - b.asDouble();
            break;
        case Op::Mul:
            r = a.asDouble() * b.asDouble();
            break;
        default:
            return false;
        }
        if (!std::isfinite(r))
            return false;
        out = Variant::dbl(r);
        return true;
    }
    return false;
}

} // namespace

struct Interpreter::Holds {
    // The arrays whose elements are passed ByRef: kept alive and locked
    // against ReDim and Erase until the call returns.
    std::vector<Variant> arrays;
    ~Holds()
    {
        for (Variant &a : arrays)
            --a.asArray()->locks;
    }
};

Interpreter::Interpreter(Host &host, std::vector<std::pair<String, Variant>> named,
                         const std::atomic<bool> *abort)
    : hostRef(host), abortFlag(abort)
{
    ErrObject *e = new ErrObject(*this);
    objects.push_back(Variant::object(e));
    for (auto &[name, value] : named) {
        objectNames.push_back(lower(name));
        objects.push_back(std::move(value));
    }
}

Interpreter::~Interpreter()
{
    // Values may refer to the host's objects: drop them while the host lives.
    globals.clear();
    objects.clear();
    while (valueHolders) // held from outside the script: they outlive its list
        valueHolders->unlist();
}

void Interpreter::setErr(const VbError &e)
{
    err.number = e.number;
    err.description = e.description;
    err.source = e.source.empty() ? String(kRuntimeSource) : e.source;
    err.helpFile = e.helpFile;
    err.helpContext = e.helpContext;
}

namespace {

thread_local const std::atomic<bool> *g_abort = nullptr;
thread_local Host *g_host = nullptr;

} // namespace

bool abortRequested() { return g_abort && g_abort->load(std::memory_order_relaxed); }

int yearToday()
{
    return g_host ? base::decodeDate(g_host->now()).year : QDate::currentDate().year();
}

Outcome Interpreter::run(const String &source)
{
    // The stop flag of the script on this thread, for abortRequested().
    // Its host's clock for yearToday().
    struct AbortScope {
        const std::atomic<bool> *outer = g_abort;
        Host *outerHost = g_host;
        AbortScope(const std::atomic<bool> *flag, Host *host)
        {
            g_abort = flag;
            g_host = host;
        }
        ~AbortScope()
        {
            g_abort = outer;
            g_host = outerHost;
        }
    } abortScope(abortFlag, &hostRef);
    Outcome out;
    stackFloor = vb::stackFloor();
    auto fill = [&](int number, int line, const String &description) {
        out.ok = false;
        out.number = number;
        out.line = line;
        out.description = description;
        out.lineText = sourceLine(source, line);
    };
    try {
        program = parse(source, objectNames);
    } catch (const CompileError &c) {
        out.compileError = true;
        fill(c.number, c.line, c.description);
        return out;
    } catch (const VbError &e) { // the text passes the memory budget
        fill(e.number, e.line, e.report());
        return out;
    } catch (const VbAbort &a) {
        out.aborted = true;
        fill(0, a.line, String());
        return out;
    } catch (const std::bad_alloc &) {
        fill(err::OutOfMemory, 0, errorText(err::OutOfMemory));
        return out;
    }
    // Room for the variables that Execute and ExecuteGlobal may add: the
    // globals never move while the script runs.
    globals.reserve(size_t(program->globals) + kSpareGlobals);
    globals.assign(size_t(program->globals), Variant());
    Frame top{globals.data(), false};
    FrameScope scope(frame, top);
    try {
        execBlock(program->main, top);
    } catch (const VbError &e) {
        fill(e.number, e.line, e.report());
    } catch (const VbAbort &a) {
        out.aborted = true;
        fill(0, abortLine ? abortLine : a.line, String());
    } catch (const std::bad_alloc &) {
        fill(err::OutOfMemory, 0, errorText(err::OutOfMemory));
    }
    releaseObjects();
    // A stop while the Class_Terminate of the script's last objects ran: the
    // script did not end by itself.
    if (!out.aborted && aborting()) {
        out = Outcome();
        out.aborted = true;
        fill(0, abortLine, String());
    }
    return out;
}

// ---- Statements ----

Interpreter::Flow Interpreter::execBlock(const Block &b, Frame &f)
{
    checkStack();
    for (const StmtPtr &s : b) {
        Flow flow;
        try {
            // A stop kept by a Class_Terminate (a release in the statement
            // before) ends the script here.
            checkAbort();
            flow = exec(*s, f);
        } catch (VbError &e) {
            if (e.line == 0)
                e.line = s->line;
            if (!f.resumeNext)
                throw;
            setErr(e);
            continue;
        } catch (VbAbort &a) {
            if (a.line == 0)
                a.line = s->line;
            throw;
        }
        if (flow != Flow::Normal)
            return flow;
    }
    return Flow::Normal;
}

// One statement, by its kind (the kinds and their handlers: ast.h).
Interpreter::Flow Interpreter::exec(const Stmt &s, Frame &f)
{
    switch (s.kind) {
#define VB_EXEC(kind, node, name)                                                                  \
    case SK::kind:                                                                                 \
        return exec##name(static_cast<const node &>(s), f);
        VB_STATEMENTS(VB_EXEC)
#undef VB_EXEC
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execAssign(const AssignStmt &s, Frame &f)
{
    assign(*s.target, eval(*s.value, f), f, s.kind == SK::SetAssign);
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execCall(const CallStmt &s, Frame &f)
{
    const Expr &c = *s.call;
    if (c.kind == EK::Member) {
        member(static_cast<const MemberExpr &>(c), f, Use::Call, nullptr);
    } else if (c.kind == EK::CallBuiltin) {
        const auto &b = static_cast<const CallBuiltinExpr &>(c);
        callBuiltin(b, f, true);
        if (b.fn->use == Builtin::Use::ValueOnly)
            raise(err::UnsupportedType);
    } else {
        eval(c, f);
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execExit(const ExitStmt &s, Frame &)
{
    switch (s.what) {
    case ExitStmt::What::For:
        return Flow::ExitFor;
    case ExitStmt::What::Do:
        return Flow::ExitDo;
    default:
        return Flow::ExitProc;
    }
}

Interpreter::Flow Interpreter::execOnError(const OnErrorStmt &s, Frame &f)
{
    f.resumeNext = s.resumeNext;
    clearErr();
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execNop(const NopStmt &, Frame &) { return Flow::Normal; }

// The truth of a condition: Null counts as False.
bool Interpreter::condition(const Expr &e, Frame &f)
{
    const Variant v = eval(e, f);
    if (v.type() == VT::Boolean)
        return v.asBoolean();
    if (v.isNull())
        return false;
    return toBoolean(v);
}

Interpreter::Flow Interpreter::execIf(const IfStmt &s, Frame &f)
{
    for (size_t i = 0; i < s.conditions.size(); ++i) {
        bool taken;
        try {
            taken = condition(*s.conditions[i], f);
        } catch (VbError &e) {
            // Under On Error Resume Next the statement after a failing If
            // condition is the first one of its block.
            if (!f.resumeNext)
                throw;
            setErr(e);
            taken = true;
        }
        if (taken)
            return execBlock(s.blocks[i], f);
    }
    return execBlock(s.elseBlock, f);
}

Interpreter::Flow Interpreter::execSelect(const SelectStmt &s, Frame &f)
{
    const Variant subject = eval(*s.subject, f);
    const bool subjectHard = isLiteral(*s.subject);
    for (const SelectStmt::Case &c : s.cases) {
        for (const ExprPtr &v : c.values) {
            if (caseMatches(subject, eval(*v, f), subjectHard, isLiteral(*v)))
                return execBlock(c.body, f);
        }
    }
    return execBlock(s.elseBlock, f);
}

Interpreter::Flow Interpreter::execFor(const ForStmt &s, Frame &f)
{
    Variant *counter =
        s.counter->kind == EK::Var ? &var(static_cast<const VarExpr &>(*s.counter), f) : nullptr;
    if (!counter)
        eval(*s.counter, f); // raises: the name is undefined
    Variant from = eval(*s.from, f);
    const Variant to = eval(*s.to, f);
    const Variant step = s.step ? eval(*s.step, f) : Variant::integer(1);
    if (from.isString())
        from = Variant::dbl(toDouble(from));
    const double end = toDouble(to);
    const double stepValue = toDouble(step);
    const bool intStep = step.type() == VT::Integer || step.type() == VT::Long;
    const int64_t stepInt = intStep ? int64_t(stepValue) : 0;
    *counter = std::move(from);
    for (;;) {
        checkAbort();
        const VT t = counter->type();
        double v;
        if (t == VT::Long)
            v = counter->asLong();
        else if (t == VT::Integer)
            v = counter->asInteger();
        else
            v = toDouble(*counter);
        if (stepValue >= 0 ? v > end : v < end)
            break;
        const Flow flow = execBlock(s.body, f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
        if (intStep && counter->type() == VT::Long) {
            const int64_t n = int64_t(counter->asLong()) + stepInt;
            *counter = n >= INT32_MIN && n <= INT32_MAX ? Variant::lng(int32_t(n))
                                                        : Variant::dbl(double(n));
        } else if (step.type() == VT::Integer && counter->type() == VT::Integer) {
            const int64_t n = int64_t(counter->asInteger()) + stepInt;
            *counter = n >= INT16_MIN && n <= INT16_MAX ? Variant::integer(int16_t(n))
                                                        : Variant::lng(int32_t(n));
        } else {
            *counter = binary(Op::Add, *counter, step);
        }
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execForEach(const ForEachStmt &s, Frame &f)
{
    const Variant group = eval(*s.group, f);
    // The loop runs over the array (or the collection's elements) as it was
    // when the loop began.
    std::vector<Variant> collected;
    const std::vector<Variant> *items = nullptr;
    if (group.isArray())
        items = &group.asArray()->items;
    else if (group.isObject() && group.asObject() && group.asObject()->enumerate(collected))
        items = &collected;
    else
        raise(err::NotCollection);
    Variant *element =
        s.element->kind == EK::Var ? &var(static_cast<const VarExpr &>(*s.element), f) : nullptr;
    if (!element)
        eval(*s.element, f);
    for (const Variant &item : *items) {
        checkAbort();
        *element = item;
        const Flow flow = execBlock(s.body, f);
        if (flow == Flow::ExitFor)
            break;
        if (flow != Flow::Normal)
            return flow;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execDo(const DoStmt &s, Frame &f)
{
    using T = DoStmt::Test;
    for (;;) {
        checkAbort();
        if (s.test == T::PreWhile && !condition(*s.condition, f))
            break;
        if (s.test == T::PreUntil && condition(*s.condition, f))
            break;
        const Flow flow = execBlock(s.body, f);
        if (flow == Flow::ExitDo && !s.wend)
            break;
        if (flow != Flow::Normal)
            return flow;
        if (s.test == T::PostWhile && !condition(*s.condition, f))
            break;
        if (s.test == T::PostUntil && condition(*s.condition, f))
            break;
    }
    return Flow::Normal;
}

// v = v & a & b: the parts are evaluated and converted first, so that an
// error leaves v as it was; then they are appended to v's own text. Where a
// part may run a procedure of the script (a call, an object's default
// value), v's value is held from before the parts (as the language reads v
// first): a procedure that changed v makes the statement join that held
// value instead.
Interpreter::Flow Interpreter::execAppend(const AppendStmt &s, Frame &f)
{
    const auto &name = static_cast<const VarExpr &>(*s.target);
    bool runs = s.mayRunScript;
    Variant before;
    if (runs)
        before = var(name, f);
    // One part (the common case) without a vector of its own.
    Variant one;
    std::vector<Variant> many;
    if (s.parts.size() == 1) {
        one = eval(*s.parts[0], f);
    } else {
        many.reserve(s.parts.size());
        for (const ExprPtr &p : s.parts)
            many.push_back(eval(*p, f));
    }
    const std::span<Variant> parts = s.parts.size() == 1 ? std::span<Variant>(&one, 1)
                                                          : std::span<Variant>(many);
    if (!runs) {
        // Only variables and values so far: v's value is the same now.
        for (const Variant &p : parts)
            runs = runs || p.isObject();
        if (runs)
            before = var(name, f);
    }
    if (runs) {
        for (Variant &p : parts)
            p = primitive(p);
        Variant &target = var(name, f);
        if (!target.sameString(before)) {
            for (const Variant &p : parts)
                before = binary(Op::Concat, before, p);
            target = std::move(before);
            return Flow::Normal;
        }
        before = Variant(); // the text is v's alone again: appended in place
    }
    Variant &target = var(name, f);
    if (target.isString()) {
        if (parts.size() == 1) {
            const Variant &part = parts[0];
            if (part.isString())
                target.appendString(part.asString());
            else if (!part.isNull())
                target.appendString(toString(primitive(part)));
            return Flow::Normal;
        }
        String tail;
        for (const Variant &p : parts) {
            const String x = toConcatString(primitive(p));
            needMemory((tail.size() + x.size()) * sizeof(char16_t));
            tail += x;
        }
        target.appendString(tail);
        return Flow::Normal;
    }
    Variant value = target;
    for (const Variant &p : parts)
        value = binary(Op::Concat, value, p);
    target = std::move(value);
    return Flow::Normal;
}

namespace {

ArrBox *newArray(const std::vector<int32_t> &upper, bool fixed)
{
    size_t count = upper.empty() ? 0 : 1;
    for (int32_t u : upper) {
        if (u < -1)
            raise(err::Subscript);
        count *= size_t(int64_t(u) + 1);
        if (count > (size_t(1) << 27))
            raise(err::OutOfMemory);
    }
    needMemory(count * sizeof(Variant));
    auto a = std::make_unique<ArrBox>();
    a->fixed = fixed;
    a->upper = upper;
    a->items.resize(count);
    a->account();
    return a.release();
}

} // namespace

Variant Interpreter::newObject(const NewExpr &n)
{
    int cls = n.cls;
    // The language's RegExp comes first, also where the script has a class
    // of that name.
    if (n.lower == u"regexp")
        return newRegExp();
    if (cls < 0)
        cls = lateClass(*program, n.lower); // defined by ExecuteGlobal meanwhile
    if (cls < 0)
        raise(err::ClassNotDefined, n.name);
    const ClassDef &c = *program->classes[size_t(cls)];
    auto *o = new ScriptObject(*this, c);
    Variant object = Variant::object(o);
    for (const ClassDef::ArrayField &a : c.arrays)
        o->fields[size_t(a.slot)] = Variant::array(newArray(a.upper, !a.upper.empty()));
    if (c.initialize >= 0) {
        std::vector<Variant> none;
        runMethod(*program->procs[size_t(c.initialize)], o, none);
    }
    return object;
}

Interpreter::Flow Interpreter::execDim(const DimStmt &s, Frame &f)
{
    for (const DimStmt::Item &item : s.items) {
        if (item.target->kind != EK::Var) {
            eval(*item.target, f); // raises: undefined
            continue;
        }
        Variant &v = var(static_cast<const VarExpr &>(*item.target), f);
        if (s.kind == SK::Dim) {
            // A declaration: it makes the array once and never resets it.
            if (v.isArray() || (item.dims.empty() && !item.dynamic))
                continue;
        }
        std::vector<int32_t> upper;
        for (const ExprPtr &d : item.dims)
            upper.push_back(toLong(eval(*d, f)));
        if (s.kind == SK::Dim) {
            v = Variant::array(newArray(upper, !item.dynamic));
            continue;
        }
        if (v.isArray() && (v.asArray()->fixed || v.asArray()->locks))
            raise(err::ArrayLocked);
        size_t count = upper.empty() ? 0 : 1;
        for (const int32_t u : upper)
            count *= size_t(std::max(u + 1, 0));
        // An array made smaller frees first, so that it succeeds at a full
        // budget (one made larger keeps the old one where it is refused):
        // with Preserve, in place where the array is this variable's alone.
        if (v.isArray() && v.asArray()->refs == 1 && count <= v.asArray()->items.size() &&
            !upper.empty()) {
            ArrBox &old = *v.asArray();
            if (!s.preserve) {
                Variant gone = std::move(v);
                gone = Variant();
                var(static_cast<const VarExpr &>(*item.target), f) =
                    Variant::array(newArray(upper, false));
                continue;
            }
            if (old.upper.size() == upper.size() &&
                std::equal(upper.begin(), upper.end() - 1, old.upper.begin())) {
                std::vector<Variant> trailing(std::make_move_iterator(old.items.begin() + ptrdiff_t(count)),
                                              std::make_move_iterator(old.items.end()));
                old.items.resize(count);
                old.items.shrink_to_fit();
                old.upper = upper;
                old.account();
                trailing.clear(); // may run Class_Terminate: the array is whole by now
                continue;
            }
        }
        ArrBox *fresh = newArray(upper, false);
        Variant result = Variant::array(fresh);
        if (s.preserve && v.isArray()) {
            const ArrBox &old = *v.asArray();
            if (!old.upper.empty()) {
                if (old.upper.size() != upper.size())
                    raise(err::Subscript);
                for (size_t k = 0; k + 1 < upper.size(); ++k)
                    if (old.upper[k] != upper[k])
                        raise(err::Subscript);
                // Column-major: the last dimension is the slowest, so the
                // kept elements are a prefix of both.
                const size_t keep = std::min(old.items.size(), fresh->items.size());
                for (size_t k = 0; k < keep; ++k)
                    fresh->items[k] = old.items[k];
            }
        }
        v = std::move(result);
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execErase(const EraseStmt &s, Frame &f)
{
    for (const ExprPtr &t : s.targets) {
        if (t->kind != EK::Var) {
            eval(*t, f);
            continue;
        }
        Variant &v = var(static_cast<const VarExpr &>(*t), f);
        if (!v.isArray())
            raise(err::TypeMismatch);
        if (v.asArray()->locks)
            raise(err::ArrayLocked);
        if (v.asArray()->fixed) {
            ArrBox &a = v.mutableArray();
            for (Variant &x : a.items)
                x = Variant();
        } else {
            // The elements go first, so that a full budget still has room
            // for the empty array.
            Variant old = std::move(v);
            old = Variant();
            var(static_cast<const VarExpr &>(*t), f) = Variant::array(newArray({}, false));
        }
    }
    return Flow::Normal;
}

void Interpreter::assign(const Expr &target, Variant value, Frame &f, bool set)
{
    if (set) {
        if (!value.isObject())
            raise(err::ObjectRequired);
    } else if (value.isObject()) {
        value = primitive(value);
    }
    switch (target.kind) {
    case EK::Var:
        var(static_cast<const VarExpr &>(target), f) = std::move(value);
        return;
    case EK::Index: {
        const auto &x = static_cast<const IndexExpr &>(target);
        Variant *base = reference(*x.base, f, nullptr);
        if (!base) {
            const Variant object = eval(*x.base, f);
            if (!object.isObject())
                raise(err::TypeMismatch, x.name);
            defaultMember(object, x.args, f, set ? Use::Set : Use::Put, &value);
            return;
        }
        if (base->isObject()) {
            const Variant object = *base;
            defaultMember(object, x.args, f, set ? Use::Set : Use::Put, &value);
            return;
        }
        *element(*base, x.args, f, x.name) = std::move(value);
        return;
    }
    case EK::Member:
        member(static_cast<const MemberExpr &>(target), f, set ? Use::Set : Use::Put, &value);
        return;
    case EK::Undefined:
        *lateVariable(static_cast<const UndefinedExpr &>(target).name) = std::move(value);
        return;
    case EK::BadCall: {
        const auto &b = static_cast<const BadCallExpr &>(target);
        raise(b.number, b.detail);
    }
    default:
        raise(err::IllegalAssignment);
    }
}

// ---- Expressions ----

Variant *Interpreter::element(Variant &array, const Args &args, Frame &f, const String &name)
{
    if (!array.isArray())
        raise(err::TypeMismatch, name);
    int64_t index[8];
    const size_t n = args.size();
    if (n == 0 || n > 8)
        raise(err::Subscript);
    for (size_t k = 0; k < n; ++k) {
        if (!args[k])
            raise(err::Subscript);
        index[k] = toLong(eval(*args[k], f));
    }
    ArrBox &a = array.mutableArray();
    if (a.upper.size() != n)
        raise(err::Subscript);
    size_t at = 0, stride = 1;
    for (size_t k = 0; k < n; ++k) {
        if (index[k] < 0 || index[k] > a.upper[k])
            raise(err::Subscript);
        at += size_t(index[k]) * stride;
        stride *= size_t(a.upper[k]) + 1;
    }
    return &a.items[at];
}

Variant *Interpreter::reference(const Expr &e, Frame &f, Holds *holds)
{
    if (e.kind == EK::Var)
        return &var(static_cast<const VarExpr &>(e), f);
    if (e.kind == EK::Index) {
        const auto &x = static_cast<const IndexExpr &>(e);
        Variant *base = reference(*x.base, f, holds);
        if (!base || !base->isArray())
            return nullptr;
        Variant *el = element(*base, x.args, f, x.name);
        if (holds) {
            holds->arrays.push_back(*base);
            ++base->asArray()->locks;
        }
        return el;
    }
    return nullptr;
}

Variant Interpreter::eval(const Expr &e, Frame &f)
{
    switch (e.kind) {
    case EK::Literal:
        return static_cast<const LiteralExpr &>(e).value;
    case EK::Var:
        return var(static_cast<const VarExpr &>(e), f);
    case EK::Undefined:
        return *lateVariable(static_cast<const UndefinedExpr &>(e).name);
    case EK::NamedObject:
        return objects[size_t(static_cast<const NamedObjectExpr &>(e).index)];
    case EK::Neg:
        return negate(eval(*static_cast<const UnaryExpr &>(e).operand, f));
    case EK::Not:
        return logicalNot(eval(*static_cast<const UnaryExpr &>(e).operand, f));
    case EK::Binary:
        return evalBinary(static_cast<const BinaryExpr &>(e), f);
    case EK::Compare: {
        const auto &b = static_cast<const BinaryExpr &>(e);
        const Variant x = eval(*b.left, f);
        const Variant y = eval(*b.right, f);
        int c;
        if (!compare(x, y, isLiteral(*b.left), isLiteral(*b.right), c))
            return Variant::null();
        return comparison(b.op, c);
    }
    case EK::Is: {
        const auto &b = static_cast<const BinaryExpr &>(e);
        const Variant x = eval(*b.left, f);
        const Variant y = eval(*b.right, f);
        if (!x.isObject() || !y.isObject())
            raise(err::ObjectRequired);
        return Variant::boolean(x.asObject() == y.asObject());
    }
    case EK::Paren:
        return eval(*static_cast<const ParenExpr &>(e).inner, f);
    case EK::CallProc:
        return callProc(static_cast<const CallProcExpr &>(e), f);
    case EK::CallBuiltin:
        return callBuiltin(static_cast<const CallBuiltinExpr &>(e), f);
    case EK::Index:
        return evalIndex(static_cast<const IndexExpr &>(e), f);
    case EK::Member:
        return member(static_cast<const MemberExpr &>(e), f, Use::Get, nullptr);
    case EK::BadCall: {
        const auto &b = static_cast<const BadCallExpr &>(e);
        std::vector<Variant> args;
        for (const ExprPtr &a : b.args)
            args.push_back(a ? eval(*a, f) : Variant::missing());
        if (b.late)
            return lateCall(b, args);
        raise(b.number, b.detail);
    }
    case EK::Me:
        return Variant::object(f.me);
    case EK::New:
        return newObject(static_cast<const NewExpr &>(e));
    case EK::Name:
        break;
    }
    raise(err::Syntax);
}

Variant Interpreter::evalBinary(const BinaryExpr &b, Frame &f)
{
    checkStack();
    const Variant x = eval(*b.left, f);
    const Variant y = eval(*b.right, f);
    Variant r;
    if (fastArithmetic(b.op, x, y, r))
        return r;
    return binary(b.op, x, y);
}

Variant Interpreter::evalIndex(const IndexExpr &x, Frame &f)
{
    checkStack();
    if (x.base->kind == EK::Var) {
        Variant &base = var(static_cast<const VarExpr &>(*x.base), f);
        if (base.isArray()) {
            // Read without unsharing the array.
            const ArrBox &a = *base.asArray();
            const size_t n = x.args.size();
            if (n == 0 || n != a.upper.size())
                raise(err::Subscript);
            size_t at = 0, stride = 1;
            for (size_t k = 0; k < n; ++k) {
                if (!x.args[k])
                    raise(err::Subscript);
                const int64_t i = toLong(eval(*x.args[k], f));
                if (i < 0 || i > a.upper[k])
                    raise(err::Subscript);
                at += size_t(i) * stride;
                stride *= size_t(a.upper[k]) + 1;
            }
            return base.asArray()->items[at];
        }
    }
    Variant base = eval(*x.base, f);
    if (base.isObject())
        return defaultMember(base, x.args, f, Use::Get, nullptr);
    Variant copy = base;
    return *element(copy, x.args, f, x.name);
}

Variant Interpreter::callProc(const CallProcExpr &c, Frame &f)
{
    const Proc &p = *program->procs[size_t(c.proc)];
    DepthGuard guard(depth);
    checkAbort();
    checkStack();
    Holds holds;
    std::unique_ptr<Variant[]> cells(new Variant[size_t(p.slotCount)]);
    for (size_t i = 0; i < p.params.size(); ++i) {
        const Expr &a = *c.args[i];
        Variant *target = nullptr;
        if (p.params[i].byref && (a.kind == EK::Var || a.kind == EK::Index))
            target = reference(a, f, &holds);
        cells[i + 1] = target ? Variant::ref(target) : eval(a, f);
    }
    Frame callee{cells.get(), false, nullptr, nullptr, &p};
    FrameScope scope(frame, callee);
    if (execBlock(p.body, callee) == Flow::ExitProc)
        clearErr();
    return std::move(cells[0]);
}

// obj.member from the script: ByRef parameters of a method refer to the
// caller's variables, as in a call of the script's own procedures.
Variant Interpreter::scriptMember(Dispatch &object, const MemberExpr &m, Frame &f, Use use,
                                  const Variant *value)
{
    auto &o = static_cast<ScriptObject &>(object);
    const ClassDef::Member &mb = o.cls.members[size_t(m.cacheId)];
    const int proc = mb.method >= 0 ? mb.method : mb.get;
    const Proc *p = !(use == Use::Put || use == Use::Set) && proc >= 0 ? program->procs[size_t(proc)].get() : nullptr;
    Holds holds;
    std::vector<Variant> args;
    args.reserve(m.args.size() + 1);
    for (size_t i = 0; i < m.args.size(); ++i) {
        const Expr *a = m.args[i].get();
        Variant *target = nullptr;
        if (a && p && i < p->params.size() && p->params[i].byref &&
            (a->kind == EK::Var || a->kind == EK::Index))
            target = reference(*a, f, &holds);
        args.push_back(target ? Variant::ref(target) : a ? eval(*a, f) : Variant::missing());
    }
    if (value)
        args.push_back(*value);
    Variant keep = Variant::object(&o); // alive while its method runs
    return invokeScript(o, m.cacheId, use, args, m.internal);
}

// A method of an object of the script's classes; the object stays alive
// while it runs.
Variant Interpreter::runMethod(const Proc &p, ScriptObject *o, std::vector<Variant> &args)
{
    DepthGuard guard(depth);
    checkAbort();
    Variant keep = o ? Variant::object(o) : Variant();
    std::unique_ptr<Variant[]> cells(new Variant[size_t(p.slotCount)]);
    for (size_t i = 0; i < p.params.size() && i < args.size(); ++i) {
        // A ByVal parameter gets its own copy of a referenced value.
        if (!p.params[i].byref && args[i].type() == VT::Ref)
            cells[i + 1] = *args[i].asRef();
        else
            cells[i + 1] = std::move(args[i]);
    }
    Frame callee{cells.get(), false, o ? o->fields.data() : nullptr, o, &p};
    FrameScope scope(frame, callee);
    if (execBlock(p.body, callee) == Flow::ExitProc)
        clearErr();
    return std::move(cells[0]);
}

namespace {

Fragment compile(Program &program, const String &text, const Proc *in, bool expression)
{
    try {
        return parseFragment(program, text, in, expression);
    } catch (const CompileError &c) {
        raiseText(c.number, c.description);
    }
}

} // namespace

// A variable that Option Explicit left undeclared when the script was read:
// ExecuteGlobal may have declared it since.
Variant *Interpreter::lateVariable(const String &name)
{
    const LateName n = lateName(*program, lower(name));
    if (n.kind != LateName::Var || size_t(n.index) >= globals.size())
        raise(err::Undefined, name);
    return &globals[size_t(n.index)];
}

// A procedure's variable made by its first use: the script's variable of
// that name once ExecuteGlobal has made one. Looked for again only when the
// script has more variables than at the last look.
Variant &Interpreter::lateSlot(const VarExpr &v, Frame &f)
{
    if (v.lateGlobal < 0 && v.lateChecked != globals.size()) {
        v.lateChecked = globals.size();
        const LateName n = lateName(*program, lower(v.name));
        if (n.kind == LateName::Var && size_t(n.index) < globals.size())
            v.lateGlobal = n.index;
    }
    return v.lateGlobal >= 0 ? globals[size_t(v.lateGlobal)] : f.cells[v.slot];
}

// A call of a procedure that did not exist when the script was read.
Variant Interpreter::lateCall(const BadCallExpr &b, std::vector<Variant> &args)
{
    const LateName n = lateName(*program, lower(b.detail));
    if (n.kind != LateName::Proc)
        raise(b.number, b.detail);
    const Proc &p = *program->procs[size_t(n.index)];
    if (args.size() != p.params.size())
        raise(err::WrongArguments, b.detail);
    for (const Variant &a : args)
        if (a.isMissing())
            raise(err::WrongArguments, b.detail);
    return runMethod(p, nullptr, args);
}

namespace {

// What GetRef hands out: calling it runs the procedure.
class ProcRef : public Dispatch {
public:
    ProcRef(Interpreter &in, size_t index) : in(in), index(index) {}
    const void *typeKey() const override { return &kKey; }
    int memberId(const String &) const override { return -1; }
    String typeName() const override { return u"Object"; }
    int defaultId() const override { return 0; }
    bool defaultValue(Variant &out) override
    {
        std::vector<Variant> none;
        out = in.callProcedure(index, none);
        return true;
    }
    Variant invoke(int, Use use, std::vector<Variant> &args) override
    {
        if (use == Use::Put || use == Use::Set)
            raise(err::NoSuchMember);
        return in.callProcedure(index, args);
    }
    // The procedure a reference of GetRef runs, or -1 for another object.
    static int procedureOf(const Dispatch &d)
    {
        return d.typeKey() == &kKey ? int(static_cast<const ProcRef &>(d).index) : -1;
    }

private:
    static constexpr int kKey = 0;
    Interpreter &in;
    size_t index;
};

} // namespace

Variant Interpreter::procedureReference(const String &name)
{
    const LateName n = lateName(*program, lower(name));
    if (n.kind != LateName::Proc)
        raise(err::InvalidCall);
    return Variant::object(new ProcRef(*this, size_t(n.index)));
}

Variant Interpreter::callProcedure(size_t index, std::vector<Variant> &args)
{
    const Proc &p = *program->procs[index];
    if (args.size() != p.params.size())
        raise(err::WrongArguments, p.name);
    for (const Variant &a : args)
        if (a.isMissing())
            raise(err::WrongArguments, p.name);
    return runMethod(p, nullptr, args);
}

void Interpreter::growGlobals()
{
    const size_t wanted = size_t(program->globals);
    if (wanted > globals.capacity())
        raise(err::OutOfMemory);
    if (wanted > globals.size())
        globals.resize(wanted);
}

Variant Interpreter::evaluate(const String &text)
{
    DepthGuard guard(depth);
    Frame &f = *frame;
    const Fragment code = compile(*program, text, f.proc, true);
    growGlobals();
    return eval(*code.expr, f);
}

void Interpreter::execute(const String &text, bool global)
{
    DepthGuard guard(depth);
    Frame &caller = *frame;
    const Fragment code = compile(*program, text, global ? nullptr : caller.proc, false);
    growGlobals();
    Frame top{globals.data(), caller.resumeNext};
    Frame &f = global ? top : caller;
    FrameScope scope(frame, f);
    try {
        execBlock(code.block, f);
    } catch (VbError &e) {
        e.line = 0; // reported at the line of Execute
        throw;
    }
}

Variant Interpreter::callBuiltin(const CallBuiltinExpr &c, Frame &f, bool statement)
{
    std::vector<Variant> args;
    args.reserve(c.args.size());
    for (const ExprPtr &a : c.args)
        args.push_back(a ? eval(*a, f) : Variant::missing());
    if (!statement && c.fn->use == Builtin::Use::StatementOnly)
        raise(err::TypeMismatch);
    return c.fn->fn(*this, args);
}

Variant Interpreter::member(const MemberExpr &m, Frame &f, Use use, const Variant *value)
{
    checkStack();
    const Variant object = eval(*m.object, f);
    Dispatch *d = object.isObject() ? object.asObject() : nullptr;
    if (!d) {
        const Expr &o = *m.object;
        raise(err::ObjectRequired, o.kind == EK::Var      ? static_cast<const VarExpr &>(o).name
                                   : o.kind == EK::Member ? static_cast<const MemberExpr &>(o).name
                                                          : String());
    }
    const void *key = d->typeKey();
    if (key != m.cacheKey) {
        auto &mm = const_cast<MemberExpr &>(m);
        mm.cacheId = d->memberId(m.lower);
        mm.cacheKey = key;
    }
    if (m.cacheId < 0)
        raise(err::NoSuchMember, m.name);
    if (d->scripted)
        return scriptMember(*d, m, f, use, value);
    std::vector<Variant> args;
    args.reserve(m.args.size() + 1);
    for (const ExprPtr &a : m.args)
        args.push_back(a ? eval(*a, f) : Variant::missing());
    if (value)
        args.push_back(*value);
    if (use == Use::Set && !d->scripted)
        use = Use::Put;
    return d->invoke(m.cacheId, use, args);
}

// obj(args): the object's default member.
Variant Interpreter::defaultMember(const Variant &object, const Args &argExprs, Frame &f, Use use,
                                   const Variant *value)
{
    Dispatch *d = object.asObject();
    if (!d)
        raise(err::ObjectNotSet);
    const int id = d->defaultId();
    if (id < 0)
        raise(err::NoSuchMember);
    // A procedure called through GetRef: its ByRef parameters refer to the
    // caller's variables, as in a call by its name.
    const int proc = ProcRef::procedureOf(*d);
    const Proc *p = proc >= 0 ? program->procs[size_t(proc)].get() : nullptr;
    Holds holds;
    std::vector<Variant> args;
    args.reserve(argExprs.size() + 1);
    for (size_t i = 0; i < argExprs.size(); ++i) {
        const Expr *a = argExprs[i].get();
        Variant *target = nullptr;
        if (a && p && i < p->params.size() && p->params[i].byref &&
            (a->kind == EK::Var || a->kind == EK::Index))
            target = reference(*a, f, &holds);
        args.push_back(target ? Variant::ref(target) : a ? eval(*a, f) : Variant::missing());
    }
    if (value)
        args.push_back(*value);
    if (use == Use::Set && !d->scripted)
        use = Use::Put;
    return d->invoke(id, use, args);
}

} // namespace vb
