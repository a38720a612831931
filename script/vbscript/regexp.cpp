// New RegExp with its Matches, Match and SubMatches objects, over PCRE2
// (16-bit code units, so the script's UTF-16 text is matched as it is).
// Patterns are the language's (the ECMAScript kind), written out for the
// engine by enginePattern; Replace knows $1..$99, $&, $`, $' and $$.
//
// Backtracking has no bound in the language: a pattern such as (a+)+b on a
// long run of "a" takes exponential time. The engine's fast path (its JIT)
// gives up after 10,000,000 steps (its match limit) or when its 1 MiB stack
// is full; such a match starts again with a callout before each item of the
// pattern that asks whether the script must stop, and with neither a step
// nor a depth limit short of 2^32: by the JIT, and where its stack runs out
// by the engine's interpreter, whose frames may take what is left of the
// script's memory budget ("Out of memory" beyond). The script's time-out
// bounds such a match, so it is found or not found as the language says,
// never missed.
#include "script/patterntext.h"
#include "script/pcre2free.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"
#include "script/vbscript/runtime.h"

namespace vb {

namespace {

// One match: its text, where it starts, and its groups (Empty when a group
// took no part).
struct Found {
    String value;
    int32_t index = 0;
    std::vector<Variant> groups;
};

class SubMatches : public Dispatch {
public:
    explicit SubMatches(std::vector<Variant> g) : groups(std::move(g)) {}
    enum Id { Count, Item, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Count", Count}, {u"Item", Item}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"ISubMatches"; }
    int defaultId() const override { return Item; }
    bool enumerate(std::vector<Variant> &out) override
    {
        out = groups;
        return true;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        if (id == Count) {
            argCount(args, use, 0, 0);
            return Variant::lng(int32_t(groups.size()));
        }
        argCount(args, use, 1, 1);
        const int32_t i = toLong(primitive(args[0]));
        if (i < 0 || size_t(i) >= groups.size())
            raise(err::InvalidCall);
        return groups[size_t(i)];
    }

private:
    std::vector<Variant> groups;
};

class Match : public Dispatch {
public:
    explicit Match(Found f) : found(std::move(f)) {}
    enum Id { Value, FirstIndex, Length, Sub, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Value", Value},
                                                   {u"FirstIndex", FirstIndex},
                                                   {u"Length", Length},
                                                   {u"SubMatches", Sub}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"IMatch2"; }
    bool defaultValue(Variant &out) override
    {
        out = Variant::str(found.value);
        return true;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        if (id == Sub && args.size() == 1) // m.SubMatches(i): the collection's Item
            return SubMatches(found.groups).invoke(1, use, args);
        argCount(args, use, 0, 0);
        switch (id) {
        case Value:
            return Variant::str(found.value);
        case FirstIndex:
            return Variant::lng(found.index);
        case Length:
            return Variant::lng(int32_t(found.value.size()));
        case Sub:
            return Variant::object(new SubMatches(found.groups));
        default:
            raise(err::NoSuchMember);
        }
    }

private:
    Found found;
};

class Matches : public Dispatch {
public:
    explicit Matches(std::vector<Variant> m) : items(std::move(m)) {}
    enum Id { Count, Item, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Count", Count}, {u"Item", Item}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"IMatchCollection2"; }
    int defaultId() const override { return Item; }
    bool enumerate(std::vector<Variant> &out) override
    {
        out = items;
        return true;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        if (id == Count) {
            argCount(args, use, 0, 0);
            return Variant::lng(int32_t(items.size()));
        }
        argCount(args, use, 1, 1);
        const int32_t i = toLong(primitive(args[0]));
        if (i < 0 || size_t(i) >= items.size())
            raise(err::InvalidCall);
        return items[size_t(i)];
    }

private:
    std::vector<Variant> items;
};

// The pattern as the engine reads it (script/patterntext.h): the language's
// escapes, sets and anchors written out, so that PCRE2 reads none of its own
// into them (\v is the vertical tab, \Z or \h the letter, [[:alpha:]] a set
// of "[:alph" and a "]"). Without Multiline, $ matches only at the very end of
// the text, as in the language (the engine's $ also matches before a final
// line end). The text is matched as the language holds it, in 16-bit units.
scriptregex::PatternText enginePattern(const String &p, bool ignoreCase, bool multiline)
{
    scriptregex::PatternOptions o;
    o.dialect = scriptregex::Dialect::VBScript;
    o.ignoreCase = ignoreCase;
    o.multiline = multiline;
    scriptregex::PatternText t = scriptregex::translatePattern(p, o);
    if (!t.readable)
        raise(err::RegExpSyntax);
    return t;
}

// The steps the engine's fast path may take before a match starts again in
// its interpreter (the engine's own default).
constexpr uint32_t kFastSteps = 10'000'000;
constexpr size_t kJitStackBytes = 1u << 20;

using scriptpcre2::CodeFree;
using scriptpcre2::ContextFree;
using scriptpcre2::DataFree;
using scriptpcre2::JitStackFree;

// The interpreter's callout before each item of the pattern: a stop of the
// script ends the match.
int stopCheck(pcre2_callout_block *, void *) { return abortRequested() ? PCRE2_ERROR_CALLOUT : 0; }

// One compiled pattern and its searches.
class Engine {
public:
    // Raises "Syntax error in regular expression" (5017) for a pattern the
    // engine cannot read.
    Engine(const String &pattern, bool ignoreCase, bool multiline)
    {
        scriptregex::PatternText t = enginePattern(pattern, ignoreCase, multiline);
        text = std::move(t.text);
        options = t.options;
        fast.reset(compile(0));
        if (!fast)
            raise(err::RegExpSyntax);
        pcre2_jit_compile(fast.get(), PCRE2_JIT_COMPLETE); // without it the interpreter runs
        data.reset(pcre2_match_data_create_from_pattern(fast.get(), nullptr));
        uint32_t n = 0;
        pcre2_pattern_info(fast.get(), PCRE2_INFO_CAPTURECOUNT, &n);
        groups = int(n);
        if (!data)
            throw std::bad_alloc();
    }

