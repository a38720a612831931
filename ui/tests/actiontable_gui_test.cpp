// The action table: menus, tool bar and keys made from one table of rows,
// texts set from the language texts, commands run on their owner.
#include "ui/actiontable.h"

#include "guiapp.h"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtTest/QTest>

#include <stdexcept>

namespace actiontable_test {

struct Window : QMainWindow {
    QStringList ran;
};

enum Command { Open, Save, Export, Quit, Back, Unit, CommandCount };
enum Place { Top = 0, File = 1, ExportAs = 2, Help = 3 };

using Row = ui::ActionRow<Window>;
constexpr auto C = Row::Kind::Command;
constexpr auto M = Row::Kind::Submenu;
constexpr auto S = Row::Kind::Separator;

constexpr Row kRows[] = {
    {.kind = M, .place = Top, .opens = File, .name = "FileMenu",
     .caption = ui::mainText(182, "&File")},
    {.kind = C, .command = Open, .place = File, .name = "OpenItem",
     .caption = ui::mainText(183, "&Open"), .hint = ui::mainText(183, "&Open"),
     .standardKey = QKeySequence::Open, .tools = 102,
     .run = [](Window &w) { w.ran << "open"; }},
    {.kind = C, .command = Save, .place = File, .name = "SaveItem",
     .caption = ui::mainText(108, "&Save"), .tools = 101,
     .run = [](Window &w) { w.ran << "save"; }},
    {.kind = M, .place = File, .opens = ExportAs, .name = "ExportMenu",
     .caption = ui::fixedText("Export")},
    {.kind = C, .command = Export, .place = ExportAs, .name = "PdfItem",
     .caption = ui::mainText(184, "&Import", " PDF..."), .hint = ui::mainText(184, "&Import", " PDF"),
     .run = [](Window &w) { w.ran << "pdf"; }},
    {.kind = S, .place = File},
    {.kind = C, .command = Quit, .place = File, .name = "ExitItem",
     .caption = ui::mainText(7, "&Exit")},
    {.kind = C, .command = Back, .name = "BackItem", .hint = ui::mainText(245, "Back"),
     .tools = 201, .run = [](Window &w) { w.ran << "back"; }},
    {.kind = C, .command = Unit, .name = "UnitItem", .hint = ui::secondText(175, "Halflifetime"),
     .key = QKeyCombination(Qt::CTRL, Qt::Key_U).toCombined(),
     .run = [](Window &w) { w.ran << "unit"; }},
    {.kind = M, .place = Top, .opens = Help, .name = "HelpMenu", .caption = ui::fixedText("&?")},
};

static_assert(ui::commandsNumbered(std::span<const Row>(kRows), CommandCount));

// A table whose commands are out of order is caught when it is compiled.
constexpr Row kSwapped[] = {
    {.kind = C, .command = 1, .name = "B"},
    {.kind = C, .command = 0, .name = "A"},
};
static_assert(!ui::commandsNumbered(std::span<const Row>(kSwapped), 2));
static_assert(!ui::commandsNumbered(std::span<const Row>(kRows), CommandCount + 1));

QStringList entries(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        out << (a->isSeparator() ? QString("|") : a->menu() ? a->menu()->objectName() + ">"
                                                           : a->objectName());
    return out;
}

class ActionTableTest : public ui::test::WidgetTest {};

TEST_F(ActionTableTest, MenusAndToolBarFollowTheRows)
{
    Window w;
    auto *tools = w.addToolBar("Tools");
    const ui::LanguageTexts none; // no module: every text is its fallback
    ui::ActionTable table(w, std::span<const Row>(kRows), w.menuBar(), tools);
    table.setTexts(none);

    EXPECT_EQ(table.commands(), CommandCount);
    EXPECT_EQ(entries(w.menuBar()->actions()), QStringList({"FileMenu>", "HelpMenu>"}));
    ASSERT_NE(table.menu(File), nullptr);
    EXPECT_EQ(entries(table.menu(File)->actions()),
              QStringList({"OpenItem", "SaveItem", "ExportMenu>", "|", "ExitItem"}));
    EXPECT_EQ(entries(table.menu(ExportAs)->actions()), QStringList({"PdfItem"}));
    EXPECT_EQ(table.menu(File)->title(), "&File");
    EXPECT_EQ(table.menu(ExportAs)->title(), "Export");
    // The tool bar keeps its own order, its groups apart; commands without a
    // place are not there.
    EXPECT_EQ(entries(tools->actions()), QStringList({"SaveItem", "OpenItem", "|", "BackItem"}));
    // A command in no menu nor on the tool bar belongs to the window, for its key.
    EXPECT_TRUE(w.actions().contains(table.action(Unit)));
    EXPECT_FALSE(w.actions().contains(table.action(Open)));
}

TEST_F(ActionTableTest, TextsKeysAndCommands)
{
    Window w;
    const ui::LanguageTexts none;
    ui::ActionTable table(w, std::span<const Row>(kRows), w.menuBar(), w.addToolBar("Tools"));
    table.setTexts(none);

    struct Case {
        Command command;
        const char *text, *toolTip, *statusTip;
    };
    const Case cases[] = {
        {Open, "&Open", "Open", "Open"},
        {Save, "&Save", "Save", ""},               // no hint: the tool tip is the caption's
        {Export, "&Import PDF...", "Import PDF", "Import PDF"}, // text after the module's
        {Back, "Back", "Back", "Back"},            // a button without a caption takes its hint
        {Unit, "Halflifetime", "Halflifetime", "Halflifetime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QAction *a = table.action(c.command);
        EXPECT_EQ(a->text(), c.text);
        EXPECT_EQ(a->toolTip(), c.toolTip);
        EXPECT_EQ(a->statusTip(), c.statusTip);
    }
    EXPECT_EQ(table.action(Open)->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(table.action(Unit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_TRUE(table.action(Quit)->shortcut().isEmpty());

    for (Command c : {Open, Export, Back, Unit, Quit})
        table.action(c)->trigger();
    EXPECT_EQ(w.ran, QStringList({"open", "pdf", "back", "unit"})); // Quit runs nothing here
}

TEST_F(ActionTableTest, APopupTakesTheTopPlace)
{
    Window w;
    QMenu popup;
    const Row rows[] = {
        {.kind = C, .command = 0, .place = Top, .name = "First", .caption = ui::fixedText("1")},
        {.kind = M, .place = Top, .opens = File, .name = "Sub", .caption = ui::fixedText("S")},
        {.kind = C, .command = 1, .place = File, .name = "Inner", .caption = ui::fixedText("2")},
    };
    ui::ActionTable table(w, std::span<const Row>(rows), &popup, nullptr);
    EXPECT_EQ(entries(popup.actions()), QStringList({"First", "Sub>"}));
    EXPECT_EQ(entries(table.menu(File)->actions()), QStringList({"Inner"}));
    // A row in a place that no submenu opened is a fault of the table.
    ui::MenuPlaces places(&popup);
    EXPECT_THROW(places.separator(Help), std::logic_error);
    EXPECT_THROW(places.add(Help, QString("x")), std::logic_error);
    EXPECT_EQ(places.menu(Top), nullptr);
}

TEST(TextIds, FallbackAndTextAfterWithoutAModule)
{
    const ui::LanguageTexts none;
    EXPECT_EQ(none.text(ui::mainText(184, "&Import", " Paradox...")), "&Import Paradox...");
    EXPECT_EQ(none.text(ui::secondText(54, "Activity limit")), "Activity limit");
    EXPECT_EQ(none.text(ui::fixedText("lin")), "lin");
    EXPECT_EQ(none.text(ui::TextId{}), "");
}

} // namespace actiontable_test
