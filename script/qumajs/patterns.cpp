#include "script/qumajs/patterns.h"

#include "script/patterntext.h"
#include "script/pcre2free.h"

#include <QtCore/QHash>

#include <cstdint>
#include <memory>

namespace qumajs {

namespace {

using scriptpcre2::CodeFree;
using scriptpcre2::ContextFree;
using scriptpcre2::DataFree;
using StackFree = scriptpcre2::JitStackFree;

struct Compiled {
    scriptregex::PatternText text;
    std::shared_ptr<pcre2_code> code; // null when the translation is not faithful
};

// Patterns by their text and flags; a script uses a few again and again.
// Kept to a small number.
constexpr int kMaxCached = 64;

const Compiled &compiled(const QString &source, const QString &flags)
{
    static QHash<QString, std::shared_ptr<Compiled>> cache;
    const QString key = flags + u'/' + source;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return **it;
    auto c = std::make_shared<Compiled>();
    scriptregex::PatternOptions options;
    options.dialect = scriptregex::Dialect::JScript;
    options.ignoreCase = flags.contains(u'i');
    options.multiline = flags.contains(u'm');
    options.unicode = flags.contains(u'u');
    options.dotAll = flags.contains(u's');
    options.emptyChecks = true;
    c->text = scriptregex::translatePattern(
        std::u16string_view(reinterpret_cast<const char16_t *>(source.utf16()),
                            size_t(source.size())),
        options);
    if (c->text.fidelity != scriptregex::PatternText::Fidelity::None) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code *code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c->text.text.data()), c->text.text.size(),
                          c->text.options, &error, &offset, nullptr);
        if (code) {
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without it the interpreter runs
            c->code.reset(code, CodeFree());
        }
    }
    if (cache.size() >= kMaxCached)
        cache.clear();
    cache.insert(key, c);
    return *c;
}

int emptyCheck(pcre2_callout_block *block, void *text)
{
    return scriptregex::emptyIterationFails(*static_cast<const scriptregex::PatternText *>(text),
                                            *block)
               ? 1
               : 0;
}

// A text with the flag u: PCRE2 reads only whole code points, the language
// reads a lone surrogate as a code point of its own. Each lone surrogate
// becomes U+FFFF (one unit, so every offset stays), which the sets and the
// dot that match a lone surrogate match as well.
QString wholeCodePoints(const QString &s)
{
    QString out;
    for (qsizetype k = 0; k < s.size(); ++k) {
        const QChar c = s[k];
        if (c.isHighSurrogate() && k + 1 < s.size() && s[k + 1].isLowSurrogate()) {
            ++k;
        } else if (c.isSurrogate()) {
            if (out.isNull())
                out = s;
            out[k] = QChar(0xFFFF);
        }
    }
    return out.isNull() ? s : out;
}

} // namespace

// The engine matches a pattern with the flag u only where the search starts
// (/b/u finds nothing in "ab"): its "no match" is never the last word there.
bool mayGiveUp(const QString &source, const QString &flags)
{
    return compiled(source, flags).text.repeatsGroup || flags.contains(u'u');
}

PatternResult matchPattern(const QString &source, const QString &flags, const QString &subject,
                           qsizetype from)
{
    PatternResult result;
    const Compiled &c = compiled(source, flags);
    if (!c.code) {
        result.kind = PatternResult::Kind::Unfaithful;
        return result;
    }
    const QString text = flags.contains(u'u') ? wholeCodePoints(subject) : subject;
    std::unique_ptr<pcre2_match_data, DataFree> data(
        pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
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
    if (!c.text.checks.empty())
        pcre2_set_callout(context.get(), emptyCheck, const_cast<scriptregex::PatternText *>(&c.text));
    const uint32_t anchored = flags.contains(u'y') ? PCRE2_ANCHORED : 0u;
    const auto *s = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    int rc = pcre2_match(c.code.get(), s, PCRE2_SIZE(text.size()), PCRE2_SIZE(from), anchored,
                         data.get(), context.get());
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) // deep backtracking: the interpreter's frames
        rc = pcre2_match(c.code.get(), s, PCRE2_SIZE(text.size()), PCRE2_SIZE(from),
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
        result.kind = PatternResult::Kind::Unfaithful;
        return result;
    }
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data.get());
    result.kind = PatternResult::Kind::Match;
    result.exactGroups = c.text.fidelity == scriptregex::PatternText::Fidelity::Exact;
    result.offsets = {int(ov[0]), int(ov[1])};
    for (int g = 1; g <= c.text.groups; ++g) {
        const int n = c.text.groupOf[size_t(g)];
        const bool unset = n >= rc || ov[2 * n] == PCRE2_UNSET;
        result.offsets.push_back(unset ? -1 : int(ov[2 * n]));
        result.offsets.push_back(unset ? -1 : int(ov[2 * n + 1]));
    }
    return result;
}

} // namespace qumajs