    int groups = 0;

    // The first match at or after `start`; false when there is none. Its
    // groups are then at(0) .. at(groups), each a start and an end.
    bool search(std::u16string_view subject, size_t start)
    {
        const auto *s = reinterpret_cast<PCRE2_SPTR>(subject.data());
        int rc = pcre2_match(fast.get(), s, subject.size(), start, 0, data.get(), fastContext());
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
            rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
            // Again, with a look at a stop before each item of the pattern:
            // by its JIT, and where that runs out of stack by the
            // interpreter, whose frames take the script's memory.
            pcre2_code *code = traced();
            pcre2_match_context *context = slowContext();
            rc = pcre2_match(code, s, subject.size(), start, 0, data.get(), context);
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
                rc = pcre2_match(code, s, subject.size(), start, PCRE2_NO_JIT, data.get(),
                                 context);
        }
        if (rc >= 0)
            return true;
        switch (rc) {
        case PCRE2_ERROR_NOMATCH:
            return false;
        case PCRE2_ERROR_CALLOUT:
            throw VbAbort{};
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_NOMEMORY:
            raise(err::OutOfMemory);
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
            raiseText(err::OutOfStack,
                      u"Out of stack space: the pattern needs more than 4294967295 steps of "
                      u"backtracking on this text");
        default:
            raise(err::InvalidCall);
        }
    }

    // Where group g of the last match starts and ends; npos for a group that
    // took no part.
    std::pair<size_t, size_t> at(int g) const
    {
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data.get());
        if (ov[2 * g] == PCRE2_UNSET)
            return {String::npos, String::npos};
        return {ov[2 * g], ov[2 * g + 1]};
    }

private:
    pcre2_code *compile(uint32_t extra) const
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             options | extra, &error, &offset, nullptr);
    }

