// Regular expressions whose backtracking passes the engines' own bounds:
// in both languages a text that matches is found (test, match, replace,
// search, split), never answered with "no match"; a search that would run
// for ever ends with the script's time-out.
#include "scripttest.h"

#include <string>

#include "platform/clock.h"
#include "processes.h"

using namespace scripttest;

QUMA_TEST_ENVIRONMENT(scripttest::Environment);

namespace {

struct Pathological {
    const char *pattern; // as both languages write it
    std::string text;
    const char *found; // the first match
    int at;            // where it starts (0-based)
};

const Pathological kCases[] = {
    // nested quantifiers on a long run before the match
    {"(a+)+b", std::string(20, 'a') + "Xab", "ab", 21},
    // a report line of numbers before the energy that is looked for
    {"(\\d+\\s*)+keV", "1234 5678 9012 3456 7890 1234: 661 keV", "661 keV", 31},
    // two quantified runs of the same character
    {"(x+x+)+y", std::string(20, 'x') + "Zxxy", "xxy", 21},
    // alternatives that overlap
    {"(a|aa)+b", std::string(28, 'a') + "Xaab", "aab", 29},
};

// A string literal of JScript.
std::string jsText(const std::string &s)
{
    std::string out = "'";
    for (const char c : s) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// The text with the match replaced by "<>", and the pieces split there.
std::string replaced(const Pathological &c)
{
    std::string t = c.text;
    return t.replace(size_t(c.at), std::string(c.found).size(), "<>");
}

TEST(RegExpBothLanguages, APathologicalPatternFindsTheMatchThatExists)
{
    for (const Pathological &c : kCases) {
        const std::string found = c.found, at = std::to_string(c.at), rep = replaced(c);
        const std::string vb = "Set re = New RegExp : re.Pattern = \"" + std::string(c.pattern) +
                               "\"\ns = \"" + c.text +
                               "\"\n"
                               "If Not re.Test(s) Then Err.Raise 1000, , \"Test: no match\"\n"
                               "Set m = re.Execute(s)\n"
                               "If m.Count <> 1 Then Err.Raise 1001, , \"Execute: \" & m.Count\n"
                               "If m(0).Value <> \"" +
                               found + "\" Or m(0).FirstIndex <> " + at +
                               " Then Err.Raise 1002, , \"Execute: \" & m(0).Value\n"
                               "r = re.Replace(s, \"<>\")\n"
                               "If r <> \"" +
                               rep + "\" Then Err.Raise 1003, , \"Replace: \" & r\n";
        EXPECT_EQ(failure(vb, 1), "") << c.pattern << " on " << c.text;

        const std::string re = "/" + std::string(c.pattern) + "/";
        const std::string js =
            "var s = " + jsText(c.text) + ";\n"
            "function check(what, got, want) {\n"
            "  if (got !== want) throw new Error(what + ': ' + got);\n"
            "}\n"
            "check('test', " + re + ".test(s), true);\n"
            "var m = s.match(" + re + ");\n"
            "check('match', m && m[0], " + jsText(found) + ");\n"
            "check('index', m && m.index, " + at + ");\n"
            "var e = " + re + "g.exec(s);\n"
            "check('exec', e && e[0], " + jsText(found) + ");\n"
            "check('search', s.search(" + re + "), " + at + ");\n"
            "check('replace', s.replace(" + re + "g, '<>'), " + jsText(rep) + ");\n"
            "var parts = s.split(" + re + ");\n"
            "check('split', parts[0] + '|' + parts[parts.length - 1], " +
            jsText(c.text.substr(0, size_t(c.at)) + "|" +
                   c.text.substr(size_t(c.at) + std::string(found).size())) +
            ");\n"
            "var g = " + re + "g; g.lastIndex = 0; g.test(s);\n"
            "check('lastIndex', g.lastIndex, " + std::to_string(c.at + int(found.size())) + ");\n";
        EXPECT_EQ(failure(js, 2), "") << c.pattern << " on " << c.text;
    }
}

// The rest of the language's regular expressions is unchanged by the second
// look: no match stays no match, groups that took no part are undefined,
// replacement patterns, functions, sticky and global searches, split limits.
TEST(RegExpBothLanguages, JScriptRegularExpressionsKeepTheirMeaning)
{
    const struct {
        const char *expression;
        const char *expected; // String() of its value
    } cases[] = {
        {"/b+/.test('aaa')", "false"},
        {"'aaa'.match(/b/)", "null"},
        {"'abc'.search(/z/)", "-1"},
        {"'a1b22c'.match(/\\d+/g).join(',')", "1,22"},
        {"'a1b22c'.replace(/(\\d)(\\d)?/g, '[$1|$2|$&|$$]')", "a[1||1|$]b[2|2|22|$]c"},
        {"'abc'.replace(/b/, \"$`$'\")", "aacc"},
        {"'abc'.replace(/(b)/, function (all, g, at, s) { return g.toUpperCase() + at + s; })",
         "aB1abcc"},
        {"'a,b,,c'.split(/,/).length", "4"},
        {"'a1b2c3'.split(/(\\d)/, 4).join('|')", "a|1|b|2"},
        {"'abc'.split(/(?:)/).join('|')", "a|b|c"},
        {"''.split(/x/).length + ',' + ''.split(/(?:)/).length", "1,0"},
        {"var r = /a/y; r.lastIndex = 1; String(r.test('ba')) + r.lastIndex", "true2"},
        {"var r = /a/y; r.lastIndex = 0; String(r.test('ba')) + r.lastIndex", "false0"},
        {"var r = /o/g; r.exec('foo'); r.exec('foo'); String(r.exec('foo')) + r.lastIndex",
         "null0"},
        {"/(a)|(b)/.exec('b')[1] === undefined", "true"},
        {"/^abc$/m.test('x\\nabc\\ny') + ',' + /^abc$/.test('x\\nabc')", "true,false"},
        {"/a.c/.test('a\\nc') + ',' + /A/i.test('a')", "false,true"},
        {"'x'.replace('x', '$&$&') + 'aXa'.replace(/x/i, 'y')", "xxaya"},
        {"'\\u00e4\\u00e4b'.replace(/\\u00e4+/, '-')", "-b"},
    };
    for (const auto &c : cases) {
        const std::string js = std::string("var v = String(eval(") + jsText(c.expression) +
                               "));\nif (v !== " + jsText(c.expected) +
                               ") throw new Error('got ' + v);\n";
        EXPECT_EQ(failure(js, 2), "") << c.expression;
    }
}

// A pattern means what the language says in every route (test, exec, match,
// replace, split, search, lastIndex): escapes that other engines read as
// their own (\Z, \A, \z, \p{..}, \x{..}, \h, \R, \e, \K, \G, [[:alpha:]], \v)
// are the letters or the characters the language makes of them, also where
// the engine gives up backtracking (a run of 24 "a" before the match) and
// the match is looked for again; an escaped / is the / it was written as.
// Where a pattern cannot be matched again with its meaning, a "no match" of
// the engine is a RangeError the script can catch. With the flag u the
// engine's "no match" is always looked at again.
TEST(RegExpBothLanguages, JScriptPatternsMeanWhatTheLanguageSaysInEveryRoute)
{
    const struct {
        const char *expression;
        const char *expected; // String() of its value, as the language's own gives it
    } cases[] = {
        {"/a\\Z/.test('aZ') + ',' + /a\\Z/.test('a')", "true,false"},
        {"/\\Aa/.test('Aa') + ',' + /\\Aa/.test('a')", "true,false"},
        {"/a\\z/.test('az') + ',' + /a\\z/.test('a')", "true,false"},
        {"String(/\\x{41}/.exec('A')) + ',' + /\\x{2}/.exec('axxb')[0]", "null,xx"},
        {"'p{L}q'.match(/\\p{L}/)[0] + ',' + 'a'.match(/\\p{L}/)", "p{L},null"},
        {"/a\\hb/.test('ahb') + ',' + /a\\Rb/.test('aRb') + ',' + /\\e/.test('e') + ',' + "
         "/\\Ga/.test('Ga')",
         "true,true,true,true"},
        {"var r = /a\\Kb/g; String(r.test('xaKb')) + r.lastIndex", "true4"},
        {"'xa]'.search(/[[:alpha:]]/) + ',' + /[[:alpha:]]/.test('a')", "1,false"},
        {"/[\\S]/.test('\\u00a0') + ',' + /\\s/.test('\\u00a0') + ',' + /[\\s]/.test('\\u2028')",
         "false,true,true"},
        {"/a\\vb/.test('a\\nb') + ',' + /a\\vb/.test('a\\u000bb')", "false,true"},
        {"JSON.stringify('l1\\r\\nl2\\u000bl3'.replace(/\\v/g, ''))", "\"l1\\r\\nl2l3\""},
        {"'12/30/2000'.split(/\\//).join('|')", "12|30|2000"},
        {"JSON.stringify('A<B>bold</B>and<CODE>coded</CODE>'.split(/<(\\/)?([^<>]+)>/))",
         "[\"A\",null,\"B\",\"bold\",\"/\",\"B\",\"and\",null,\"CODE\",\"coded\",\"/\",\"CODE\","
         "\"\"]"},
        // where the engine gives up
        {"var s = Array(25).join('a') + 'XaZ'; s.search(/(a+)+\\Z/) + ',' + /(a+)+\\Z/.test(s) + "
         "',' + s.replace(/(a+)+\\Z/, '#').slice(23)",
         "25,true,aX#"},
        {"var s = Array(25).join('a') + 'X/a/'; s.split(/(a+)+\\//).length + ',' + "
         "s.match(/(a+)+\\//).index",
         "3,26"},
        {"var r = /(a+)+b/g, s = Array(25).join('a') + 'Xab'; r.exec(s); r.lastIndex", "27"},
        {"var s = Array(25).join('a') + 'XabcQ'; JSON.stringify(/(?:(a+)|b)+c/.exec(s)) + "
         "/(?:(a+)|b)+c/.exec(s).index",
         "[\"abc\",null]25"},
        {"var s = Array(25).join('a') + 'Xa1'; s.replace(/(a+)+\\d/, function (m, g, at) { "
         "return '<' + m + g + at + '>'; }).slice(24)",
         "X<a1a25>"},
        {"try { /((a|)){2,}x/.test('b'); 'no error' } catch (e) { e.name }", "RangeError"},
        // the flag u: the engine itself finds matches only where it starts
        {"/b/gu.exec('ab')[0] + ',' + 'a\\ud83d\\ude00b'.split(/\\ud83d\\ude00/u).length + ',' + "
         "'xAy'.replace(/a/iu, '-')",
         "b,2,x-y"},
        {"'\\ud800x'.replace(/x/u, '-').charCodeAt(1) + ',' + /^.x$/u.test('\\ud800x') + ',' + "
         "'\\ud800x'.search(/x/u)",
         "45,true,1"},
    };
    for (const auto &c : cases) {
        const std::string js = std::string("var v = String(eval(") + jsText(c.expression) +
                               "));\nif (v !== " + jsText(c.expected) +
                               ") throw new Error('got ' + v);\n";
        EXPECT_EQ(failure(js, 2), "") << c.expression;
    }
}

// JSON.stringify with a replacer array keeps those names, in its order, at
// every level; JSON.parse calls a reviver from the leaves up and deletes
// what it answers undefined for; a replacer function and no reviver work
// as before.
TEST(JScriptJson, ReplacerArrayAndReviverAsTheLanguageGivesThem)
{
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"JSON.stringify({b: 1, a: {c: 2, b: 3}, d: [1, {b: 4, x: 5}]}, ['d', 'b', 'a', 1, 'b'])",
         "{\"d\":[1,{\"b\":4}],\"b\":1,\"a\":{\"b\":3}}"},
        {"JSON.stringify({x: 2, y: 3, 1: 'one'}, [new String('y'), 'x', true, null])",
         "{\"y\":3,\"x\":2}"},
        {"JSON.stringify({x: 2, 1: 'one'}, [1])", "{\"1\":\"one\"}"},
        {"JSON.stringify({a: 1, b: 2}, ['b'], 1)", "{\n \"b\": 2\n}"},
        {"JSON.stringify({a: new Date(0), b: 1}, ['a'])", "{\"a\":\"1970-01-01T00:00:00.000Z\"}"},
        {"JSON.stringify({a: 1, b: 2}, [])", "{}"},
        {"JSON.stringify([{a: 1, z: 2}, 3], ['z'])", "[{\"z\":2},3]"},
        {"JSON.stringify({a: 2}, function (k, v) { return typeof v === 'number' ? v * 10 : v; })",
         "{\"a\":20}"},
        {"JSON.stringify(JSON.parse('{\"a\":1,\"b\":[1,2],\"c\":{\"d\":\"x\"}}', "
         "function (k, v) { return typeof v === 'number' ? v + 1 : (v === 'x' ? undefined : v); }))",
         "{\"a\":2,\"b\":[2,3],\"c\":{}}"},
        {"var order = []; JSON.parse('{\"a\":{\"b\":1},\"c\":[2]}', function (k, v) { "
         "order.push(k); return v; }); order.join(',')",
         "b,a,0,c,"},
        {"JSON.parse('{\"a\":1}', function (k, v) { return k === '' ? 'root' : v; })", "root"},
        {"JSON.parse('[1,2]', 'not a function').length", "2"},
    };
    for (const auto &c : cases) {
        const std::string js = std::string("var v = String(eval(") + jsText(c.expression) +
                               "));\nif (v !== " + jsText(c.expected) +
                               ") throw new Error('got ' + v);\n";
        EXPECT_EQ(failure(js, 2), "") << c.expression;
    }
}

