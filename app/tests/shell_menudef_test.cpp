// The menu and button definition files: line readers, keywords, the built
// menu actions and bar buttons, the exclusion rules and generic commands.
#include "app/shell/menudef.h"

#include "base/paths.h"
#include "testsupport/instance.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

using namespace shell;

namespace {

// The process's one application: the window tests of this program make it
// when one of them ran first. A second application object would take over
// Qt's globals and leave the first one's behind.
QApplication &application()
{
    static int argc = 1;
    static char name[] = "app_test";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
    return *qApp;
}

// A main menu with the two designed entries, a button panel, the services
// recording what they were asked, and a configuration directory.
struct Bench {
    bool app = (application(), true);
    QTemporaryDir dir;
    QWidget window;
    QMenuBar *bar = new QMenuBar(&window);
    QWidget *panel = new QWidget(&window);
    std::vector<std::string> logLines, procedureLines, handled;
    std::vector<std::vector<std::string>> started;
    std::vector<std::pair<std::string, int>> scripts;
    std::set<std::string> available{"START", "STOP", "CLEAR", "DECONV"};
    std::unique_ptr<MenuDefinitions> defs;

    Bench()
    {
        application();
        bar->addMenu("Pro&gram");
        bar->addMenu("&View");
        MenuServices s;
        s.caption = [](const std::string &key) {
            return key == "Start_S" ? std::string("&Start") : key;
        };
        s.handler = [this](const std::string &k) -> std::function<void()> {
            if (!available.count(k))
                return {};
            return [this, k] { handled.push_back(k); };
        };
        s.log = [this](const std::string &e) { logLines.push_back(e); };
        s.appendCommandLine = [this](const std::string &l) { procedureLines.push_back(l); };
        s.executeScript = [this](const std::string &t, int l) { scripts.emplace_back(t, l); };
        s.startProgram = [this](const std::vector<std::string> &a) {
            started.push_back(a);
            return true;
        };
        defs = std::make_unique<MenuDefinitions>(bar, 2, panel, s);
        defs->setConfigDirectory(dir.path().toStdString() + "/");
    }
    std::string path(const std::string &name) const
    {
        return dir.path().toStdString() + "/" + name;
    }
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    void bitmap(const std::string &name) const
    {
        QImage img(93, 31, QImage::Format_RGB32);
        img.fill(Qt::gray);
        img.save(QString::fromStdString(path(name)), "BMP");
    }
};

} // namespace

