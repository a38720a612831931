// The data-input form without a window: the field-list reader, the rows
// built from a task's variables, limits, required rows and the write-back.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/datainput.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/tests/kordeltest.h"

namespace {

using namespace kordel::datainput;
using kordeltest::configDir;

TEST(KordelDataInputList, FieldListLines)
{
    const std::string text = "Name NAME VC\r\n"
                             "\"Sample weight\" WEIGHT vcr MIN=0 MAX=250.5\r\n"
                             "Hidden HID C\r\n"
                             "single\r\n"
                             "\r\n"
                             "Mode MODE VB [fast,$SLOW, slow ,,x]\r\n"
                             "Check CHK VP 2\r\n";
    const FieldList list = parseFieldList(text);
    EXPECT_EQ(list.definitionLines, 5);
    ASSERT_EQ(list.rows.size(), 4u);
    EXPECT_EQ(list.rows[0].label, "Name");
    EXPECT_TRUE(list.rows[0].changeable);
    EXPECT_FALSE(list.rows[0].required);
    EXPECT_EQ(list.rows[1].label, "Sample weight");
    EXPECT_EQ(list.rows[1].variable, "WEIGHT");
    EXPECT_TRUE(list.rows[1].required);
    EXPECT_EQ(list.rows[1].minimum, 0.0);
    EXPECT_EQ(list.rows[1].maximum, 250.5);
    EXPECT_TRUE(list.rows[2].list);
    EXPECT_FALSE(list.rows[2].minimum.has_value());
    EXPECT_EQ(listItems(list.rows[2].extra),
              (std::vector<std::string>{"fast", "$SLOW", "slow", "x"}));
    EXPECT_TRUE(list.rows[3].password);
    EXPECT_EQ(list.rows[3].extra, "2");

    // Rows after the 33rd shown row are not shown.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "L" + std::to_string(i) + " V" + std::to_string(i) + " V\n";
    EXPECT_EQ(parseFieldList(many).rows.size(), 33u);
    EXPECT_EQ(parseFieldList(many).definitionLines, 40);
}

class KordelDataInputForm : public kordeltest::KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        path = configDir() + "/form.inf";
        task.InfHandle = -1;
    }
    void TearDown() override
    {
        if (task.InfHandle >= 0) {
            kordel::records::forget(task.InfHandle);
            ::close(task.InfHandle);
        }
        KordelTest::TearDown();
    }
    void variables(const std::vector<std::string> &records)
    {
        kordeltest::writeFile(path, kordeltest::records(records));
        task.InfHandle = ::open(path.c_str(), O_RDWR);
    }
    std::string value(const std::string &name)
    {
        std::string v;
        kordel::searchAndReadValue(task, name, v);
        return v;
    }
    Form build(const std::string &fieldList)
    {
        Form f;
        std::string missing;
        EXPECT_TRUE(f.build(task, parseFieldList(fieldList), missing)) << missing;
        return f;
    }

    kordel::KordelTask task;
    std::string path;
};

TEST_F(KordelDataInputForm, RowsFromTheVariables)
{
    variables({"$T1 %b TRUE", "$T2 %b FALSE", "$T3 %b 2", "$T4 %b abc", "$W %f 1.5", "$N %d 7",
               "$BAD %f x1", "$C %c Q", "$M %s \"slow\"", "$SLOW %s \"very slow\"",
               "$LBL %s \"Weight [g]\"", "$E %s \"ed\""});
    const Form f =
        build("T1 T1 V\nT2 T2 V\nT3 T3 V\nT4 T4 V\n$LBL W VC\nN N V\nBAD BAD VC\nC C VC\n"
              "Mode M VB [fast,SLOW,medium,slow]\nEdit E VBC [a,b]\n");
    const auto &r = f.rows();
    ASSERT_EQ(r.size(), 10u);
    const bool checks[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].control, Control::Check) << i;
        EXPECT_EQ(r[i].checked, checks[i]) << i;
    }
    EXPECT_EQ(r[4].label, "Weight [g]");
    EXPECT_EQ(r[4].control, Control::Number);
    EXPECT_EQ(r[4].text, "1.50000");
    EXPECT_EQ(r[5].text, "7");
    EXPECT_FALSE(r[5].enabled) << "a row without C is shown only";
    EXPECT_EQ(r[6].text, "x1") << "a stored text that is no number is not shown as 0";
    EXPECT_EQ(r[7].maxLength, 1);
    EXPECT_EQ(r[8].control, Control::List);
    EXPECT_TRUE(r[8].enabled);
    // An item naming a variable (without its '$') gives its value; items
    // already in the list are not added again.
    EXPECT_EQ(r[8].items, (std::vector<std::string>{"slow", "fast", "very slow", "medium"}));
    EXPECT_EQ(r[8].text, "slow");
    EXPECT_TRUE(r[9].editableList);
    EXPECT_EQ(r[9].text, "ed");

    Form missing;
    std::string name;
    EXPECT_FALSE(missing.build(task, parseFieldList("A W VC\nB NOPE VC\n"), name));
    EXPECT_EQ(name, "NOPE");
}

