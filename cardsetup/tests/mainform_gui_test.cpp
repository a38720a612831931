// The parameter dialog of the Zemx cards, offscreen on the real core and
// driver with a simulated card: keyboard and mouse input, cell texts, pixel
// probes and a picture for the eye.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <fstream>

#include "app/tests/boxanswerer.h"
#include "cardsetup/mainform.h"
#include "cardsetup/table.h"
#include "cardsetup/tests/zemxcards.h"
#include "include/zemxbox32.h"
#include "testsupport/qtapplication.h"

namespace {

using cardsetup::TfrmMain;
using cardtest::cardWord;
using cardtest::setCardWord;

[[maybe_unused]] auto *const env =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("cardsetup_gui"));

QString cell(const TfrmMain &f, int n, int offset)
{
    const QTableWidgetItem *item =
        f.grid()->item(TfrmMain::rowOf(n), TfrmMain::columnOf(n) + offset);
    return item ? item->text() : QString();
}

class ZemxDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cardtest::writeZemxInstallation();
        std::ofstream(base::programDir() + "DefaultPort.txt", std::ios::binary)
            << "Gain adj: 0003E8\r\nMode fix: 000001\r\nPlain: 10\r\n";
        std::ofstream(base::programDir() + "DefaultSpec.txt", std::ios::binary) << "Run: 5\r\n";
        ASSERT_EQ(GetCardType(1, 0), 'P');
    }

    // Opens the editor of a cell from the keyboard, types text and ends with Enter.
    static void typeInto(TfrmMain &f, int row, int column, const char *text)
    {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        f.grid()->setFocus();
        f.grid()->setCurrentCell(row, column);
        QTest::keyClick(f.grid(), Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != f.grid()) << "the cell editor opened";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    static void choosePort(TfrmMain &f, int port)
    {
        QSpinBox *spin = f.portSelector();
        spin->setFocus();
        for (int key = 0; spin->value() < port && key < 64; ++key)
            QTest::keyClick(spin, Qt::Key_Up);
        for (int key = 0; spin->value() > port && key < 64; ++key)
            QTest::keyClick(spin, Qt::Key_Down);
        ASSERT_EQ(spin->value(), port);
    }

    shelltest::BoxTexts boxes;
};

TEST_F(ZemxDialog, OpensOnTheDefaultsAndShowsTheCardOfTheChosenPort)
{
    setCardWord(1, 59, 0x2A);
    TfrmMain f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.windowTitle(), "ZEMX Parameter Setup: PORT 0 (Default)");
    EXPECT_GE(f.portSelector()->maximum(), 2);
    EXPECT_EQ(cell(f, 0, 1), "Gain adj");
    EXPECT_EQ(cell(f, 0, 2), "0003E8");
    EXPECT_EQ(cell(f, 22, 0), "22");
    EXPECT_EQ(cell(f, 63, 0), "63");
    EXPECT_EQ(TfrmMain::rowOf(63), 19);
    EXPECT_EQ(cell(f, 5, 2), "0") << "parameters the file lacks";
    EXPECT_EQ(f.grid()->item(20, 6), nullptr) << "the third group ends at row 20";
    EXPECT_FALSE(f.findChild<QLabel *>("bvStatus")->isVisible());

    // The No. column stands in the inactive-caption colour, the Comment
    // column beside it on the base colour.
    const QImage view = f.grid()->viewport()->grab().toImage();
    const QRect no = f.grid()->visualItemRect(f.grid()->item(5, 0));
    const QRect comment = f.grid()->visualItemRect(f.grid()->item(5, 1));
    EXPECT_EQ(QColor(view.pixel(no.center())), QColor(0xBF, 0xCD, 0xDB));
    EXPECT_NE(QColor(view.pixel(comment.center())), QColor(0xBF, 0xCD, 0xDB));

    choosePort(f, 1);
    EXPECT_EQ(f.windowTitle(), "ZEMX Parameter Setup: PORT 1");
    EXPECT_EQ(cell(f, 59, 2), "00002A");
    EXPECT_EQ(cell(f, 0, 1), "Gain adj");
    EXPECT_FALSE(f.grid()->item(0, 1)->flags() & Qt::ItemIsEditable)
        << "comments are edited on the defaults only";
    shelltest::shot(f, "zemxbox_port1");
    choosePort(f, 0);
    EXPECT_EQ(f.windowTitle(), "ZEMX Parameter Setup: PORT 0 (Default)");
    EXPECT_EQ(cell(f, 0, 2), "0003E8");
}

TEST_F(ZemxDialog, TypedValuesAreStoredWithTheirWidthAndDownloaded)
{
    TfrmMain f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    choosePort(f, 1);
    const int row = TfrmMain::rowOf(59), column = TfrmMain::columnOf(59) + 2;
    typeInto(f, row, column, "2b");
    EXPECT_EQ(cardsetup::state().ParamTable[59].Values[1], "00002B");
    EXPECT_EQ(f.grid()->item(row, column)->text(), "00002B");
    QTest::mouseClick(f.findChild<QPushButton *>("btnDownload"), Qt::LeftButton);
    EXPECT_EQ(cardWord(1, 59), 0x2B);

    typeInto(f, row, column, "XYZ");
    EXPECT_TRUE(boxes.has("Invalid entry"));
    EXPECT_EQ(f.grid()->item(row, column)->text(), "00002B");
    EXPECT_EQ(cardsetup::state().ParamTable[59].Values[1], "00002B");

    // "Mode fix" refuses edits; "Gain adj" steps with the toggle buttons.
    const QString fixed = cell(f, 1, 2);
    typeInto(f, 1, 2, "5");
    EXPECT_EQ(cell(f, 1, 2), fixed);
    auto *toggles = f.findChild<QWidget *>("sbtnControl");
    f.grid()->setCurrentCell(0, 1);
    EXPECT_FALSE(toggles->isVisible());
    f.grid()->setCurrentCell(0, 2);
    ASSERT_TRUE(toggles->isVisible());
    const int64_t before = cardsetup::parseHex(cell(f, 0, 2).toStdString()).value();
    QTest::mouseClick(f.findChild<QToolButton *>("sbtnControlTop"), Qt::LeftButton);
    QTest::mouseClick(f.findChild<QToolButton *>("sbtnControlTop"), Qt::LeftButton);
    QTest::mouseClick(f.findChild<QToolButton *>("sbtnControlBottom"), Qt::LeftButton);
    EXPECT_EQ(cell(f, 0, 2).toStdString(), cardsetup::formatHex(before + 1, 6));
    EXPECT_EQ(cardsetup::state().ParamTable[0].Values[1], cell(f, 0, 2).toStdString());
}

