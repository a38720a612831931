#include "script/qumajs/patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include "script/pcre2free.h"

#include <QtCore/QHash>

#include <cstdint>
#include <memory>

namespace qumajs {

namespace {

// The language's white space beyond the ASCII blanks PCRE2's \s knows.
const char16_t kMoreSpace[] =
    u"\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}";

bool isHex(QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); }

using scriptpcre2::CodeFree;
using scriptpcre2::ContextFree;
using scriptpcre2::DataFree;
using StackFree = scriptpcre2::JitStackFree;


// Compiled patterns by their text and flags; a script uses a few again and
// again. Kept to a small number.
constexpr int kMaxCached = 64;

pcre2_code *compiled(const QString &source, const QString &flags)
{
    static QHash<QString, std::shared_ptr<pcre2_code>> cache;
    const QString key = flags + u'/' + source;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return it->get();
    const bool unicode = flags.contains(u'u');
    uint32_t options = PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (unicode)
        options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (flags.contains(u'i'))
        options |= PCRE2_CASELESS;
    if (flags.contains(u'm'))
        options |= PCRE2_MULTILINE;
    const QString text = pcrePattern(source, flags.contains(u's'));
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                                     PCRE2_SIZE(text.size()), options, &error, &offset, nullptr);
    if (!code)
        return nullptr;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without it the interpreter runs
    if (cache.size() >= kMaxCached)
        cache.clear();
    cache.insert(key, std::shared_ptr<pcre2_code>(code, CodeFree()));
    return code;
}

} // namespace

QString pcrePattern(const QString &p, bool dotAll)
{
    QString out;
    out.reserve(p.size() + 16);
    bool inSet = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\' && i + 1 < p.size()) {
            const QChar n = p[i + 1];
            if (n == u'u' && i + 2 < p.size() && p[i + 2] == u'{') {
                const qsizetype close = p.indexOf(u'}', i + 3);
                if (close > i + 3) {
                    out += QStringLiteral("\\x{") + p.mid(i + 3, close - i - 3) + u'}';
                    i = close;
                    continue;
                }
            }
            if (n == u'u' && i + 5 < p.size() && isHex(p[i + 2]) &&
                isHex(p[i + 3]) && isHex(p[i + 4]) && isHex(p[i + 5])) {
                out += QStringLiteral("\\x{") + p.mid(i + 2, 4) + u'}';
                i += 5;
                continue;
            }
            if (n == u's' || n == u'S') {
                if (inSet && n == u's')
                    out += QStringLiteral("\\s") + QString::fromUtf16(kMoreSpace);
                else if (inSet)
                    out += QStringLiteral("\\S");
                else
                    out += (n == u's' ? QStringLiteral("[\\s") : QStringLiteral("[^\\s")) +
                           QString::fromUtf16(kMoreSpace) + u']';
                ++i;
                continue;
            }
            out += c;
            out += n;
            ++i;
            continue;
        }
        if (inSet) {
            if (c == u']')
                inSet = false;
        } else if (c == u'[') {
            inSet = true;
            out += c;
            // A ] right after [ or [^ closes an empty set in the language.
            if (i + 1 < p.size() && p[i + 1] == u'^') {
                out += u'^';
                ++i;
            }
            continue;
        } else if (c == u'.' && !dotAll) {
            out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
            continue;
        } else if (c == u'.') {
            out += QStringLiteral("[\\s\\S]");
            continue;
        }
        out += c;
    }
    return out;
}

PatternResult matchPattern(const QString &source, const QString &flags, const QString &subject,
                           qsizetype from)
{
    PatternResult result;
    pcre2_code *code = compiled(source, flags);
    if (!code) {
        result.kind = PatternResult::Kind::Unreadable;
        return result;
    }
    std::unique_ptr<pcre2_match_data, DataFree> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    std::unique_ptr<pcre2_match_context, ContextFree> context(pcre2_match_context_create(nullptr));
    static std::unique_ptr<pcre2_jit_stack, StackFree> stack(
        pcre2_jit_stack_create(32 * 1024, 1 << 20, nullptr));
    if (!data || !context) {
        result.kind = PatternResult::Kind::OutOfMemory;
        return result;
    }
    // No bound of steps or depth short of 2^32: the time-out and the memory
    // bound of the host end a match that would run for ever.
    pcre2_set_match_limit(context.get(), UINT32_MAX);
    pcre2_set_depth_limit(context.get(), UINT32_MAX);
    pcre2_set_heap_limit(context.get(), UINT32_MAX);
    pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
    const uint32_t anchored = flags.contains(u'y') ? PCRE2_ANCHORED : 0u;
    const auto *s = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    int rc = pcre2_match(code, s, PCRE2_SIZE(subject.size()), PCRE2_SIZE(from), anchored,
                         data.get(), context.get());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) // deep backtracking: the interpreter's frames
        rc = pcre2_match(code, s, PCRE2_SIZE(subject.size()), PCRE2_SIZE(from),
                         anchored | PCRE2_NO_JIT, data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH)
        return result;
    if (rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
        result.kind = PatternResult::Kind::OutOfMemory;
        return result;
    }
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT) {
        result.kind = PatternResult::Kind::TooManySteps;
        return result;
    }
    if (rc < 0) {
        result.kind = PatternResult::Kind::Unreadable;
        return result;
    }
    const uint32_t pairs = pcre2_get_ovector_count(data.get());
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data.get());
    result.kind = PatternResult::Kind::Match;
    for (uint32_t i = 0; i < pairs; ++i) {
        const bool unset = ov[2 * i] == PCRE2_UNSET || int(i) >= rc;
        result.offsets.push_back(unset ? -1 : int(ov[2 * i]));
        result.offsets.push_back(unset ? -1 : int(ov[2 * i + 1]));
    }
    return result;
}

} // namespace qumajs
