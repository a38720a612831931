// The marks that keep the line a JScript runs: the marked script gives what
// the script gives, in every form the marks must keep clear of, and the
// line it ends with is that of the last statement that began.
#include <QtCore/QCoreApplication>
#include <QtQml/QJSEngine>

#include <gtest/gtest.h>

#include <memory>

#include "script/jslines.h"

namespace {

struct Evaluated {
    QString value;
    int line = 0;
};

Evaluated evaluate(const QString &text)
{
    static int argc = 1;
    static char name[] = "jslines_test";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app(
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv));
    QJSEngine engine;
    script::setUpLines(engine);
    const QJSValue v = engine.evaluate(text, QStringLiteral("script"), 1);
    return {v.toString(), script::lastLine(engine)};
}

TEST(JScriptLines, MarkedScriptsGiveWhatTheScriptGivesAndTheirLastLine)
{
    const struct {
        const char *what;
        const char *script;
        const char *value;
        int line; // of the last statement that began
    } cases[] = {
        {"statements", "var a = 1;\nvar b = 2;\na + b", "3", 3},
        {"a loop's body and the statement behind it",
         "var n = 0;\nfor (var i = 0; i < 10; i++) {\n  n += i;\n}\nn", "45", 5},
        {"lines without ';'", "var n = 0\nwhile (n < 3) {\n  n++\n}\nn", "3", 5},
        {"a directive stays the first statement",
         "'use strict';\nvar r;\ntry { undeclared = 1; r = 'sloppy'; }\n"
         "catch (e) { r = e.name; }\nr",
         "ReferenceError", 5},
        {"a function's directive",
         "function f() {\n  'use strict';\n  return this === undefined;\n}\nf()", "true", 3},
        {"';', '{' and '}' in strings", "var s = 'a;{b}';\nvar t = \"}{;\";\ns + t", "a;{b}}{;", 3},
        {"regular expressions and divisions",
         "var r = /[;{]/g;\nvar n = 'a;b{c'.replace(r, '') + 6 / 3 / 1;\nn", "abc2", 3},
        {"templates", "var x = 2;\nvar t = `v${x};{${ {a: 1}.a }}`;\nt", "v2;{1}", 3},
        {"switch",
         "var r = '';\nswitch (2) {\ncase 1: r = 'one'; break;\n"
         "case 2: r = 'two'; break;\ndefault: r = 'none';\n}\nr",
         "two", 7},
        {"a while behind a statement, without braces", "var n = 0;\nwhile (n < 3) n++;\nn", "3", 3},
        {"do-while and if-else without braces",
         "var i = 0, s = '';\ndo s += i; while (++i < 3);\n"
         "if (i == 3) s += 'y'; else s += 'n';\ns",
         "012y", 4},
        {"object literals and function expressions",
         "var o = {a: 1, b: {c: 2}, f: function () { return 3; }};\n"
         "var g = function () { return 4; };\n(function () { o.a += 10; })();\no.a + o.b.c + o.f()",
         "16", 1}, // o.f's body began last
        {"comments", "// a; {\nvar x = 1; /* ; { */\nx", "1", 3},
        {"if, else, try and catch blocks",
         "var r = 0;\nif (r) {\n  r = 1;\n} else {\n  r = 2;\n}\n"
         "try {\n  null.x;\n} catch (e) {\n  r += 10;\n} finally {\n  r += 100;\n}\nr",
         "112", 14},
        {"arrow functions", "var f = x => { return x * 2; };\nvar g = (a, b) => a + b;\nf(g(1, 2))",
         "6", 1}, // f's body began last
        {"functions mark through a local name, also nested and as methods",
         "function f(n) {\n  var s = 0;\n  for (var i = 0; i < n; i++) {\n    s += i;\n  }\n"
         "  function g() { return 1; }\n  return s + g();\n}\n"
         "var o = { m(k) { return k; } };\nf(4) + o.m(2)",
         "9", 9},
        {"a function that begins with a directive",
         "function h() {\n  'use strict';\n  return typeof this;\n}\nh()", "undefined", 3},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.script);
        const QString marked = script::markLines(text);
        EXPECT_EQ(evaluate(text).value.toStdString(), c.value) << c.what << " (as written)";
        const Evaluated run = evaluate(marked);
        EXPECT_EQ(run.value.toStdString(), c.value) << c.what << ":\n" << marked.toStdString();
        EXPECT_EQ(run.line, c.line) << c.what << ":\n" << marked.toStdString();
        EXPECT_EQ(marked.count(QLatin1Char('\n')), text.count(QLatin1Char('\n'))) << c.what;
    }
}

// A script whose braces or brackets do not pair up is left as it is (the
// engine reports its error with the script's own line).
TEST(JScriptLines, UnpairedBracesLeaveTheScriptAsItIs)
{
    for (const char *script : {"var a = 1;\n}\nvar b = 2;", "var a = (1;\nvar b = 2;",
                               "function f() {\nvar b = 2;", "var a = [1, 2;\n"})
        EXPECT_EQ(script::markLines(QString::fromUtf8(script)).toStdString(), script);
}

} // namespace