TEST(MenuDefinitionLines, PositionCaptionAndCommand)
{
    struct Case {
        const char *line;
        bool made;
        int a, b, c;
        const char *caption, *command;
    };
    const Case cases[] = {
        {"1 File_S", true, 1, 0, 0, "File_S", ""},
        {"1.1 Start_S START\r", true, 1, 1, 0, "Start_S", "START"},
        {"1.2.3   \"Go on\"  \"KORDEL Test -p=3\" rest", true, 1, 2, 3, "Go on",
         "KORDEL Test -p=3"},
        {"2.x.1 A_S B", true, 2, 0, 1, "A_S", "B"},
        {"1.1 A_S S", true, 1, 1, 0, "A_S", "S"}, // one-character command read in full
        {"0.1 A_S START", false, 0, 0, 0, "", ""},
        {"; comment", false, 0, 0, 0, "", ""},
        {"File_S", false, 0, 0, 0, "", ""},
        {"", false, 0, 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto m = parseMenuLine(c.line);
        ASSERT_EQ(m.has_value(), c.made);
        if (!c.made)
            continue;
        EXPECT_EQ(m->a, c.a);
        EXPECT_EQ(m->b, c.b);
        EXPECT_EQ(m->c, c.c);
        EXPECT_EQ(m->caption, c.caption);
        EXPECT_EQ(m->command, c.command);
    }
}

TEST(MenuDefinitionLines, ButtonLines)
{
    struct Case {
        const char *line;
        bool made;
        int n;
        const char *bitmap, *command, *hint;
    };
    const Case cases[] = {
        {"1 \"start.bmp\" START Start_S", true, 1, "start.bmp", "START", "Start_S"},
        {"12 x\"b.bmp\"   notepad", true, 12, "b.bmp", "notepad", ""},
        {"3 \"b.bmp\" \"prog \"a\"b c\" Hint text ", true, 3, "b.bmp", "prog \"a\"b c",
         "Hint text"},
        {"4 \"b.bmp\" \"unclosed", true, 4, "b.bmp", "unclosed", ""},
        {"13 \"b.bmp\" START", false, 0, "", "", ""},
        {"0 \"b.bmp\" START", false, 0, "", "", ""},
        {"5 b.bmp START", false, 0, "", "", ""},
        {"5", false, 0, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto b = parseButtonLine(c.line);
        ASSERT_EQ(b.has_value(), c.made);
        if (!c.made)
            continue;
        EXPECT_EQ(b->number, c.n);
        EXPECT_EQ(b->bitmap, c.bitmap);
        EXPECT_EQ(b->command, c.command);
        EXPECT_EQ(b->hint, c.hint);
    }
    EXPECT_EQ(buttonLeft(1), 2);
    EXPECT_EQ(buttonLeft(4), 98);
    EXPECT_EQ(buttonLeft(5), 146);
    EXPECT_EQ(buttonLeft(9), 290);
}

TEST(MenuDefinitionLines, KeywordsAndProgramArguments)
{
    EXPECT_EQ(commandKeywords().size(), 71u);
    EXPECT_EQ(commandKeyword("start", EntryKind::Menu), "START");
    EXPECT_EQ(commandKeyword("DECONV", EntryKind::Button), "DECONV");
    EXPECT_EQ(commandKeyword("SHOWKORDELMONITOR", EntryKind::Menu), "SHOWKORDELMONITOR");
    EXPECT_EQ(commandKeyword("SHOWKORDELMONITOR", EntryKind::Button), "");
    EXPECT_EQ(commandKeyword("KORDELMONITOR", EntryKind::Button), "SHOWKORDELMONITOR");
    EXPECT_EQ(commandKeyword("KORDELMONITOR", EntryKind::Menu), "");
    EXPECT_EQ(commandKeyword("SHOWCONFIG", EntryKind::Button), "PORTCONFIGURATION");
    EXPECT_EQ(commandKeyword("PORTCONFIGURATION", EntryKind::Button), "");
    EXPECT_EQ(commandKeyword("START ", EntryKind::Menu), "");

    // Shell characters stay text of one argument; nothing is interpreted.
    const std::vector<std::string> args = programArguments("prog \"a b\" c;rm -rf x $(y)");
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "a b", "c;rm", "-rf", "x", "$(y)"}));
    EXPECT_TRUE(programArguments("   ").empty());

    // Companion programs are found in the program folder, named as Windows
    // menu files name them.
    const std::string isotabel = base::moduleDir() + "Isotabel";
    const struct {
        const char *program;
        std::string file;
    } programs[] = {
        {"Isotabel", isotabel},          {"ISOTABEL.EXE", isotabel},
        {"isotabel", isotabel},          {"nosuchprogram", "nosuchprogram"},
        {"/bin/true", "/bin/true"},      {"sub\\Isotabel", "sub\\Isotabel"},
    };
    for (const auto &p : programs)
        EXPECT_EQ(programFile(p.program), p.file) << p.program;
}

