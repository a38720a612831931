// The installation's command list: one row of parameters for every command
// of the interpreter, spelt as its table spells it; parameters the hint can
// mark one by one; and the shipped "Cmdlist.txt" written from that table.
#include "programs/editor/cmdlist/commandparameters.h"
#include "programs/editor/completion.h"
#include "programs/editor/vocabulary.h"

#include "interpreter/commandtable.h"
#include "testsupport/instance.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {


TEST(CommandList, EveryCommandOfTheInterpreterHasOneRowSpeltAsItsTable)
{
    std::set<std::string> table;
    for (const kordel::CommandRow &row : kordel::commandTable())
        table.insert(row.keyword);
    std::set<std::string> rows;
    std::set<QString> folded;
    for (const editor::CommandParameters &row : editor::commandParameters()) {
        EXPECT_TRUE(rows.insert(row.command).second) << row.command << " has two rows";
        EXPECT_TRUE(folded.insert(QString::fromLatin1(row.command).toUpper()).second)
            << row.command << " differs from another row only in case";
    }
    EXPECT_EQ(rows, table);
}

// The hint splits a description at blanks and marks the parameter the caret
// is in: every word must count as one parameter, the last included.
TEST(CommandList, EveryParameterIsOneWordTheHintMarks)
{
    const QString path =
        QString::fromStdString(quma::test::instance().root) + "/Cmdlist-from-table.txt";
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(editor::commandListText()));
    }
    editor::CommandList lists;
    ASSERT_TRUE(editor::readCommandList(path, lists));
    ASSERT_EQ(lists.insert.size(), qsizetype(editor::commandParameters().size()));
    for (const editor::CommandParameters &row : editor::commandParameters()) {
        const QString parameters = QString::fromLatin1(row.parameters);
        EXPECT_FALSE(parameters.contains('"') || parameters.contains("  ") ||
                     parameters.startsWith(' ') || parameters.endsWith(' '))
            << row.command << ": " << row.parameters;
        const QStringList words = parameters.split(' ', Qt::SkipEmptyParts);
        QString line = QString::fromLatin1(row.command);
        for (int k = 0; k <= words.size(); ++k) {
            line += ' ';
            editor::CaretPlace caret{.line = line, .column = int(line.size()) + 1};
            const editor::CompletionDecision d =
                editor::decideCompletion(caret, lists.insert, lists.display);
            if (k < words.size()) {
                EXPECT_TRUE(d.showParameters) << row.command << " parameter " << k;
                EXPECT_EQ(d.currentParameter, k) << row.command;
                EXPECT_EQ(d.parameters, parameters) << row.command;
            } else {
                EXPECT_FALSE(d.showParameters) << row.command << ": no parameter after the last";
            }
            line += QStringLiteral("x");
        }
    }
}

TEST(CommandList, ShippedFileIsTheOneWrittenFromTheTable)
{
    std::ifstream in(std::string(QUMA_SOURCE_DIR) + "/config/CONFIG/Cmdlist.txt",
                     std::ios::binary);
    ASSERT_TRUE(in);
    const std::string shipped{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(shipped == editor::commandListText())
        << "config/CONFIG/Cmdlist.txt differs from the table: "
           "cmake --build build --target cmdlist writes it";
}

} // namespace
