// The open and save dialogs of the libraries' interface, typed into as an
// operator types: the chosen file comes back in the callers' names (code
// page 1252), and a name that the code page cannot hold is refused with its
// reason (naming it with its own letters) instead of being handed on with
// '?' in its letters.
#include "ui/messagebox.h"

#include "base/cp1252.h"
#include "testsupport/modals.h"
#include "ui/tests/guiapp.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <fstream>
#include <optional>
#include <string>

namespace {

class FileDialogs : public ui::test::WidgetTest {};

TEST_F(FileDialogs, TheChosenFileComesInTheCallersNamesOrIsRefused)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string folder = temp.path().toStdString(); // ASCII
    // On the file system in UTF-8, for the open dialog to find.
    std::ofstream(folder + "/M\xC3\xBCller.spc") << "counts";
    QWidget owner;
    ui::DialogHost host(&owner, {});
    const QString greek = QString::fromUtf8("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.spc");
    const struct {
        const char *label;
        bool save;
        QString typed;
        std::optional<std::string> chosen; // in code page 1252
    } cases[] = {
        {"open, a name beyond ASCII", false, QString::fromUtf8("M\xC3\xBCller.spc"),
         folder + "/M\xFCller.spc"},
        {"save, a name beyond ASCII", true,
         QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                           "e.spc"),
         folder + "/Gr\xFC\xDF"
                  "e.spc"},
        {"save, a name code page 1252 cannot hold", true, greek, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        quma::test::ModalHand<QFileDialog> type("the file dialog", [&](QFileDialog &d) {
            auto *name = d.findChild<QLineEdit *>("fileNameEdit");
            if (!name) {
                ADD_FAILURE() << "the dialog has no name edit";
                d.reject();
                return;
            }
            name->setText(c.typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QString refusal;
        std::optional<quma::test::ModalHand<QMessageBox>> answer;
        if (!c.chosen)
            answer.emplace("the refusal's message", [&](QMessageBox &box) {
                refusal = box.text();
                // (This host has no language texts: its buttons still say
                // what they do.)
                for (const QAbstractButton *b : box.buttons())
                    EXPECT_FALSE(b->text().isEmpty()) << "a button without a label";
                ui::test::render(box, "filedialog-refusal");
                box.accept();
            });
        platform::FileDialog dialog;
        dialog.title = "Spectrum";
        dialog.initialDir = folder;
        dialog.filter = "Spectra|*.spc";
        const std::optional<std::string> chosen =
            c.save ? host.saveFileName(dialog) : host.openFileName(dialog);
        EXPECT_TRUE(type.ran());
        EXPECT_EQ(chosen, c.chosen);
        if (!c.chosen) {
            ASSERT_TRUE(answer->ran());
            EXPECT_TRUE(refusal.startsWith(temp.path())) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains("code page 1252 cannot hold")) << refusal.toStdString();
            // The name as it was chosen, its letters shown.
            EXPECT_TRUE(refusal.contains(greek)) << refusal.toStdString();
        }
    }
}

} // namespace
