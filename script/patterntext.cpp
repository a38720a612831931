#include "script/patterntext.h"

#include <QtCore/QString>

#include <algorithm>
#include <map>
#include <utility>

namespace scriptregex {

namespace {

constexpr char32_t kBmpMax = 0xFFFF;
constexpr char32_t kUnicodeMax = 0x10FFFF;
constexpr uint64_t kUnbounded = UINT64_MAX;
// PCRE2's largest repeat count.
constexpr uint64_t kMaxRepeat = 65535;
// The most copies of a group written out for a repeat's minimum.
constexpr uint64_t kMaxCopies = 8;
// Groups nested deeper are refused (PCRE2 reads no deeper either).
constexpr int kMaxDepth = 250;

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

void normalize(Ranges &r)
{
    std::sort(r.begin(), r.end());
    Ranges out;
    for (const auto &x : r) {
        if (!out.empty() && x.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, x.second);
        else
            out.push_back(x);
    }
    r.swap(out);
}

Ranges complement(Ranges r, char32_t max)
{
    normalize(r);
    Ranges out;
    char32_t next = 0;
    for (const auto &x : r) {
        if (x.first > next)
            out.push_back({next, x.first - 1});
        next = x.second + 1;
    }
    if (next <= max)
        out.push_back({next, max});
    return out;
}

// The language's case mapping of one code unit for a pattern without the
// flag u: the upper case when it is one character, but never from beyond
// ASCII into it.
const std::vector<char16_t> &canonical()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(kBmpMax + 1);
        for (char32_t c = 0; c <= kBmpMax; ++c) {
            const QString upper = QString(QChar(char16_t(c))).toUpper();
            char16_t cu = char16_t(c);
            if (upper.size() == 1) {
                cu = upper[0].unicode();
                if (c >= 128 && cu < 128)
                    cu = char16_t(c);
            }
            t[c] = cu;
        }
        return t;
    }();
    return table;
}

// The code units ordered by their case mapping, so that the units that map
// alike are neighbours.
const std::vector<char16_t> &byCanonical()
{
    static const std::vector<char16_t> order = [] {
        const std::vector<char16_t> &canon = canonical();
        std::vector<char16_t> o(kBmpMax + 1);
        for (char32_t c = 0; c <= kBmpMax; ++c)
            o[c] = char16_t(c);
        std::stable_sort(o.begin(), o.end(),
                         [&canon](char16_t a, char16_t b) { return canon[a] < canon[b]; });
        return o;
    }();
    return order;
}

// Every code unit that matches one of `r` without regard to case.
Ranges closeCase(const Ranges &r)
{
    const std::vector<char16_t> &canon = canonical();
    std::vector<bool> in(kBmpMax + 1);
    for (const auto &x : r)
        for (char32_t c = x.first; c <= x.second && c <= kBmpMax; ++c)
            in[canon[c]] = true;
    Ranges out;
    for (char32_t c = 0; c <= kBmpMax; ++c)
        if (in[canon[c]]) {
            if (!out.empty() && out.back().second + 1 == c)
                out.back().second = c;
            else
                out.push_back({c, c});
        }
    return out;
}

// The code units that match `c` without regard to case.
Ranges sameCase(char16_t c)
{
    const std::vector<char16_t> &canon = canonical();
    const std::vector<char16_t> &order = byCanonical();
    const auto [from, to] = std::equal_range(
        order.begin(), order.end(), c,
        [&canon](char16_t a, char16_t b) { return canon[a] < canon[b]; });
    Ranges out;
    for (auto it = from; it != to; ++it)
        out.push_back({*it, *it});
    normalize(out);
    return out;
}

