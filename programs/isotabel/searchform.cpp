#include "programs/isotabel/searchform.h"

#include "programs/isotabel/dbform.h"

#include "base/numtext.h"
#include "ui/screenplace.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cmath>

namespace isotabel {

namespace {
constexpr int kWidth = 366;
} // namespace

SearchForm::SearchForm(DBForm *f)
    : QDialog(f, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form(f)
{
    setObjectName("SearchForm");
    resize(kWidth, 0);
    const Texts &t = form->texts();
    setWindowTitle(noAmpersands(t.text(text::Search)));
    energyName = new QLabel(t.text(text::Energy) + " [keV]", this);
    energyName->setObjectName("EnergyNamePanel");
    energyName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    energy = new QComboBox(this);
    energy->setObjectName("EnergyEdit");
    energy->setEditable(true);
    energy->setInsertPolicy(QComboBox::NoInsert);
    energyName->setBuddy(energy);
    searchButton = new QPushButton("&" + noAmpersands(t.text(text::Search)), this);
    searchButton->setObjectName("SearchButton");
    exitButton = new QPushButton(t.text(text::Exit), this);
    exitButton->setObjectName("ExitButton");
    // Enter searches through the energy field; no button closes on it.
    for (QPushButton *b : {searchButton, exitButton})
        b->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(16);
    grid->addWidget(energyName, 0, 0);
    grid->addWidget(energy, 0, 1, 1, 2);
    grid->addWidget(searchButton, 1, 1);
    grid->addWidget(exitButton, 1, 2);
    grid->setColumnStretch(0, 1);
    setFixedHeight(sizeHint().height());

    connect(searchButton, &QPushButton::clicked, this, [this] { searchClick(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { close(); });
    // A key of the keyboard reaches the combo box, which hands it to its
    // field without the field's filters; a key sent to the field comes to it.
    energy->installEventFilter(this);
    energy->lineEdit()->installEventFilter(this);

    ui::centreOnScreen(this);
}

bool SearchForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the energy field searches (once: the combo box would pass the
    // key on to its field again).
    if ((watched == energy || watched == energy->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            searchClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SearchForm::showEvent(QShowEvent *event)
{
    firstSearch = true;
    remembered = -1;
    energy->setFocus();
    QDialog::showEvent(event);
}

void SearchForm::searchClick()
{
    const QString typed = energy->currentText().trimmed();
    if (typed.isEmpty())
        return;
    double e = 0;
    if (!base::parseDouble(typed.toStdString(), e) || !std::isfinite(e)) {
        const QString invalid = form->texts().text(text::NoValidValue);
        form->message(noAmpersands(windowTitle()) + ": " + invalid + ": \"" + typed + "\"");
        return;
    }
    if (firstSearch) {
        remembered = form->nuclideIndex();
        firstSearch = false;
    }
    form->showSearch(e);
    // Every search is added to the list, again when repeated.
    energy->addItem(typed);
    energy->setEditText(typed);
}

void SearchForm::done(int result)
{
    // However the window closes (Exit, Escape, its close box), the main
    // window returns to the nuclide chosen before.
    QDialog::done(result);
    form->endSearch(remembered);
    remembered = -1;
    firstSearch = true;
}

} // namespace isotabel
