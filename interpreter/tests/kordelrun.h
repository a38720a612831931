#pragma once
// Fixture of the command tests: runs a procedure of a few lines on port 1
// with a print command that records its expanded argument text, and reads
// the error the task ended with from the log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/tests/kordeltest.h"

namespace kordeltest {

class KordelRunTest : public KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        printed().clear();
        kordel::substituteHandler("Print", recordPrint);
    }

    // The texts printed by the last run.
    static std::vector<std::string> &printed()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    // Runs lines (then a final "Wait 100") with the given VARIABLES records,
    // until the task ends or waits.
    void run(const std::vector<std::string> &lines, const std::vector<std::string> &variables)
    {
        kordel::resetForTests();
        removeLogs();
        printed().clear();
        std::vector<std::string> all = lines;
        all.push_back("Wait 100");
        all.push_back("VARIABLES");
        all.insert(all.end(), variables.begin(), variables.end());
        procedure("X", all);
        kordel::appendCommandLine("X -p=1");
        for (int i = 0; i < 200; ++i) {
            kordel::schedulerTick();
            const kordel::KordelTask *t = kordel::innermostTask(1);
            if (!t || t->test(kordel::FlagW))
                break;
        }
    }

    // Error number of the task that ended, -1 when none ended.
    static int endError()
    {
        const auto ends = kordeltest::taskEnds();
        return ends.empty() ? -1 : kordeltest::endErrorOf(ends.back());
    }

private:
    static void recordPrint(kordel::KordelTask &task, const std::string &args, bool &handled, int,
                            int)
    {
        handled = true;
        printed().push_back(args);
        kordel::nextLine(task);
    }
};

} // namespace kordeltest