    // One JIT stack per thread: the scripts' threads never share one.
    static pcre2_jit_stack *jitStack()
    {
        thread_local std::unique_ptr<pcre2_jit_stack, JitStackFree> stack(
            pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr));
        return stack.get();
    }

    pcre2_match_context *fastContext()
    {
        if (!quick) {
            quick.reset(pcre2_match_context_create(nullptr));
            if (!quick)
                throw std::bad_alloc();
            pcre2_set_match_limit(quick.get(), kFastSteps);
            pcre2_jit_stack_assign(quick.get(), nullptr, jitStack());
        }
        pcre2_set_heap_limit(quick.get(), heapLeft());
        return quick.get();
    }

    pcre2_match_context *slowContext()
    {
        if (!slow) {
            slow.reset(pcre2_match_context_create(nullptr));
            if (!slow)
                throw std::bad_alloc();
            pcre2_set_match_limit(slow.get(), UINT32_MAX);
            pcre2_set_depth_limit(slow.get(), UINT32_MAX);
            pcre2_set_callout(slow.get(), stopCheck, nullptr);
            pcre2_jit_stack_assign(slow.get(), nullptr, jitStack());
        }
        pcre2_set_heap_limit(slow.get(), heapLeft());
        return slow.get();
    }

    // The pattern with a callout before each of its items, compiled by the
    // JIT where it can.
    pcre2_code *traced()
    {
        if (!withCallouts) {
            withCallouts.reset(compile(PCRE2_AUTO_CALLOUT));
            if (!withCallouts)
                throw std::bad_alloc();
            pcre2_jit_compile(withCallouts.get(), PCRE2_JIT_COMPLETE);
        }
        return withCallouts.get();
    }

    // What is left of the script's budget, in KiB: the interpreter's
    // backtracking frames may take that much.
    static uint32_t heapLeft()
    {
        const MemoryBudget &b = memoryBudget();
        const int64_t kib = (b.limit - b.used) / 1024;
        return uint32_t(std::clamp<int64_t>(kib, 0, UINT32_MAX));
    }

    String text;
    uint32_t options = 0;
    std::unique_ptr<pcre2_code, CodeFree> fast, withCallouts;
    std::unique_ptr<pcre2_match_data, DataFree> data;
    std::unique_ptr<pcre2_match_context, ContextFree> quick, slow;
};

class RegExp : public Dispatch {
public:
    enum Id { Pattern, IgnoreCase, Global, Multiline, Test, Replace, Execute, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {
            {u"Pattern", Pattern}, {u"IgnoreCase", IgnoreCase},
            {u"Global", Global},   {u"Multiline", Multiline},
            {u"Test", Test},       {u"Replace", Replace},
            {u"Execute", Execute}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"IRegExp2"; }

    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        switch (id) {
        case Pattern:
        case IgnoreCase:
        case Global:
        case Multiline:
            argCount(args, use, 0, 0);
            if (isPut(use)) {
                const Variant v = primitive(args.back());
                if (id == Pattern)
                    pattern = toString(v);
                else
                    (id == IgnoreCase ? ignoreCase : id == Global ? global : multiline) =
                        toBoolean(v);
                compiled.reset();
                return {};
            }
            if (id == Pattern)
                return Variant::str(pattern);
            return Variant::boolean(id == IgnoreCase ? ignoreCase
                                    : id == Global   ? global
                                                     : multiline);
        case Test: {
            getOnly(use);
            argCount(args, use, 1, 1);
            return Variant::boolean(engine().search(toString(primitive(args[0])), 0));
        }
        case Execute: {
            getOnly(use);
            argCount(args, use, 1, 1);
            std::vector<Variant> items;
            for (Found &f : find(toString(primitive(args[0]))))
                items.push_back(Variant::object(new Match(std::move(f))));
            return Variant::object(new Matches(std::move(items)));
        }
        case Replace: {
            getOnly(use);
            argCount(args, use, 2, 2);
            const String subject = toString(primitive(args[0]));
            const String with = toString(primitive(args[1]));
            const std::u16string_view text(subject);
            String out;
            size_t at = 0;
            for (const Found &f : find(subject)) {
                append(out, text.substr(at, size_t(f.index) - at));
                expand(out, with, f, text);
                at = size_t(f.index) + f.value.size();
            }
            append(out, text.substr(at));
            return Variant::str(std::move(out));
        }
        default:
            raise(err::NoSuchMember);
        }
    }

private:
    Engine &engine()
    {
        if (!compiled)
            compiled = std::make_unique<Engine>(pattern, ignoreCase, multiline);
        return *compiled;
    }

