// Objects of the script's own classes: New, member access (variables,
// methods, Property Get / Let / Set, the default member), Class_Initialize
// and Class_Terminate, and With blocks.
#include <new>

#include "script/vbscript/classes.h"
#include "script/vbscript/runtime.h"

namespace vb {

namespace {

// The element of an array that the index values name.
Variant &elementAt(Variant &array, const Variant *index, size_t n)
{
    if (!array.isArray())
        raise(err::TypeMismatch);
    ArrBox &a = array.mutableArray();
    if (n == 0 || a.upper.size() != n)
        raise(err::Subscript);
    size_t at = 0, stride = 1;
    for (size_t k = 0; k < n; ++k) {
        const int32_t i = toLong(primitive(index[k]));
        if (i < 0 || i > a.upper[k])
            raise(err::Subscript);
        at += size_t(i) * stride;
        stride *= size_t(a.upper[k]) + 1;
    }
    return a.items[at];
}

} // namespace

Interpreter::Flow Interpreter::execWith(const WithStmt &s, Frame &f)
{
    Variant object = eval(*s.object, f);
    if (!object.isObject())
        raise(err::ObjectRequired);
    Variant &hidden = var(static_cast<const VarExpr &>(*s.target), f);
    hidden = std::move(object);
    struct Clear {
        Variant &v;
        ~Clear() { v = Variant(); }
    } clear{hidden};
    return execBlock(s.body, f);
}

Variant Interpreter::invokeScript(ScriptObject &o, int id, Use use, std::vector<Variant> &args,
                                  bool internal)
{
    const ClassDef::Member &mb = o.cls.members[size_t(id)];
    if (!mb.isPublic && !internal)
        raise(err::NoSuchMember, mb.name);
    const bool put = isPut(use);
    const size_t n = args.size() - (put ? 1 : 0);
    for (size_t i = 0; i < n; ++i)
        if (args[i].isMissing())
            raise(err::WrongArguments, mb.name);
    if (mb.field >= 0) {
        Variant &field = o.fields[size_t(mb.field)];
        if (put) {
            Variant v = args.back();
            if (n == 0)
                field = std::move(v);
            else
                elementAt(field, args.data(), n) = std::move(v);
            return {};
        }
        if (n == 0)
            return field;
        if (field.isObject())
            raise(err::NoSuchMember, mb.name);
        return elementAt(field, args.data(), n);
    }
    int proc;
    if (put)
        proc = use == Use::Set ? mb.set : mb.let;
    else
        proc = mb.method >= 0 ? mb.method : mb.get;
    if (proc < 0)
        raise(err::NoSuchMember, mb.name);
    const Proc &p = *program->procs[size_t(proc)];
    if (args.size() != p.params.size())
        raise(err::WrongArguments, mb.name);
    return runMethod(p, &o, args);
}

// Class_Terminate: its errors end it without reaching the script. It runs
// where a reference goes (inside a destructor), so a stop of the host cannot
// leave it as an exception: it is kept here, and the abort flag, which stays
// set, ends the script before its next statement (or its end is reported as
// the stop).
void Interpreter::terminate(ScriptObject &o) noexcept
{
    try {
        std::vector<Variant> none;
        runMethod(*program->procs[size_t(o.cls.terminate)], &o, none);
    } catch (const VbAbort &a) {
        if (abortLine == 0)
            abortLine = a.line;
    } catch (...) { // errors, memory: the object goes anyway
    }
}

// The end of the run: the script's variables go (the objects they held run
// Class_Terminate), then objects that only refer to each other are
// emptied, so that no object outlives the run.
void Interpreter::releaseObjects() noexcept
{
    for (Variant &g : globals) {
        Variant gone; // released while the other variables still exist
        gone.swap(g);
    }
    closing = true;
    std::vector<ScriptObject *> left;
    for (ScriptObject *o = liveObjects; o; o = o->next)
        left.push_back(o);
    for (ScriptObject *o : left)
        ++o->refs;
    for (ScriptObject *o : left) {
        std::vector<Variant> fields(o->fields.size());
        fields.swap(o->fields);
    }
    for (ScriptObject *o : left)
        if (--o->refs == 0)
            delete o;
    // Dictionaries that hold each other (or themselves).
    std::vector<ValueHolder *> holders;
    for (ValueHolder *h = valueHolders; h; h = h->next)
        holders.push_back(h);
    for (ValueHolder *h : holders)
        ++h->refs;
    for (ValueHolder *h : holders)
        h->dropValues();
    for (ValueHolder *h : holders)
        if (--h->refs == 0)
            h->lastRelease();
}

} // namespace vb
