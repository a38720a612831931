// New RegExp with its Matches, Match and SubMatches objects, over
// QRegularExpression. Patterns are the language's (the ECMAScript kind):
// \uXXXX escapes are given to the engine as \x{XXXX}; Replace knows $1..$99,
// $&, $`, $' and $$.
#include <QtCore/QRegularExpression>

#include <cctype>
#include <string_view>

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

// The pattern as the engine reads it. Without Multiline, $ outside a set
// matches only at the very end of the text, as in the language (the engine's
// $ also matches before a final line end): it becomes \z.
QString enginePattern(const String &p, bool multiline)
{
    QString out;
    bool inSet = false; // inside [...]
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == u'\\' && i + 1 < p.size()) {
            if (p[i + 1] == u'u' && i + 6 <= p.size()) {
                bool hex = true;
                for (size_t k = i + 2; hex && k < i + 6; ++k)
                    hex = std::isxdigit(int(p[k])) != 0;
                if (hex) {
                    out += QStringLiteral("\\x{") + qstr(p.substr(i + 2, 4)) + u'}';
                    i += 5;
                    continue;
                }
            }
            out += QChar(p[i]);
            out += QChar(p[i + 1]);
            ++i;
            continue;
        }
        if (inSet) {
            // A ] right after [ or [^ is one of the set's characters.
            const bool first = p[i - 1] == u'[' || (p[i - 1] == u'^' && p[i - 2] == u'[');
            if (p[i] == u']' && !first)
                inSet = false;
        } else if (p[i] == u'[') {
            inSet = true;
        } else if (p[i] == u'$' && !multiline) {
            out += QStringLiteral("\\z");
            continue;
        }
        out += QChar(p[i]);
    }
    return out;
}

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
                compiled = false;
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
            return Variant::boolean(engine().match(qstr(toString(primitive(args[0])))).hasMatch());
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
    const QRegularExpression &engine()
    {
        if (!compiled) {
            QRegularExpression::PatternOptions o = QRegularExpression::NoPatternOption;
            if (ignoreCase)
                o |= QRegularExpression::CaseInsensitiveOption;
            if (multiline)
                o |= QRegularExpression::MultilineOption;
            re = QRegularExpression(enginePattern(pattern, multiline), o);
            compiled = true;
        }
        if (!re.isValid())
            raise(err::RegExpSyntax);
        return re;
    }

    // The matches: all of them with Global, else the first. What they take
    // stays inside the budget (a long text can have a match at every
    // character, each an object of its own).
    std::vector<Found> find(const String &subject)
    {
        const QRegularExpression &r = engine();
        const QString s = qstr(subject);
        std::vector<Found> out;
        size_t bytes = 0;
        QRegularExpressionMatchIterator it = r.globalMatch(s);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            Found f;
            f.value = vstr(m.captured(0));
            f.index = int32_t(m.capturedStart(0));
            for (int g = 1; g <= r.captureCount(); ++g)
                f.groups.push_back(m.capturedStart(g) < 0 ? Variant()
                                                          : Variant::str(vstr(m.captured(g))));
            bytes += sizeof(Match) + sizeof(Variant) * (1 + f.groups.size()) +
                     f.value.size() * sizeof(char16_t);
            needMemory(bytes);
            out.push_back(std::move(f));
            if (!global)
                break;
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
    QRegularExpression re;
    bool compiled = false;
};

} // namespace

Variant newRegExp() { return Variant::object(new RegExp); }

} // namespace vb
