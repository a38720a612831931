// The commands refused beside the main program are commands of the language:
// a row that names no keyword would never refuse anything.
#include "interpreter/beside.h"
#include "interpreter/commandtable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Beside, EveryRefusedWordIsAKeyword)
{
    for (const kordel::BesideRow &row : kordel::besideRows()) {
        SCOPED_TRACE(row.keyword);
        const kordel::CommandRow *command = kordel::findCommand(row.keyword);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(std::string(command->keyword), row.keyword) << "spelled as the keyword";
    }
}

// Where the counts are held (this test's process made the shared tables)
// every command runs.
TEST(Beside, NothingIsRefusedWhereTheCountsAreHeld)
{
    for (const char *word : {"SaveSpectrum", "STOPACQUISITION", "getchannel", "Print"})
        EXPECT_EQ(kordel::refusedBeside(word, "1"), std::nullopt) << word;
}

} // namespace
