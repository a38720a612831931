#include "programs/isotabel/impform.h"

#include "programs/isotabel/dbform.h"
#include "programs/isotabel/glyphs.h"

#include "ui/screenplace.h"


#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace isotabel {

namespace {

constexpr int kWidth = 371;
constexpr int kHeight = 418;

bool listHas(const QListWidget *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

ImpForm::ImpForm(DBForm *f, nucdb::NuclideTable &from)
    : QDialog(f, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint),
      form(f), source(from)
{
    setObjectName("ImpForm");
    setModal(true);
    resize(kWidth, kHeight);
    const Texts &t = form->texts();
    setWindowTitle(noAmpersands(t.text(text::Import)));

    sourcePanel = new QLabel(QFileInfo(QString::fromStdString(source.filePath())).fileName(), this);
    sourcePanel->setObjectName("SourceDataPanel");
    destPanel = new QLabel(QFileInfo(QString::fromStdString(form->tablePath())).fileName(), this);
    destPanel->setObjectName("DestDataPanel");
    for (QLabel *l : {sourcePanel, destPanel}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
    }
    sourceBox = new QListWidget(this);
    sourceBox->setObjectName("SourceListBox");
    sourceBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sourceBox->setSortingEnabled(true);
    destBox = new QListWidget(this);
    destBox->setObjectName("DestListBox");
    destBox->setSelectionMode(QAbstractItemView::SingleSelection);
    destBox->setSortingEnabled(true);
    sourcePanel->setBuddy(sourceBox);

    copySeveralButton = new QPushButton(this);
    copySeveralButton->setObjectName("CopySeveralButton");
    copySeveralButton->setIcon(glyph(Glyph::CopySelected));
    copySeveralButton->setToolTip(noAmpersands(t.text(text::Import)));
    copySeveralButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    copyAllButton = new QPushButton(this);
    copyAllButton->setObjectName("CopyAllButton");
    copyAllButton->setIcon(glyph(Glyph::CopyAll));
    copyAllButton->setToolTip(copySeveralButton->toolTip() + " (" +
                              noAmpersands(t.text(text::SelectAll)) + ")");
    copyAllButton->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right));
    gauge = new QProgressBar(this);
    gauge->setObjectName("Gauge");
    gauge->setRange(0, 100);
    gauge->setValue(0);
    donePanel = new QLabel("0/0", this);
    donePanel->setObjectName("DonePanel");
    donePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    donePanel->setAlignment(Qt::AlignCenter);
    donePanel->setMinimumWidth(70);
    exitButton = new QPushButton(t.text(text::Exit), this);
    exitButton->setObjectName("ExitButton");
    // Enter never closes this window.
    for (QPushButton *b : {copySeveralButton, copyAllButton, exitButton})
        b->setAutoDefault(false);

    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copySeveralButton);
    buttons->addWidget(copyAllButton);
    buttons->addStretch(1);
    auto *grid = new QGridLayout(this);
    grid->addWidget(sourcePanel, 0, 0);
    grid->addWidget(destPanel, 0, 2);
    grid->addWidget(sourceBox, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(destBox, 1, 2);
    grid->addWidget(gauge, 2, 0, 1, 3);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(donePanel);
    bottom->addStretch(1);
    bottom->addWidget(exitButton);
    grid->addLayout(bottom, 3, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    connect(copySeveralButton, &QPushButton::clicked, this, [this] { copySeveralClick(); });
    connect(copyAllButton, &QPushButton::clicked, this, [this] { copyAllClick(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { reject(); });

    // The lists: the destination's nuclides as the main window has them, the
    // source's distinct names.
    destBox->addItems(form->nuclideNames());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const std::string &n : source.nuclideNames()) {
        sourceBox->addItem(QString::fromStdString(n));
        QCoreApplication::processEvents();
    }
    QApplication::restoreOverrideCursor();

    ui::centreOnScreen(this);
    sourceBox->setFocus();
}

void ImpForm::updateGauge(int selected)
{
    gauge->setValue(selected > 0 ? int(std::lround(doneCount * 100.0 / selected)) : 0);
    donePanel->setText(QString::number(doneCount) + "/" + QString::number(selected));
}

void ImpForm::addDestination(const QString &name)
{
    if (!listHas(destBox, name))
        destBox->addItem(name);
    form->addNuclideName(name);
}

bool ImpForm::copyNuclide(const QString &name)
{
    if (name.isEmpty())
        return true;
    nucdb::NuclideTable *dest = form->table();
    if (!dest)
        return false;
    if (!dest->linesOf(name.toStdString()).empty()) {
        ++doneCount;
        return true;
    }
    std::vector<nucdb::NuclideLine> lines;
    for (nucdb::NuclideLine l : source.linesOf(name.toStdString())) {
        // The destination's own efficiencies; a source without activity
        // limits gives 1.0.
        l.detectorEfficiency = form->efficiencyFit().percentAt(l.peakEnergy);
        if (!source.hasActivityLimit())
            l.activityLimit = 1.0;
        lines.push_back(l);
    }
    std::vector<double> stored;
    if (!dest->storeAll(lines, &stored))
        return false;
    const QString peak = form->lines()->title(LineModel::PeakColumn).trimmed();
    for (size_t i = 0; i < lines.size() && i < stored.size(); ++i)
        if (stored[i] != lines[i].peakEnergy)
            shiftedLines.push_back(peak + ": " + energyText(lines[i].peakEnergy) + " (" + name +
                                   ") -> " + energyText(stored[i]));
    ++doneCount;
    addDestination(QString::fromStdString(lines.empty() ? name.toStdString()
                                                        : lines.front().nuclideName));
    return true;
}

void ImpForm::copySeveralClick()
{
    if (copying)
        return;
    const QList<QListWidgetItem *> selected = sourceBox->selectedItems();
    const int count = int(selected.size());
    doneCount = 0;
    shiftedLines.clear();
    updateGauge(count);
    copying = true;
    copySeveralButton->setEnabled(false);
    copyAllButton->setEnabled(false);
    sourceBox->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failed;
    for (int i = 0; i < sourceBox->count() && !abort; ++i) {
        QListWidgetItem *item = sourceBox->item(i);
        if (!item->isSelected() || listHas(destBox, item->text()))
            continue;
        if (!copyNuclide(item->text())) {
            failed = item->text();
            break;
        }
        QCoreApplication::processEvents();
        if (abort)
            break;
        updateGauge(count);
    }
    QApplication::restoreOverrideCursor();
    copying = false;
    if (abort) {
        QDialog::reject();
        return;
    }
    sourceBox->clearSelection();
    sourceBox->setEnabled(true);
    copySeveralButton->setEnabled(true);
    copyAllButton->setEnabled(true);
    if (!failed.isEmpty())
        form->message(windowTitle() + ": " + failed + ": " +
                      QString::fromStdString(form->tablePath()));
    if (!shiftedLines.empty()) {
        QString text;
        for (const QString &l : shiftedLines)
            text += (text.isEmpty() ? "" : "\n") + l;
        form->message(text);
    }
}

void ImpForm::copyAllClick()
{
    if (copying)
        return;
    sourceBox->selectAll();
    copySeveralClick();
}

void ImpForm::reject()
{
    // During a copy the run stops after the nuclide at hand and then closes.
    abort = true;
    if (!copying)
        QDialog::reject();
}

} // namespace isotabel
