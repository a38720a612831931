#pragma once
// The evaluator: runs a resolved program over Variants. Variables live in
// slots (the script's globals, and one array of slots per procedure call);
// a ByRef parameter's slot refers to the caller's variable or array
// element. Run-time errors are C++ exceptions (VbError) that each statement
// turns into Err under On Error Resume Next.
#include <atomic>
#include <memory>
#include <vector>

#include "script/vbscript/ast.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/stack.h"

namespace vb {

class ScriptObject;
class ValueHolder;

// What the script reaches outside the language: message boxes and the clock.
class Host {
public:
    virtual ~Host() = default;
    // MsgBox: returns the button pressed (vbOK = 1 ...).
    virtual int msgBox(const String &prompt, int buttons, const String &title) = 0;
    // InputBox: false when cancelled.
    virtual bool inputBox(const String &prompt, const String &title, const String &value,
                          String &out) = 0;
    // Local date and time (days since 30.12.1899).
    virtual double now() = 0;
};

// How a run ended.
struct Outcome {
    bool ok = true;
    bool compileError = false;
    bool aborted = false; // stopped by the host (time-out)
    int number = 0;
    int line = 0;
    String description;
    String lineText; // the source line of the error, trimmed
};

class Interpreter {
public:
    // `objects` are the host's named objects (name as scripts write it, and
    // its value); `abort`, when given, stops the script at the next loop
    // turn or call once it holds true.
    Interpreter(Host &host, std::vector<std::pair<String, Variant>> objects,
                const std::atomic<bool> *abort = nullptr);
    ~Interpreter();
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;

    // Compiles and runs a script (once per interpreter).
    Outcome run(const String &source);

    Host &host() { return hostRef; }

    // The Err object's state.
    struct ErrState {
        int number = 0;
        String description;
        String source;
        String helpFile;
        int32_t helpContext = 0;
    };
    ErrState err;
    void clearErr() { err = ErrState(); }
    void setErr(const VbError &e);

    // The runtime objects alive that hold values (runtime.h).
    ValueHolder *valueHolders = nullptr;

    // Rnd's generator state (24 bits).
    uint32_t rndSeed = 0x50000;
    float lastRnd = float(0x50000) / 16777216.0f; // Rnd(0) before any Rnd: the seed's value

    // Eval, Execute and ExecuteGlobal: text compiled and run in the scope
    // of the running procedure (or of the script).
    Variant evaluate(const String &text);
    void execute(const String &text, bool global);

    // GetRef: an object whose call (its default member) runs the script's
    // procedure of that name, also one defined later or by ExecuteGlobal.
    // "Invalid procedure call or argument" for a name that is none.
    Variant procedureReference(const String &name);
    Variant callProcedure(size_t index, std::vector<Variant> &args);

    // The locale GetLocale reports and SetLocale sets (a Windows locale id).
    // Number and date texts keep the system's fixed forms whatever it is.
    int32_t locale = 1033;

    // True once the host asked the script to stop (time-out, cancel).
    bool aborting() const { return abortFlag && abortFlag->load(std::memory_order_relaxed); }
    void checkAbort() const
    {
        if (aborting())
            throw VbAbort{};
    }

private:
    friend class ScriptObject;
    enum class Flow : uint8_t { Normal, ExitFor, ExitDo, ExitProc };
    struct Frame {
        Variant *cells;
        bool resumeNext = false;
        Variant *fields = nullptr; // Me's variables, inside a method of a class
        Dispatch *me = nullptr;
        const Proc *proc = nullptr; // the procedure running in this frame
    };
    // The frame of the running procedure, for Eval and Execute.
    struct FrameScope {
        FrameScope(Frame *&current, Frame &f) : current(current), outer(current) { current = &f; }
        ~FrameScope() { current = outer; }
        Frame *&current;
        Frame *outer;
    };
    struct Holds; // array elements passed ByRef during a call