bool isHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
int hexValue(char16_t c)
{
    return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
}
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLead(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isTrail(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void putChar(std::u16string &out, char32_t c)
{
    static const char16_t digits[] = u"0123456789abcdef";
    out += u"\\x{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const int d = int((c >> shift) & 0xF);
        if (d || started || shift == 0) {
            out += digits[d];
            started = true;
        }
    }
    out += u'}';
}

// One character of a set: a character or a set of its own (\d, \s, ...).
struct ClassAtom {
    bool isSet = false;
    char32_t c = 0;
    Ranges set;
};

class Reader {
public:
    Reader(std::u16string_view pattern, const PatternOptions &options) : p(pattern), o(options) {}

    PatternText run()
    {
        prescan();
        // First pass: what the pattern holds (groups inside repeats, repeats
        // of groups that may match the empty text); the second writes it out
        // with the marks those repeats need.
        for (secondPass = false;; secondPass = true) {
            i = 0;
            nextGroup = 0;
            nextPcre = 0;
            out.clear();
            t.checks.clear();
            t.groupOf.assign(size_t(t.groups) + 1, 0);
            closed.assign(size_t(t.groups) + 1, false);
            refs.clear();
            disjunction();
            if (i < p.size())
                unreadable(u"an unmatched )");
            // A group counted before that the reading did not find as one
            // (a bracket in a name reference) would map to no group.
            if (t.readable && nextGroup != t.groups)
                unreadable(u"a group name or name reference with brackets in it");
            if (secondPass || !t.readable)
                break;
        }
        for (const int g : refs)
            if (atRisk[size_t(g)])
                none(u"a back reference to a group inside a repeat");
        if (t.fidelity == PatternText::Fidelity::Exact &&
            std::find(atRisk.begin(), atRisk.end(), true) != atRisk.end())
            t.fidelity = PatternText::Fidelity::SameMatches;
        if (t.checks.size() > 255)
            none(u"too many repeats that may match the empty text");
        t.text = std::move(out);
        t.options |= PCRE2_MATCH_UNSET_BACKREF;
        if (o.unicode)
            t.options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
        if (o.unicode && o.ignoreCase)
            t.options |= PCRE2_CASELESS | PCRE2_UCP;
        if (!o.unicode && o.ignoreCase && !refs.empty())
            t.options |= PCRE2_UCP; // the case of the text a back reference repeats
        if (vb() && o.multiline)
            t.options |= PCRE2_MULTILINE;
        if (!t.checks.empty())
            t.options |= PCRE2_NO_AUTO_POSSESS; // every iteration's end reaches its check
        return std::move(t);
    }

private:
    struct Info {
        bool nullable = true;
        bool emptyLast = true; // an empty match of it is tried after every other
        std::vector<int> captures;  // the groups inside
        std::vector<int> mandatory; // those that take part in every match of it
    };
    struct Quantifier {
        bool present = false;
        uint64_t min = 0, max = 0;
        bool lazy = false;
        size_t length = 0;
    };

    bool js() const { return o.dialect == Dialect::JScript; }
    bool vb() const { return o.dialect == Dialect::VBScript; }
    bool caseClosed() const { return o.ignoreCase && !o.unicode; }
    char32_t maxChar() const { return o.unicode ? kUnicodeMax : kBmpMax; }
    bool at(size_t k, char16_t c) const { return k < p.size() && p[k] == c; }

    void none(std::u16string_view why)
    {
        if (t.fidelity != PatternText::Fidelity::None)
            t.reason = std::u16string(why);
        t.fidelity = PatternText::Fidelity::None;
    }
    void unreadable(std::u16string_view why)
    {
        none(why);
        t.readable = false;
        i = p.size();
    }

    // The pattern's groups and their names, before it is read.
    void prescan()
    {
        bool inSet = false;
        for (size_t k = 0; k < p.size(); ++k) {
            const char16_t c = p[k];
            if (c == u'\\') {
                ++k;
                continue;
            }
            if (inSet) {
                if (c == u']')
                    inSet = false;
                continue;
            }
            if (c == u'[') {
                inSet = true;
                if (vb() && at(k + 1, u'^'))
                    ++k;
                if (vb() && at(k + 1, u']'))
                    ++k;
                continue;
            }
            if (c != u'(')
                continue;
            if (!at(k + 1, u'?')) {
                ++t.groups;
                names.emplace_back();
            } else if (at(k + 2, u'<') && !at(k + 3, u'=') && !at(k + 3, u'!')) {
                ++t.groups;
                const size_t close = p.find(u'>', k + 3);
                names.emplace_back(p.substr(k + 3, close == p.npos ? 0 : close - k - 3));
                // The name is no part of the pattern: a '[' or '(' in it
                // opens nothing, as the reading takes it.
                if (close != p.npos)
                    k = close;
            }
        }
        atRisk.assign(size_t(t.groups) + 1, false);
    }

    Info disjunction()
    {
        Info all = alternative();
        while (at(i, u'|')) {
            ++i;
            out += u'|';
            Info next = alternative();
            all.emptyLast = all.emptyLast && next.emptyLast && !all.nullable;
            all.nullable = all.nullable || next.nullable;
            all.captures.insert(all.captures.end(), next.captures.begin(), next.captures.end());
            std::vector<int> both;
            for (const int g : all.mandatory)
                if (std::find(next.mandatory.begin(), next.mandatory.end(), g) !=
                    next.mandatory.end())
                    both.push_back(g);
            all.mandatory = std::move(both);
        }
        return all;
    }

    Info alternative()
    {
        Info seq;
        while (i < p.size() && p[i] != u'|' && p[i] != u')') {
            const Info item = term();
            seq.nullable = seq.nullable && item.nullable;
            seq.emptyLast = seq.emptyLast && item.emptyLast;
            seq.captures.insert(seq.captures.end(), item.captures.begin(), item.captures.end());
            seq.mandatory.insert(seq.mandatory.end(), item.mandatory.begin(),
                                 item.mandatory.end());
        }
        return seq;
    }

    // A repeat at i: *, +, ?, {n}, {n,}, {n,m}, each perhaps followed by ?.
    Quantifier quantifierAt(size_t k) const
    {
        Quantifier q;
        const size_t start = k;
        if (k >= p.size())
            return q;
        if (p[k] == u'*' || p[k] == u'+' || p[k] == u'?') {
            q.min = p[k] == u'+' ? 1 : 0;
            q.max = p[k] == u'?' ? 1 : kUnbounded;
            ++k;
        } else if (p[k] == u'{') {
            auto number = [this, &k](uint64_t &v) {
                if (k >= p.size() || !isDigit(p[k]))
                    return false;
                v = 0;
                while (k < p.size() && isDigit(p[k])) {
                    v = std::min<uint64_t>(v * 10 + uint64_t(p[k] - u'0'), UINT32_MAX);
                    ++k;
                }
                return true;
            };
            ++k;
            if (!number(q.min))
                return q;
            q.max = q.min;
            if (at(k, u',')) {
                ++k;
                q.max = kUnbounded;
                if (k < p.size() && isDigit(p[k]))
                    number(q.max);
            }
            if (!at(k, u'}'))
                return q;
            ++k;
        } else {
            return q;
        }
        if (at(k, u'?')) {
            q.lazy = true;
            ++k;
        }
        q.present = true;
        q.length = k - start;
        return q;
    }

    Info term()
    {
        const size_t start = i;
        Info atom;
        atom.nullable = false;
        bool quantifiable = true, isGroup = false, isLook = false;
        Info body;
        // A repeat whose iterations may match the empty text: its minimum
        // written out as copies, then the rest with a mark where each
        // iteration starts and a check where it ends.
        int check = 0;
        int64_t copies = 0;
        if (secondPass && p[i] == u'(') {
            if (const auto it = checkAt.find(start); it != checkAt.end()) {
                copies = it->second;
                for (int64_t k = 0; k < copies; ++k) {
                    i = start;
                    out += u"(?:";
                    group(atom, body, isGroup, isLook, quantifiable);
                    out += u')';
                }
                i = start;
                PatternText::EmptyCheck c;
                if (copies < 0) {
                    out += u"()";
                    c.loop = ++nextPcre;
                }
                out += u"(?:()";
                c.iteration = ++nextPcre;
                t.checks.push_back(c);
                check = int(t.checks.size());
            }
        }
        switch (p[i]) {
        case u'^':
            ++i;
            atom.nullable = true;
            quantifiable = false;
            if (!o.multiline)
                out += u"\\A";
            else if (vb())
                out += u'^';
            else
                out += u"(?<![^\\x{a}\\x{d}\\x{2028}\\x{2029}])";
            break;
        case u'$':
            ++i;
            atom.nullable = true;
            quantifiable = false;
            if (!o.multiline)
                out += u"\\z";
            else if (vb())
                out += u'$';
            else
                out += u"(?![^\\x{a}\\x{d}\\x{2028}\\x{2029}])";
            break;
        case u'.': {
            ++i;
            Ranges ends = {{0x0A, 0x0A}};
            if (js())
                ends = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};
            putSet(o.dotAll ? Ranges{{0, maxChar()}} : complement(ends, maxChar()), false);
            break;
        }
        case u'(':
            group(atom, body, isGroup, isLook, quantifiable);
            break;
        case u'[':
            characterClass();
            break;
        case u'\\':
            escape(atom, quantifiable);
            break;
        case u'*':
        case u'+':
        case u'?':
            unreadable(u"nothing to repeat");
            return atom;
        case u'{':
            if (quantifierAt(i).present) {
                unreadable(u"nothing to repeat");
                return atom;
            }
            ++i;
            literal(u'{');
            break;
        default:
            literal(codePoint());
            break;
        }
        if (!t.readable)
            return atom;
        const Quantifier q = quantifierAt(i);
        if (!q.present) {
            if (check)
                out += u')';
            return atom;
        }
        i += q.length;
        if (!quantifiable) {
            if (isLook && js())
                none(u"a repeated look-ahead");
            else
                unreadable(u"nothing to repeat");
            return atom;
        }
        if (q.min > q.max) {
            unreadable(u"numbers out of order in a repeat");
            return atom;
        }
        if (q.min > kMaxRepeat || (q.max != kUnbounded && q.max > kMaxRepeat)) {
            if (vb())
                unreadable(u"a repeat count above 65535");
            else
                none(u"a repeat count above 65535");
        }
        if (isGroup && q.max > 1) {
            t.repeatsGroup = true;
            // Each iteration starts with the groups inside it forgotten.
            for (const int g : body.captures)
                if (std::find(body.mandatory.begin(), body.mandatory.end(), g) ==
                    body.mandatory.end())
                    atRisk[size_t(g)] = true;
        }
        if (isGroup && body.nullable && q.max > q.min && o.emptyChecks && !secondPass) {
            // The minimum's copies repeat the groups inside: only without
            // any. A repeat of at least one whose first iteration may match
            // the empty text only after all else is read with a mark where
            // the repeat starts instead.
            if (q.min == 0 || (q.min <= kMaxCopies && atom.captures.empty()))
                checkAt[start] = int64_t(q.min);
            else if (q.min == 1 && body.emptyLast)
                checkAt[start] = -1;
            else
                none(u"a repeat with a minimum whose iterations may match the empty text");
        }
        if (check)
            out += u"(?C" + number(uint64_t(check)) + u"))";
        const char16_t kind = p[i - q.length];
        if (check && copies > 0) {
            if (q.max == kUnbounded)
                out += u'*';
            else
                out += u"{0," + number(std::min(q.max - uint64_t(copies), kMaxRepeat)) + u'}';
        } else if (kind == u'*' || kind == u'+' || kind == u'?') {
            out += kind;
        } else {
            out += u'{' + number(std::min(q.min, kMaxRepeat));
            if (q.max != q.min) {
                out += u',';
                if (q.max != kUnbounded)
                    out += number(std::min(q.max, kMaxRepeat));
            }
            out += u'}';
        }
        if (q.lazy)
            out += u'?';
        Info result;
        result.nullable = q.min == 0 || atom.nullable;
        result.emptyLast = atom.emptyLast && !(q.lazy && q.min == 0);
        result.captures = atom.captures;
        if (q.min >= 1)
            result.mandatory = atom.mandatory;
        return result;
    }

    static std::u16string number(uint64_t v)
    {
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }

    void group(Info &atom, Info &body, bool &isGroup, bool &isLook, bool &quantifiable)
    {
        if (depth >= kMaxDepth) {
            unreadable(u"groups nested more than 250 deep");
            return;
        }
        struct Deeper {
            int &d;
            explicit Deeper(int &x) : d(++x) {}
            ~Deeper() { --d; }
        } deeper(depth);
        ++i;
        int capture = 0;
        if (at(i, u'?') && at(i + 1, u':')) {
            i += 2;
            out += u"(?:";
            isGroup = true;
        } else if (at(i, u'?') && (at(i + 1, u'=') || at(i + 1, u'!'))) {
            out += p[i + 1] == u'=' ? u"(?=" : u"(?!";
            i += 2;
            isLook = true;
            quantifiable = js(); // a look-ahead may be repeated in the legacy form
        } else if (at(i, u'?') && at(i + 1, u'<') && (at(i + 2, u'=') || at(i + 2, u'!'))) {
            if (js())
                none(u"a look-behind");
            out += p[i + 2] == u'=' ? u"(?<=" : u"(?<!";
            i += 3;
            isLook = true;
            quantifiable = false;
        } else if (at(i, u'?') && at(i + 1, u'<')) {
            const size_t close = p.find(u'>', i + 2);
            if (close == p.npos) {
                unreadable(u"a group name without >");
                return;
            }
            i = close + 1;
            capture = ++nextGroup;
        } else if (at(i, u'?')) {
            unreadable(u"an unknown (? group");
            return;
        } else {
            capture = ++nextGroup;
        }
        if (capture) {
            // Every group was counted before the reading (prescan); one it
            // did not count (the reading of a name took a bracket for
            // pattern text) has no place in the table of groups.
            if (size_t(capture) >= t.groupOf.size()) {
                unreadable(u"a group name or name reference with brackets in it");
                return;
            }
            isGroup = true;
            t.groupOf[size_t(capture)] = ++nextPcre;
            out += u'(';
        }
        body = disjunction();
        if (!at(i, u')')) {
            unreadable(u"a ( without )");
            return;
        }
        ++i;
        out += u')';
        atom.nullable = isLook || body.nullable;
        atom.emptyLast = isLook || body.emptyLast;
        atom.captures = body.captures;
        if (!isLook)
            atom.mandatory = body.mandatory;
        if (capture) {
            closed[size_t(capture)] = true;
            atom.captures.push_back(capture);
            atom.mandatory.push_back(capture);
        }
    }

    // The character at i (a surrogate pair as one with the flag u).
    char32_t codePoint()
    {
        char32_t c = p[i++];
        if (o.unicode && isLead(c) && i < p.size() && isTrail(p[i]))
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i++] - 0xDC00);
        return c;
    }

    void literal(char32_t c)
    {
        if (o.unicode && c >= 0xD800 && c <= 0xDFFF) {
            none(u"a lone surrogate in a pattern with the flag u");
            return;
        }
        if (caseClosed() && c <= kBmpMax)
            putSet(sameCase(char16_t(c)), false);
        else
            putChar(out, c);
    }

    void putSet(Ranges r, bool negated)
    {
        normalize(r);
        if (o.unicode) {
            // No surrogate code points in a pattern of code points.
            Ranges kept;
            for (const auto &x : r) {
                if (x.second < 0xD800 || x.first > 0xDFFF) {
                    kept.push_back(x);
                    continue;
                }
                if (x.first < 0xD800)
                    kept.push_back({x.first, 0xD7FF});
                if (x.second > 0xDFFF)
                    kept.push_back({0xE000, x.second});
            }
            r.swap(kept);
        }
        if (r.empty()) {
            if (negated) {
                out += u"[\\x{0}-";
                putChar(out, maxChar());
                out += u']';
            } else {
                out += u"(?!)";
            }
            return;
        }
        if (!negated && r.size() == 1 && r[0].first == r[0].second) {
            putChar(out, r[0].first);
            return;
        }
        out += negated ? u"[^" : u"[";
        for (const auto &x : r) {
            putChar(out, x.first);
            if (x.second > x.first) {
                if (x.second > x.first + 1)
                    out += u'-';
                putChar(out, x.second);
            }
        }
        out += u']';
    }

    Ranges wordSet() const
    {
        Ranges w = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
        if (o.unicode && o.ignoreCase)
            w.insert(w.end(), {{0x017F, 0x017F}, {0x212A, 0x212A}});
        return w;
    }

    // \d, \s, \w and their complements.
    Ranges escapeSet(char16_t c) const
    {
        Ranges r;
        switch (c | 0x20) {
        case u'd':
            r = {{u'0', u'9'}};
            break;
        case u'w':
            r = wordSet();
            break;
        default:
            if (vb())
                r = {{0x09, 0x0D}, {0x20, 0x20}};
            else
                r = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680},
                     {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                     {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
            break;
        }
        if (c >= u'A' && c <= u'Z')
            r = complement(r, maxChar());
        return r;
    }

    // The legacy octal escape at i (after the backslash): up to three
    // digits while the value stays below 256.
    char32_t legacyOctal()
    {
        char32_t v = char32_t(p[i++] - u'0');
        if (i < p.size() && p[i] >= u'0' && p[i] <= u'7') {
            v = v * 8 + char32_t(p[i++] - u'0');
            if (v < 32 && i < p.size() && p[i] >= u'0' && p[i] <= u'7')
                v = v * 8 + char32_t(p[i++] - u'0');
        }
        return v;
    }

    // A character escape common to sets and the rest (i after the
    // backslash): false when `c` was not one of them.
    bool characterEscape(char32_t &c)
    {
        const char16_t n = p[i];
        switch (n) {
        case u'f':
            c = 0x0C;
            break;
        case u'n':
            c = 0x0A;
            break;
        case u'r':
            c = 0x0D;
            break;
        case u't':
            c = 0x09;
            break;
        case u'v':
            c = 0x0B;
            break;
        case u'x':
            if (i + 2 < p.size() && isHex(p[i + 1]) && isHex(p[i + 2])) {
                c = char32_t(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
                i += 3;
                return true;
            }
            c = u'x';
            break;
        case u'u':
            if (o.unicode && at(i + 1, u'{')) {
                size_t k = i + 2;
                char32_t v = 0;
                while (k < p.size() && isHex(p[k]) && v <= kUnicodeMax)
                    v = v * 16 + char32_t(hexValue(p[k++]));
                if (k > i + 2 && at(k, u'}') && v <= kUnicodeMax) {
                    c = v;
                    i = k + 1;
                    return true;
                }
                unreadable(u"a bad \\u{...} escape");
                return true;
            }
            if (i + 4 < p.size() && isHex(p[i + 1]) && isHex(p[i + 2]) && isHex(p[i + 3]) &&
                isHex(p[i + 4])) {
                c = 0;
                for (size_t k = i + 1; k <= i + 4; ++k)
                    c = c * 16 + char32_t(hexValue(p[k]));
                i += 5;
                // \uD83D\uDE00 is one code point with the flag u.
                if (o.unicode && isLead(c) && at(i, u'\\') && at(i + 1, u'u') && i + 5 < p.size() &&
                    isHex(p[i + 2]) && isHex(p[i + 3]) && isHex(p[i + 4]) && isHex(p[i + 5])) {
                    char32_t d = 0;
                    for (size_t k = i + 2; k <= i + 5; ++k)
                        d = d * 16 + char32_t(hexValue(p[k]));
                    if (isTrail(d)) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                        i += 6;
                    }
                }
                return true;
            }
            c = u'u';
            break;
        default:
            return false;
        }
        ++i;
        return true;
    }

    // An escape outside a set (i at the backslash).
    void escape(Info &atom, bool &quantifiable)
    {
        ++i;
        if (i >= p.size()) {
            unreadable(u"\\ at the end of the pattern");
            return;
        }
        const char16_t n = p[i];
        if (n == u'b' || n == u'B') {
            ++i;
            quantifiable = false;
            atom.nullable = true;
            std::u16string w;
            std::swap(w, out);
            putSet(wordSet(), false);
            std::swap(w, out);
            if (n == u'b')
                out += u"(?:(?<=" + w + u")(?!" + w + u")|(?<!" + w + u")(?=" + w + u"))";
            else
                out += u"(?:(?<=" + w + u")(?=" + w + u")|(?<!" + w + u")(?!" + w + u"))";
            return;
        }
        if (n == u'd' || n == u'D' || n == u'w' || n == u'W' || n == u's' || n == u'S') {
            ++i;
            Ranges r = escapeSet(n);
            putSet(caseClosed() ? closeCase(r) : r, false);
            return;
        }
        if (n >= u'1' && n <= u'9') {
            size_t k = i;
            uint64_t v = 0;
            while (k < p.size() && isDigit(p[k]) && v <= uint64_t(t.groups))
                v = v * 10 + uint64_t(p[k++] - u'0');
            if (v <= uint64_t(t.groups)) {
                i = k;
                backReference(int(v), atom);
                return;
            }
            if (n >= u'8') {
                ++i;
                literal(n);
                return;
            }
            literal(legacyOctal());
            return;
        }
        if (n == u'0') {
            literal(legacyOctal());
            return;
        }
        if (n == u'k' && js() && std::any_of(names.begin(), names.end(),
                                             [](const std::u16string &s) { return !s.empty(); })) {
            const size_t close = p.find(u'>', i);
            if (!at(i + 1, u'<') || close == p.npos) {
                unreadable(u"a bad \\k<name>");
                return;
            }
            const std::u16string_view name = p.substr(i + 2, close - i - 2);
            i = close + 1;
            for (size_t g = 0; g < names.size(); ++g)
                if (names[g] == name) {
                    backReference(int(g + 1), atom);
                    return;
                }
            unreadable(u"\\k<name> of no group");
            return;
        }
        if (n == u'c') {
            if (i + 1 < p.size() && isLetter(p[i + 1])) {
                literal(char32_t(p[i + 1] % 32));
                i += 2;
                return;
            }
            literal(u'\\'); // the c is read next, as itself
            return;
        }
        char32_t c = 0;
        if (characterEscape(c)) {
            if (t.readable)
                literal(c);
            return;
        }
        literal(codePoint()); // any other character means itself
    }

    void backReference(int g, Info &atom)
    {
        atom.nullable = true;
        // A group not closed yet (ahead, or the one the reference is in) has
        // taken no part: the reference matches the empty text.
        if (!closed[size_t(g)]) {
            out += u"(?:)";
            return;
        }
        refs.push_back(g);
        const std::u16string ref = u"\\g{" + number(uint64_t(t.groupOf[size_t(g)])) + u'}';
        out += caseClosed() ? u"(?i:" + ref + u')' : u"(?:" + ref + u')';
    }

    ClassAtom classAtom()
    {
        ClassAtom a;
        if (p[i] != u'\\') {
            a.c = codePoint();
            return a;
        }
        ++i;
        if (i >= p.size()) {
            unreadable(u"\\ at the end of the pattern");
            return a;
        }
        const char16_t n = p[i];
        if (n == u'd' || n == u'D' || n == u'w' || n == u'W' || n == u's' || n == u'S') {
            ++i;
            a.isSet = true;
            a.set = escapeSet(n);
            return a;
        }
        if (n == u'b') {
            ++i;
            a.c = 0x08;
            return a;
        }
        if (n >= u'0' && n <= u'7') {
            a.c = legacyOctal();
            return a;
        }
        if (n == u'c') {
            if (i + 1 < p.size() && (isLetter(p[i + 1]) || isDigit(p[i + 1]) || p[i + 1] == u'_')) {
                a.c = char32_t(p[i + 1] % 32);
                i += 2;
                return a;
            }
            a.c = u'\\'; // the c is read next, as itself
            return a;
        }
        if (characterEscape(a.c))
            return a;
        a.c = codePoint();
        return a;
    }

    void characterClass()
    {
        ++i;
        bool negated = false;
        if (at(i, u'^')) {
            negated = true;
            ++i;
        }
        Ranges set;
        if (vb() && at(i, u']')) { // the first ] is one of the set's characters
            set.push_back({u']', u']'});
            ++i;
        }
        for (;;) {
            if (i >= p.size()) {
                unreadable(u"a [ without ]");
                return;
            }
            if (p[i] == u']') {
                ++i;
                break;
            }
            const ClassAtom a = classAtom();
            if (!t.readable)
                return;
            if (at(i, u'-') && i + 1 < p.size() && p[i + 1] != u']') {
                ++i;
                const ClassAtom b = classAtom();
                if (!t.readable)
                    return;
                if (!a.isSet && !b.isSet) {
                    if (a.c > b.c) {
                        unreadable(u"a range out of order in a set");
                        return;
                    }
                    set.push_back({a.c, b.c});
                    continue;
                }
                // \d-x and the like: both and the - itself.
                set.push_back({u'-', u'-'});
                for (const ClassAtom *x : {&a, &b}) {
                    if (x->isSet)
                        set.insert(set.end(), x->set.begin(), x->set.end());
                    else
                        set.push_back({x->c, x->c});
                }
                continue;
            }
            if (a.isSet)
                set.insert(set.end(), a.set.begin(), a.set.end());
            else
                set.push_back({a.c, a.c});
        }
        if (o.unicode) {
            // PCRE2 applies the case to the set before the negation, as the
            // language does.
            putSet(set, negated);
            return;
        }
        if (caseClosed())
            set = closeCase(set);
        putSet(negated ? complement(set, maxChar()) : set, false);
    }

    std::u16string_view p;
    PatternOptions o;
    size_t i = 0;
    bool secondPass = false;
    int nextGroup = 0, nextPcre = 0;
    int depth = 0; // groups open around i
    std::vector<std::u16string> names; // by group - 1
    std::vector<bool> closed, atRisk;
    std::vector<int> refs;
    // A repeated group's ( -> the copies of it for the repeat's minimum, or -1
    // for a mark where the repeat starts.
    std::map<size_t, int64_t> checkAt;
    std::u16string out;
    PatternText t;
};

} // namespace

PatternText translatePattern(std::u16string_view pattern, const PatternOptions &options)
{
    return Reader(pattern, options).run();
}

bool emptyIterationFails(const PatternText &t, const pcre2_callout_block &block)
{
    const uint32_t n = block.callout_number;
    if (n == 0 || n > t.checks.size())
        return false;
    const PatternText::EmptyCheck &c = t.checks[n - 1];
    if (uint32_t(c.iteration) >= block.capture_top)
        return false;
    const PCRE2_SIZE start = block.offset_vector[2 * size_t(c.iteration)];
    if (start == PCRE2_UNSET || start != block.current_position)
        return false;
    // The first iteration of a repeat of at least one may match the empty
    // text.
    if (c.loop && uint32_t(c.loop) < block.capture_top &&
        block.offset_vector[2 * size_t(c.loop)] == start)
        return false;
    return true;
}

} // namespace scriptregex