TEST(MenuDefinitionBuilder, StartStopMenuAndIndexGap)
{
    Bench b;
    EXPECT_EQ(b.defs->readMenuFile("Menu.def"), 1);
    b.write("Menu.def", "1 File_S\r\n1.1 Start_S START\r\n1.2 Stop_S stop\r\n2.1 X_S CLEAR\r\n"
                        "1.3 Set_S SETUP\r\n");
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    ASSERT_EQ(b.bar->actions().size(), 3);
    EXPECT_EQ(b.bar->actions()[2]->text(), "File_S");
    QAction *start = b.defs->subItem(1, 1);
    QAction *stop = b.defs->subItem(1, 2);
    ASSERT_TRUE(start && stop);
    EXPECT_EQ(start->objectName(), "STARTM");
    EXPECT_EQ(start->text(), "&Start");
    EXPECT_EQ(stop->objectName(), "stopM");
    EXPECT_EQ(b.defs->subItem(2, 1), nullptr); // no top entry 2
    // A form that does not exist yet: shown, disabled, bound to nothing.
    QAction *setup = b.defs->subItem(1, 3);
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->isEnabled());
    start->trigger();
    stop->trigger();
    setup->trigger();
    EXPECT_EQ(b.handled, (std::vector<std::string>{"START", "STOP"}));

    // A gap before the entry's place stops the reading with 2; entries made stay.
    b.write("Gap.def", "1 File_S\r\n1.1 Start_S START\r\n1.3 Stop_S STOP\r\n1.2 Late_S CLEAR\r\n");
    EXPECT_EQ(b.defs->readMenuFile("Gap.def"), 2);
    EXPECT_TRUE(b.defs->subItem(1, 1));
    EXPECT_FALSE(b.defs->subItem(1, 2));
    EXPECT_EQ(b.bar->actions().size(), 3);
    // A missing file changes nothing.
    EXPECT_EQ(b.defs->readMenuFile("None.def"), 1);
    EXPECT_TRUE(b.defs->subItem(1, 1));
}

// A definition file larger than any real one is refused unread, as a file
// that cannot be read: the menu and the buttons stay as they were.
TEST(MenuDefinitionBuilder, OversizedFilesAreRefusedUnread)
{
    Bench b;
    b.write("Menu.def", "1 File_S\r\n1.1 Start_S START\r\n");
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    for (const char *name : {"Big.def", "BigButton.def"}) {
        // Valid lines, then a hole up to one byte beyond the limit.
        b.write(name, "1 Other_S\r\n1.1 Stop_S STOP\r\n");
        std::filesystem::resize_file(b.path(name), kMaxDefinitionFile + 1);
    }
    b.logLines.clear();
    // Refused, not "not found": the reason names the file and the limit.
    EXPECT_EQ(b.defs->readMenuFile("Big.def"), 3);
    EXPECT_EQ(b.defs->readButtonFile("BigButton.def"), 3);
    EXPECT_EQ(b.defs->lastMenuRefusal().kind, MenuDefinitions::Refusal::TooLarge);
    EXPECT_EQ(b.defs->lastMenuRefusal().file, "Big.def");
    EXPECT_EQ(b.defs->lastMenuRefusal().bound, kMaxDefinitionFile);
    EXPECT_EQ(b.defs->lastButtonRefusal().file, "BigButton.def");
    EXPECT_EQ(b.defs->subItem(1, 1)->objectName(), "STARTM");
    EXPECT_EQ(b.bar->actions()[2]->text(), "File_S");
    ASSERT_EQ(b.logLines.size(), 2u);
    EXPECT_NE(b.logLines[0].find("Big.def: larger than"), std::string::npos);
    // At the limit the file is still read.
    std::filesystem::resize_file(b.path("Big.def"), kMaxDefinitionFile);
    EXPECT_EQ(b.defs->readMenuFile("Big.def"), 0);
}