TEST_F(KordelDataInputForm, LimitsAndChecks)
{
    variables({"$F %f -1", "$D %d 5", "$S %s \"\"", "$G1 %b 1", "$G2 %b 0", "$G3 %b 1"});
    Form f = build(
        "F F VC MIN=0 MAX=10\nD D VC MIN=-3 MAX=3\nS S VCR\nA G1 VC 1\nB G2 VC 1\nC G3 VC 2\n");
    EXPECT_EQ(f.clampOnLeave(0), "X<0.00000");
    EXPECT_EQ(f.rows()[0].text, "0.00000");
    EXPECT_EQ(f.clampOnLeave(1), "X>3");
    EXPECT_EQ(f.rows()[1].text, "3");
    EXPECT_EQ(f.clampOnLeave(1), "");

    struct Case {
        const char *f, *d, *s;
        int row;
        Problem problem;
    };
    const Case cases[] = {
        {"abc", "0", "x", 0, Problem::NotANumber},  {"11", "0", "x", 0, Problem::AboveMaximum},
        {"5", "-4", "x", 1, Problem::BelowMinimum}, {"5", "0", " ", 2, Problem::RequiredEmpty},
        {"5", "0", "x", -1, Problem::None},
    };
    for (const Case &c : cases) {
        f.rows()[0].text = c.f;
        f.rows()[1].text = c.d;
        f.rows()[2].text = c.s;
        const Finding found = f.validate();
        EXPECT_EQ(found.row, c.row) << c.f << " " << c.d << " '" << c.s << "'";
        EXPECT_EQ(found.problem, c.problem) << c.f << " " << c.d << " '" << c.s << "'";
    }

    // Ticking a box of group 1 clears the other box of that group only.
    f.setChecked(4, true);
    EXPECT_FALSE(f.rows()[3].checked);
    EXPECT_TRUE(f.rows()[4].checked);
    EXPECT_TRUE(f.rows()[5].checked);
}

TEST_F(KordelDataInputForm, WriteBack)
{
    variables({"$NAME %s \"old\"", "$PIN %s \"\"", "$OK %b 0", "$N %d 1", "$FIX %s \"a\"",
               "$RO %s \"ro\""});
    Form f = build("Name NAME VC\nPin PIN VCP\nOk OK VC\nN N VC\nFix FIX VB [b,c]\nRo RO V\n");
    f.rows()[0].text = "new name";
    f.rows()[1].text = "1234";
    f.setChecked(2, true);
    f.rows()[3].text = "42";
    f.rows()[4].text = "c";
    f.rows()[5].text = "changed";
    std::string failed;
    ASSERT_TRUE(f.write(task, failed));
    EXPECT_EQ(value("$NAME"), "new name");
    EXPECT_EQ(value("$PIN"), "") << "a password is never written to the variable file";
    EXPECT_EQ(value("$OK"), "1");
    EXPECT_EQ(value("$N"), "42");
    EXPECT_EQ(value("$FIX"), "c") << "a fixed list writes its choice";
    EXPECT_EQ(value("$RO"), "ro") << "a row without C is not written";

    // A value that does not fit its record fails before anything is written.
    f.rows()[0].text = "other";
    f.rows()[3].text = std::string(130, '9');
    EXPECT_FALSE(f.write(task, failed));
    EXPECT_EQ(failed, "N");
    EXPECT_EQ(value("$NAME"), "new name");
    EXPECT_EQ(value("$N"), "42");
}

} // namespace