// A search whose backtracking would take longer than any time-out (some
// 2^40 steps before the match at the end) ends with the time-out's report
// in both languages.
TEST(RegExpBothLanguages, AnEndlessSearchEndsWithTheTimeOut)
{
    platform::ScopedFakeClock clock;
    const Both scripts = {
        "winQUMA.Spectrum.Number = 19\nwinQUMA.Spectrum.Comment = \"running\"\n"
        "Set re = New RegExp : re.Pattern = \"(a+)+b\"\nx = re.Test(String(40, \"a\") & \"Xab\")\n",
        "winQUMA.Spectrum.Number = 19; winQUMA.Spectrum.Comment = 'running';\n"
        "var s = ''; for (var i = 0; i < 40; i++) s += 'a';\n/(a+)+b/.test(s + 'Xab');\n",
    };
    for (int language : {1, 2}) {
        const std::string &text = language == 1 ? scripts.vb : scripts.js;
        SetSpectrumComment(19, "");
        auto end = std::make_shared<std::optional<script::ScriptEnd>>();
        script::startScript(QString::fromStdString(text), language, script::kDefaultTimeoutMs,
                            [end](const script::ScriptEnd &e) { *end = e; });
        ASSERT_TRUE(commentBecomes(19, "running")) << "the script started: " << text;
        clock->advanceMs(script::kDefaultTimeoutMs + 1);
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); }))
            << "the end report after the time-out: " << text;
        EXPECT_NE((*end)->errorText.toStdString().find("stopped after its time-out of 100 s"),
                  std::string::npos)
            << languageName(language) << ": " << (*end)->errorText.toStdString();
    }
}

} // namespace