// A file that would make more entries than a menu may hold is refused whole
// before anything is built, naming the line of the first entry too many; at
// the bound it is built. Every place holds one entry: a line that writes a
// place again replaces the entry there, which goes with its own entries, so
// the bar never holds more than its 32 menus.
TEST(MenuDefinitionBuilder, EntriesAreBoundedAndAPlaceWrittenTwiceKeepsTheLater)
{
    Bench b;
    b.write("Menu.def", "1 File_S\r\n1.1 Start_S START\r\n");
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    // Each "1 M<k>_S" replaces the top menu at place 1; its 32 entries follow.
    auto file = [](int entries) {
        std::string text = "# generated\r\n";
        for (int i = 0; i < entries; ++i)
            text += i % 33 == 0 ? "1 M" + std::to_string(i / 33) + "_S\r\n"
                                : "1." + std::to_string(i % 33) + " E_S START\r\n";
        return text;
    };
    b.write("Full.def", file(kMaxMenuEntries - 1));
    b.write("Over.def", file(kMaxMenuEntries + 1));
    EXPECT_EQ(b.defs->readMenuFile("Over.def"), 3);
    EXPECT_EQ(b.defs->lastMenuRefusal().kind, MenuDefinitions::Refusal::TooManyEntries);
    EXPECT_EQ(b.defs->lastMenuRefusal().file, "Over.def");
    EXPECT_EQ(b.defs->lastMenuRefusal().line, kMaxMenuEntries + 2); // after the comment line
    EXPECT_EQ(b.defs->lastMenuRefusal().bound, kMaxMenuEntries);
    ASSERT_EQ(b.bar->actions().size(), 3) << "the menus stay as they were";
    EXPECT_EQ(b.bar->actions()[2]->text(), "File_S");
    EXPECT_EQ(b.defs->subItem(1, 1)->objectName(), "STARTM");

    // 303 menus of 32 entries at place 1: the last one stays.
    ASSERT_EQ(b.defs->readMenuFile("Full.def"), 0);
    ASSERT_EQ(b.bar->actions().size(), 3);
    EXPECT_EQ(b.bar->actions()[2]->text(), "M302_S");
    EXPECT_EQ(b.defs->topItem(1), b.bar->actions()[2]);
    EXPECT_EQ(b.bar->actions()[2]->menu()->actions().size(), 32);
    EXPECT_EQ(b.defs->entriesOf("START").size(), 32u);

    // Places written again at every level: the bar holds what its places
    // hold, in their order; an entry replaced takes its own entries along.
    struct Case {
        const char *what;
        std::string file;
        std::vector<std::string> bar;     // the menus after the fixed two
        std::vector<std::string> first;   // the entries of the first menu
        std::vector<std::string> handled; // triggering the first menu's entries
    };
    std::string rounds;
    for (int round = 0; round < 3; ++round)
        for (int a = 1; a <= 32; ++a)
            rounds += std::to_string(a) + " R" + std::to_string(round) + "_S\r\n" +
                      std::to_string(a) + ".1 E" + std::to_string(round) + "_S START\r\n";
    std::vector<std::string> lastRound(32, "R2_S");
    const Case cases[] = {
        {"a second-level place twice",
         "1 File_S\r\n1.1 First_S START\r\n1.1 Second_S STOP\r\n",
         {"File_S"},
         {"Second_S"},
         {"STOP"}},
        {"a top place twice, its entries gone with it",
         "1 File_S\r\n1.1 Start_S START\r\n1.2 Sub_S\r\n1.2.1 X_S CLEAR\r\n2 Two_S\r\n"
         "1 Edit_S\r\n1.2.2 Y_S STOP\r\n1.1 Stop_S STOP\r\n",
         {"Edit_S", "Two_S"},
         {"Stop_S"},
         {"STOP"}},
        {"a third-level place twice",
         "1 File_S\r\n1.1 Sub_S\r\n1.1.1 A_S START\r\n1.1.2 B_S STOP\r\n1.1.2 C_S CLEAR\r\n",
         {"File_S"},
         {"Sub_S"},
         {}},
        {"all 32 places, three times", rounds, lastRound, {"E2_S"}, {"START"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.write("Twice.def", c.file);
        ASSERT_EQ(b.defs->readMenuFile("Twice.def"), 0);
        std::vector<std::string> bar, first;
        for (int k = 2; k < b.bar->actions().size(); ++k)
            bar.push_back(b.bar->actions()[k]->text().toStdString());
        EXPECT_EQ(bar, c.bar);
        QMenu *menu = b.defs->topItem(1)->menu();
        ASSERT_EQ(b.bar->actions()[2], b.defs->topItem(1));
        for (QAction *a : menu->actions())
            first.push_back(a->text().toStdString());
        EXPECT_EQ(first, c.first);
        b.handled.clear();
        for (QAction *a : menu->actions())
            a->trigger();
        EXPECT_EQ(b.handled, c.handled);
    }
    // The third-level case: the place holds the later entry.
    b.write("Third.def",
            "1 File_S\r\n1.1 Sub_S\r\n1.1.1 A_S START\r\n1.1.2 B_S STOP\r\n1.1.2 C_S CLEAR\r\n");
    ASSERT_EQ(b.defs->readMenuFile("Third.def"), 0);
    ASSERT_TRUE(b.defs->subItem(1, 1)->menu());
    std::vector<std::string> third;
    for (QAction *a : b.defs->subItem(1, 1)->menu()->actions())
        third.push_back(a->text().toStdString());
    EXPECT_EQ(third, (std::vector<std::string>{"A_S", "C_S"}));
    EXPECT_EQ(b.defs->thirdItem(1, 2)->text(), "C_S");
    // The entries of a replaced top menu are in no table.
    b.write("Gone.def", "1 File_S\r\n1.1 Start_S START\r\n1 Edit_S\r\n1.1.1 X_S STOP\r\n");
    ASSERT_EQ(b.defs->readMenuFile("Gone.def"), 0);
    EXPECT_EQ(b.defs->subItem(1, 1), nullptr);
    EXPECT_EQ(b.defs->thirdItem(1, 1), nullptr);
    EXPECT_EQ(b.defs->entriesOf("START").size(), 0u);

    // Lines skipped for their place are logged a bounded number of times.
    std::string far = "1 File_S\r\n";
    for (int i = 0; i < 500; ++i)
        far += "1.40 Far_S START\r\n";
    b.write("Far.def", far);
    b.logLines.clear();
    ASSERT_EQ(b.defs->readMenuFile("Far.def"), 0);
    ASSERT_EQ(b.logLines.size(), static_cast<size_t>(kMaxLoggedSkips + 1));
    EXPECT_EQ(b.logLines.back(),
              "Far.def: " + std::to_string(500 - kMaxLoggedSkips) + " more lines skipped");
}

// What a reading leaves out or replaces is counted per kind with the line of
// the first case, for the operator to be told; a file built as written, or
// one refused, counts nothing.
TEST(MenuDefinitionBuilder, EntriesLeftOutAndPlacesWrittenAgainAreCounted)
{
    using Count = MenuDefinitions::Omissions::Count;
    struct Case {
        const char *what;
        std::string file;
        int result;
        Count beyond, longCommand, again;
    };
    std::string tenThousand = "1 File_S\r\n"; // entries 1.1 .. 1.9999
    for (int b = 1; b < 10000; ++b)
        tenThousand += "1." + std::to_string(b) + " E_S START\r\n";
    const std::string longCommand = "\"KORDEL " + std::string(260, 'x') + "\"";
    std::string groups = "1 File_S\r\n1.1 Sub_S\r\n"; // 18 third-level groups
    for (int k = 0; k < 18; ++k)
        groups += "1.1.1 G_S START\r\n";
    const Case cases[] = {
        {"as written", "1 File_S\r\n1.1 Start_S START\r\n1.2 Sub_S\r\n1.2.1 X_S STOP\r\n", 0,
         {}, {}, {}},
        {"ten thousand entries in one menu", tenThousand, 0, {9967, 34}, {}, {}},
        {"a 33rd menu and a 17th entry of a group",
         "1 File_S\r\n1.1 Sub_S\r\n1.1.17 X_S START\r\n33 Far_S\r\n", 0, {2, 3}, {}, {}},
        {"third-level groups beyond 16", groups, 0, {2, 19}, {}, {}},
        {"a command too long", "1 File_S\r\n1.1 A_S " + longCommand + "\r\n1.1 B_S STOP\r\n", 0,
         {}, {1, 2}, {}},
        {"places written again at each level, a replaced menu's entries not counted",
         "1 File_S\r\n1.1 A_S\r\n1.1.1 X_S START\r\n1.1.2 Y_S STOP\r\n1.1.2 Z_S CLEAR\r\n"
         "1.1 B_S STOP\r\n1 Edit_S\r\n1.1 C_S CLEAR\r\n",
         0, {}, {}, {3, 5}},
        {"all three kinds, then a gap ending the reading",
         "1 File_S\r\n1.40 F_S START\r\n1.1 A_S " + longCommand + "\r\n1.1 A_S START\r\n"
         "1.1 B_S STOP\r\n1.3 Gap_S STOP\r\n1.50 F_S START\r\n",
         2, {1, 2}, {1, 3}, {1, 5}},
    };
    Bench b;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.write("Menu.def", c.file);
        ASSERT_EQ(b.defs->readMenuFile("Menu.def"), c.result);
        const MenuDefinitions::Omissions &o = b.defs->lastMenuOmissions();
        EXPECT_EQ(std::pair(o.beyondPlaces.count, o.beyondPlaces.firstLine),
                  std::pair(c.beyond.count, c.beyond.firstLine));
        EXPECT_EQ(std::pair(o.longCommands.count, o.longCommands.firstLine),
                  std::pair(c.longCommand.count, c.longCommand.firstLine));
        EXPECT_EQ(std::pair(o.placesAgain.count, o.placesAgain.firstLine),
                  std::pair(c.again.count, c.again.firstLine));
        EXPECT_EQ(o.any(), c.beyond.count + c.longCommand.count + c.again.count > 0);
    }
    // A refused file builds nothing and counts nothing; nor does a missing one.
    b.write("Menu.def", tenThousand);
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    std::filesystem::resize_file(b.path("Menu.def"), kMaxDefinitionFile + 1);
    EXPECT_EQ(b.defs->readMenuFile("Menu.def"), 3);
    EXPECT_FALSE(b.defs->lastMenuOmissions().any());
    ASSERT_EQ(b.defs->readMenuFile("Gap.def"), 1);
    EXPECT_FALSE(b.defs->lastMenuOmissions().any());
}

TEST(MenuDefinitionBuilder, ThirdLevelGroupsAndCapacities)
{
    Bench b;
    std::string text = "1 File_S\n1.1 First_S START\n1.2 Sub_S\n1.2.1 A_S START\n1.2.2 B_S STOP\n"
                       "1.3 T_S\n1.3.1 C_S CLEAR\n33 Far_S\n1.33 Far_S START\n1.3.17 Far_S START\n";
    for (int g = 0; g < 15; ++g)
        text += "1.3.1 G_S CLEAR\n"; // groups 3..17: the 17th is beyond the capacity
    b.write("Menu.def", text);
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    EXPECT_EQ(b.defs->thirdItem(1, 1)->text(), "A_S");
    EXPECT_EQ(b.defs->thirdItem(1, 2)->text(), "B_S");
    EXPECT_EQ(b.defs->thirdItem(2, 1)->text(), "C_S");
    EXPECT_TRUE(b.defs->thirdItem(16, 1));
    EXPECT_EQ(b.defs->subItem(1, 2)->menu()->actions().size(), 2);
    EXPECT_EQ(b.bar->actions().size(), 3);
    int capacityLines = 0;
    for (const auto &l : b.logLines)
        capacityLines += l.find("capacity") != std::string::npos;
    EXPECT_EQ(capacityLines, 4); // 33, 1.33, 1.3.17 and the 17th group
    b.defs->thirdItem(1, 2)->trigger();
    EXPECT_EQ(b.handled, (std::vector<std::string>{"STOP"}));
}

TEST(MenuDefinitionBuilder, ButtonsPlacesCommandsAndLimits)
{
    Bench b;
    b.bitmap("start.bmp");
    b.bitmap("tool.bmp");
    b.bitmap("toolHT.bmp");
    const std::string longCommand = "prog " + std::string(130, 'a');
    b.write("Button.def",
            "1 \"start.bmp\" START Start_S\r\n2 \"start.bmp\" STOP\r\n4 \"tool.bmp\" KORDEL\r\n"
            "5 \"tool.bmp\" \"prog -a b\" Hint_S\r\n6 \"missing.bmp\" START\r\n"
            "7 \"tool.bmp\" \"" +
                longCommand + "\"\r\n8 \"tool.bmp\" SETUP\r\n");
    ASSERT_EQ(b.defs->readButtonFile("Button.def"), 0);
    EXPECT_EQ(b.defs->button(4)->geometry(), QRect(98, 4, 31, 32));
    EXPECT_EQ(b.defs->button(5)->geometry(), QRect(146, 4, 31, 32));
    EXPECT_EQ(b.defs->button(1)->objectName(), "STARTB");
    EXPECT_EQ(b.defs->startButton(), b.defs->button(1));
    EXPECT_EQ(b.defs->stopButton(), b.defs->button(2));
    EXPECT_EQ(b.defs->button(1)->toolTip(), "&Start");
    EXPECT_EQ(b.defs->button(6), nullptr);
    EXPECT_FALSE(b.defs->button(8)->isEnabled());

    b.window.show();
    QTest::mouseClick(b.defs->button(1), Qt::LeftButton);
    QTest::mouseClick(b.defs->button(5), Qt::LeftButton);
    QTest::mouseClick(b.defs->button(4), Qt::LeftButton);
    QTest::mouseClick(b.defs->button(7), Qt::LeftButton);
    EXPECT_EQ(b.handled, (std::vector<std::string>{"START"}));
    // A button's KORDEL is a program line, never queued; the long command is refused whole.
    EXPECT_TRUE(b.procedureLines.empty());
    EXPECT_EQ(b.started, (std::vector<std::vector<std::string>>{{"prog", "-a", "b"}, {"KORDEL"}}));
    EXPECT_EQ(b.logLines[0], "BUTTONCOMMAND prog -a b");
    EXPECT_EQ(b.logLines[1], "BUTTONCOMMAND KORDEL");
    ASSERT_EQ(b.logLines.size(), 3u);
    EXPECT_NE(b.logLines[2].find("refused"), std::string::npos);
}

TEST(MenuDefinitionBuilder, ExclusionsFollowTheCardType)
{
    Bench b;
    b.write("Menu.def",
            "1 &Setup\n1.1 Set_S SETUP\n1.2 Start_S START\n1.2.1 S3_S setup\n2 &File\n");
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    b.defs->applyMenuExclusions('N'); // no exclusion file: nothing hidden
    EXPECT_TRUE(b.defs->subItem(1, 1)->isVisible());

    b.write("MenuExclusions.txt", "SETUP N\r\nnoblank\r\nfile AE\r\nsetup n\r\n");
    struct Case {
        char card;
        bool setupShown, topSetupShown, fileShown;
    };
    const Case cases[] = {{'N', false, false, true},
                          {'A', true, true, false},
                          {'n', false, false, true},
                          {'P', true, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        b.defs->applyMenuExclusions(c.card);
        EXPECT_EQ(b.defs->subItem(1, 1)->isVisible(), c.setupShown);
        EXPECT_EQ(b.defs->thirdItem(1, 1)->isVisible(), c.setupShown);
        EXPECT_EQ(b.defs->topItem(1)->isVisible(), c.setupShown);
        EXPECT_EQ(b.defs->topItem(2)->isVisible(), c.fileShown);
        EXPECT_TRUE(b.defs->subItem(1, 2)->isVisible());
    }
}

TEST(MenuDefinitionBuilder, GenericMenuCommands)
{
    Bench b;
    b.write("test.vbs", "MsgBox 1\r\n");
    b.write("empty.js", "");
    b.write("Menu.def",
            "1 File_S\n1.1 A_S \"KORDEL Test -p=3\"\n1.2 B_S \"EXECUTEVBSCRIPT test.vbs\"\n"
            "1.3 C_S \"executejscript empty.js\"\n1.4 D_S \"prog -x 'a b'\"\n");
    ASSERT_EQ(b.defs->readMenuFile("Menu.def"), 0);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(b.defs->subItem(1, k)->objectName(), "");
        b.defs->subItem(1, k)->trigger();
    }
    EXPECT_EQ(b.procedureLines, (std::vector<std::string>{"Test -p=3"}));
    ASSERT_EQ(b.scripts.size(), 1u);
    EXPECT_EQ(b.scripts[0], std::make_pair(std::string("MsgBox 1\r\n"), 1));
    EXPECT_EQ(b.started, (std::vector<std::vector<std::string>>{{"prog", "-x", "'a", "b'"}}));
    EXPECT_EQ(b.logLines, (std::vector<std::string>{"MENUCOMMAND " + b.path("test.vbs"),
                                                    "MENUCOMMAND prog -x 'a b'  Result=33"}));
}
