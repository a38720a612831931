#pragma once
// Environment of the script host's tests: the default installation's
// configuration in the test's program folder (simulated instruments on
// ports 1-11), the application object the JScript engine needs, and helpers
// that run one script in each language.
#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "include/Qumaint32.h"
#include "platform/bus.h"
#include "script/context.h"
#include "script/host.h"
#include "testsupport/environment.h"
#include "testsupport/instance.h"
#include "testsupport/pump.h"

namespace scripttest {

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        app = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("scripttest"));
        if (CheckFirstInstance(0)) {
            uint16_t count = 0;
            GetPortPointer(1, 0, &count);
            EvaluatePortMapping();
        }
    }
    void TearDown() override
    {
        script::stopAllScripts();
        delete app;
    }

private:
    int argc = 1;
    char name[16] = "script_tests";
    char *argv[2] = {name, nullptr};
    QCoreApplication *app = nullptr;
};

inline const char *languageName(int language) { return language == 2 ? "JScript" : "VBScript"; }

// Runs a script on the calling thread; the text of its failure, or "" when
// it ended normally.
inline std::string failure(const std::string &text, int language)
{
    const script::ScriptEnd end = script::runScript(QString::fromStdString(text), language);
    return end.result ? end.errorText.toStdString() : std::string();
}

// The same edge case written in both languages.
struct Both {
    std::string vb;
    std::string js;
};

inline void expectBothSucceed(const Both &b)
{
    EXPECT_EQ(failure(b.vb, 1), "") << b.vb;
    EXPECT_EQ(failure(b.js, 2), "") << b.js;
}

// Processes events until cond holds or limitMs passed.
template <typename F>
bool pumpUntil(F cond, int limitMs = 20000)
{
    return quma::test::pumpUntil(cond, limitMs);
}

// Runs a script in its own thread as ExecuteScript does and waits for its
// end report.
inline std::optional<script::ScriptEnd> runInThread(const std::string &text, int language,
                                                    int timeoutMs = script::kDefaultTimeoutMs)
{
    auto end = std::make_shared<std::optional<script::ScriptEnd>>();
    script::startScript(QString::fromStdString(text), language, timeoutMs,
                        [end](const script::ScriptEnd &e) { *end = e; });
    pumpUntil([&end] { return end->has_value(); });
    return *end;
}

// Waits until a running script has set the comment of spectrum spec to text.
// The comment is read under the scripts' core lock, as a script writes it.
inline bool commentBecomes(int spec, const std::string &text)
{
    return pumpUntil([spec, &text] {
        char comment[256] = {};
        auto held = script::lockCore();
        GetSpectrumComment(spec, comment);
        return text == comment;
    });
}

} // namespace scripttest