    Flow execBlock(const Block &b, Frame &f);
    Flow exec(const Stmt &s, Frame &f);
    // The handlers of the kinds of statement (ast.h); execWith is in classes.cpp.
    Flow execAssign(const AssignStmt &s, Frame &f);
    Flow execAppend(const AppendStmt &s, Frame &f);
    Flow execCall(const CallStmt &s, Frame &f);
    Flow execIf(const IfStmt &s, Frame &f);
    Flow execSelect(const SelectStmt &s, Frame &f);
    Flow execFor(const ForStmt &s, Frame &f);
    Flow execForEach(const ForEachStmt &s, Frame &f);
    Flow execDo(const DoStmt &s, Frame &f);
    Flow execExit(const ExitStmt &s, Frame &f);
    Flow execOnError(const OnErrorStmt &s, Frame &f);
    Flow execDim(const DimStmt &s, Frame &f);
    Flow execErase(const EraseStmt &s, Frame &f);
    Flow execNop(const NopStmt &s, Frame &f);
    Flow execWith(const WithStmt &s, Frame &f);
    void assign(const Expr &target, Variant value, Frame &f, bool set);

    Variant eval(const Expr &e, Frame &f);
    Variant evalBinary(const BinaryExpr &b, Frame &f);
    Variant evalIndex(const IndexExpr &x, Frame &f);
    Variant callProc(const CallProcExpr &c, Frame &f);
    Variant callBuiltin(const CallBuiltinExpr &c, Frame &f, bool statement = false);
    Variant member(const MemberExpr &m, Frame &f, Use use, const Variant *value);
    Variant defaultMember(const Variant &object, const Args &args, Frame &f, Use use,
                          const Variant *value);

    // Objects of the script's classes (classes.cpp).
    Variant newObject(const NewExpr &n);
    Variant scriptMember(Dispatch &object, const MemberExpr &m, Frame &f, Use use,
                         const Variant *value);
    Variant invokeScript(ScriptObject &o, int id, Use use, std::vector<Variant> &args,
                         bool internal);
    // A procedure or method called with values (o: null, or the method's object).
    Variant runMethod(const Proc &p, ScriptObject *o, std::vector<Variant> &args);
    Variant *lateVariable(const String &name);
    Variant &lateSlot(const VarExpr &v, Frame &f);
    Variant lateCall(const BadCallExpr &b, std::vector<Variant> &args);
    void terminate(ScriptObject &o) noexcept;
    void releaseObjects() noexcept;
    void growGlobals();
    bool condition(const Expr &e, Frame &f);

    Variant &var(const VarExpr &v, Frame &f)
    {
        Variant &slot = v.global  ? globals[size_t(v.slot)]
                        : v.field ? f.fields[v.slot]
                        : v.late  ? (v.lateGlobal >= 0 ? globals[size_t(v.lateGlobal)]
                                     : v.lateChecked == globals.size() ? f.cells[v.slot]
                                                                       : lateSlot(v, f))
                                  : f.cells[v.slot];
        if (v.byref && slot.type() == VT::Ref)
            return *slot.asRef();
        return slot;
    }
    // The variable or array element an expression names, for ByRef and
    // assignments; nullptr when it names none.
    Variant *reference(const Expr &e, Frame &f, Holds *holds);
    Variant *element(Variant &array, const Args &args, Frame &f, const String &name);

    Host &hostRef;
    std::vector<Variant> objects;
    std::vector<String> objectNames;
    const std::atomic<bool> *abortFlag;
    std::unique_ptr<Program> program;
    std::vector<Variant> globals;
    int depth = 0;
    const char *stackFloor = nullptr; // see stack.h
    void checkStack() const
    {
        if (stackShort(stackFloor))
            raise(err::OutOfStack);
    }
    Frame *frame = nullptr;
    ScriptObject *liveObjects = nullptr; // every object of the script's classes
    bool closing = false;                // the run is over: no Class_Terminate any more
    int abortLine = 0; // where a stop ended a Class_Terminate (the line of the stop's report)
};

} // namespace vb