TEST_F(ZemxDialog, CommentsSetFlagsAndSetsChangeCaptionsAndButtons)
{
    TfrmMain f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    typeInto(f, 2, 1, "Plain fix");
    EXPECT_EQ(cardsetup::state().ParamTable[2].Name, "Plain fix");
    EXPECT_TRUE(cardsetup::state().ParamTable[2].Fix);
    EXPECT_FALSE(cardsetup::state().ParamTable[2].Adj);
    typeInto(f, 2, 2, "77");
    EXPECT_EQ(cell(f, 2, 2), "10");
    // Save on the defaults overwrites the set's default file without asking.
    QTest::mouseClick(f.findChild<QPushButton *>("btnSaveFile"), Qt::LeftButton);
    std::ifstream in(base::programDir() + "DefaultPort.txt", std::ios::binary);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_EQ(first, "Gain adj: 0003E8\r");
    EXPECT_EQ(third, "Plain fix: 10\r");

    QAction *runtime = nullptr, *setup = nullptr;
    for (QAction *a : f.findChildren<QAction *>()) {
        if (a->text() == "Change to RUNTIME Parameters")
            runtime = a;
        if (a->text() == "Change to SETUP Parameter")
            setup = a;
    }
    ASSERT_TRUE(runtime && setup);
    EXPECT_FALSE(setup->isEnabled());
    runtime->trigger();
    EXPECT_EQ(f.windowTitle(), "RUNTIME Parameter Setup");
    EXPECT_FALSE(runtime->isEnabled());
    EXPECT_TRUE(setup->isEnabled());
    EXPECT_FALSE(f.findChild<QPushButton *>("btnDownloadToAll")->isEnabled());
    EXPECT_EQ(cell(f, 0, 1), "Run");
    EXPECT_EQ(cell(f, 0, 2), "5");
    setup->trigger();
    EXPECT_TRUE(f.findChild<QPushButton *>("btnLoadAllSetupFiles")->isEnabled());
    EXPECT_EQ(cell(f, 0, 2), "0003E8");
}

TEST_F(ZemxDialog, AllSetupFilesLoadByTheTemplateTheOperatorTypes)
{
    std::filesystem::create_directories(base::programDir() + "setup");
    std::ofstream(base::programDir() + "setup/run.p01", std::ios::binary) << "G: 00ABCD\r\n";
    std::ofstream(base::programDir() + "setup/run.p02", std::ios::binary) << "G: 000123\r\n";
    TfrmMain f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    std::vector<QString> proposed;
    const char *answer = "";
    QTimer typist;
    typist.setInterval(10);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!input || !input->isVisible() || !input->isActiveWindow())
            return;
        EXPECT_EQ(input->windowTitle(), "Insert file name template");
        EXPECT_EQ(input->labelText(), "Template");
        proposed.push_back(input->textValue());
        auto *edit = input->findChild<QLineEdit *>();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, answer);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    typist.start();
    auto *loadAll = f.findChild<QPushButton *>("btnLoadAllSetupFiles");
    QTest::mouseClick(loadAll, Qt::LeftButton);
    EXPECT_TRUE(boxes.has("Error: No template"));
    answer = "setup\\run";
    QTest::mouseClick(loadAll, Qt::LeftButton);
    ASSERT_EQ(proposed.size(), 2u);
    EXPECT_EQ(proposed[0], "setup\\setup");
    EXPECT_TRUE(boxes.has("Data for 2 cards loaded."));
    EXPECT_TRUE(boxes.has("Download settings to ZEMX cards ?"));
    EXPECT_EQ(cardsetup::state().ParamTable[0].Values[1], "00ABCD");
    EXPECT_EQ(cardsetup::state().ParamTable[0].Values[2], "000123");
    EXPECT_NE(cardWord(1, 0), 0xABCD) << "the question was answered No";
    EXPECT_EQ(cardsetup::state().FileTemplate, "setup\\run");
    EXPECT_FALSE(f.findChild<QLabel *>("bvStatus")->isVisible());
}

TEST_F(ZemxDialog, EntryShowsTheDialogModallyAndReleasesIt)
{
    QString title;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *form = dynamic_cast<TfrmMain *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible() || !form->isActiveWindow())
            return;
        closer.stop();
        title = form->windowTitle();
        shelltest::shot(*form, "zemxbox_entry");
        QTest::keyClick(form, Qt::Key_Escape);
    });
    closer.start();
    SHOWZEMXBOXFORM();
    EXPECT_EQ(title, "ZEMX Parameter Setup: PORT 0 (Default)");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmMain *>(w), nullptr) << "the dialog was released";
}

} // namespace