    // The matches: all of them with Global, else the first. What they take
    // stays inside the budget (a long text can have a match at every
    // character, each an object of its own). After an empty match the next
    // search starts one character further, as in the language.
    std::vector<Found> find(const String &subject)
    {
        Engine &e = engine();
        const std::u16string_view text(subject);
        std::vector<Found> out;
        size_t bytes = 0;
        size_t from = 0;
        while (from <= text.size() && e.search(text, from)) {
            const auto [b, end] = e.at(0);
            Found f;
            f.value = String(text.substr(b, end - b));
            f.index = int32_t(b);
            for (int g = 1; g <= e.groups; ++g) {
                const auto [gb, ge] = e.at(g);
                f.groups.push_back(gb == String::npos
                                       ? Variant()
                                       : Variant::str(String(text.substr(gb, ge - gb))));
            }
            bytes += sizeof(Match) + sizeof(Variant) * (1 + f.groups.size()) +
                     f.value.size() * sizeof(char16_t);
            needMemory(bytes);
            out.push_back(std::move(f));
            if (!global)
                break;
            from = end;
            if (end == b) { // an empty match: one character on (a surrogate pair is one)
                ++from;
                if (from < text.size() && QChar::isLowSurrogate(text[from]) &&
                    QChar::isHighSurrogate(text[from - 1]))
                    ++from;
            }
            if (abortRequested())
                throw VbAbort{};
        }
        return out;
    }

    // Appends to a result inside the budget: a replacement by $` or $' for
    // every match grows with the square of the text.
    static void append(String &out, std::u16string_view part)
    {
        needMemory((out.size() + part.size()) * sizeof(char16_t));
        out += part;
    }

    // Appends the replacement text of one match (its own characters are at
    // most as many as `with` holds; what a $ names is checked as it comes).
    static void expand(String &out, const String &with, const Found &f, std::u16string_view subject)
    {
        needMemory((out.size() + with.size()) * sizeof(char16_t));
        for (size_t i = 0; i < with.size(); ++i) {
            const char16_t c = with[i];
            if (c != u'$' || i + 1 >= with.size()) {
                out += c;
                continue;
            }
            const char16_t n = with[i + 1];
            if (n == u'$') {
                out += u'$';
                ++i;
            } else if (n == u'&') {
                append(out, f.value);
                ++i;
            } else if (n == u'`') {
                append(out, subject.substr(0, size_t(f.index)));
                ++i;
            } else if (n == u'\'') {
                append(out, subject.substr(size_t(f.index) + f.value.size()));
                ++i;
            } else if (n >= u'0' && n <= u'9') {
                // $n or $nn: the longest that names a group.
                size_t g = size_t(n - u'0'), used = 1;
                if (i + 2 < with.size() && with[i + 2] >= u'0' && with[i + 2] <= u'9') {
                    const size_t two = g * 10 + size_t(with[i + 2] - u'0');
                    if (two >= 1 && two <= f.groups.size()) {
                        g = two;
                        used = 2;
                    }
                }
                if (g >= 1 && g <= f.groups.size()) {
                    const Variant &v = f.groups[g - 1];
                    if (v.isString())
                        append(out, v.asString());
                    i += used;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
    }

    String pattern;
    bool ignoreCase = false, global = false, multiline = false;
    std::unique_ptr<Engine> compiled; // made again when the pattern or an option changes
};

} // namespace

Variant newRegExp() { return Variant::object(new RegExp); }

} // namespace vb
