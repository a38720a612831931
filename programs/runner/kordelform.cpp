#include "programs/runner/kordelform.h"

#include "programs/runner/texts.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/screenplace.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <iterator>
#include <utility>

namespace runner {

namespace {

constexpr int kClientWidth = 347;
constexpr int kClientHeight = 218;
// Where the window stands before its kept place is known.
constexpr QPoint kDesignedPlace(509, 613);

enum Page { NewPage, ContinuePage, CancelPage, CommandPage };

// The picture of a page: a play sign, a play sign after a pause bar, a stop
// square and a prompt.
QPixmap pagePicture(int page)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 110), 2));
    // A green play sign from left to right.
    const auto play = [&p](int left, int right) {
        QPainterPath sign;
        sign.moveTo(left, 8);
        sign.lineTo(right, 24);
        sign.lineTo(left, 40);
        sign.closeSubpath();
        p.setBrush(QColor(60, 140, 60));
        p.drawPath(sign);
    };
    switch (page) {
    case NewPage:
        play(12, 40);
        break;
    case ContinuePage:
        p.setBrush(QColor(200, 160, 40));
        p.drawRect(6, 8, 8, 32);
        play(20, 44);
        break;
    case CancelPage:
        p.setBrush(QColor(190, 40, 40));
        p.drawRect(10, 10, 28, 28);
        break;
    default:
        p.setBrush(QColor(20, 20, 20));
        p.drawRect(4, 8, 40, 32);
        p.setPen(QPen(QColor(80, 220, 80), 3));
        p.drawLine(10, 16, 18, 24);
        p.drawLine(18, 24, 10, 32);
        p.drawLine(22, 32, 34, 32);
        break;
    }
    return pixmap;
}

QString withoutAmpersands(QString s) { return s.remove(QLatin1Char('&')); }

// The buttons act on Space; Return acts through the text fields' own handlers.
QPushButton *makeButton(const char *name, bool enabled)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setEnabled(enabled);
    return button;
}

// The read-only field of the port's active procedure.
QLineEdit *shownName(const char *name)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setReadOnly(true);
    return field;
}

} // namespace

KordelForm::KordelForm(Link &l, QWidget *parent) : QDialog(parent), link(l)
{
    setObjectName("KordelForm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kClientWidth, kClientHeight);
    ui::moveOnScreen(this, kDesignedPlace);

    batchNameLabel = new QLabel(this);
    batchNameLabel->setObjectName("BatchNameLabel");
    portNumberLabel = new QLabel(this);
    portNumberLabel->setObjectName("PortNumberLabel");
    portNumEdit = new QSpinBox(this);
    portNumEdit->setObjectName("PortNumEdit");
    portNumEdit->setRange(0, kPortMax);
    portNumEdit->setValue(0);
    portNumEdit->setAccelerated(false);
    portNumberLabel->setBuddy(portNumEdit);

    pages = new QTabWidget(this);
    pages->setObjectName("PageControl");

    // Page 1: a procedure file, chosen by name or with the file dialog.
    batchSelect = new QLineEdit;
    batchSelect->setObjectName("BatchSelect");
    selectBatchButton = makeButton("SelectBatchButton", true);
    selectBatchButton->setText("...");
    selectBatchButton->setFixedWidth(28);
    startButton = makeButton("StartButton", false);
    newBox = addPage("NewTabSheet", NewPage, {batchSelect, selectBatchButton}, startButton);

    // Pages 2 and 3: the port's active procedure.
    continueBatchName = shownName("ContinueBatchName");
    continueButton = makeButton("ContinueButton", false);
    continueBox = addPage("ContinueTabSheet", ContinuePage, {continueBatchName}, continueButton);
    cancelBatchName = shownName("CancelBatchName");
    cancelButton = makeButton("CancelButton", false);
    cancelBox = addPage("CancelTabSheet", CancelPage, {cancelBatchName}, cancelButton);

    // Page 4: a direct command, from the history or typed.
    commandLine = new QComboBox;
    commandLine->setObjectName("CommandLine");
    commandLine->setEditable(true);
    commandLine->setInsertPolicy(QComboBox::NoInsert);
    commandLine->setMaxVisibleItems(kHistoryMax);
    commandButton = makeButton("CommandButton", true);
    commandBox = addPage("CommandTabSheet", CommandPage, {commandLine}, commandButton);

    endButton = makeButton("EndButton", true);

    auto *top = new QHBoxLayout;
    top->addWidget(batchNameLabel);
    top->addStretch(1);
    top->addWidget(portNumberLabel);
    top->addWidget(portNumEdit);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(endButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(pages, 1);
    layout->addLayout(bottom);

    // Without a module the English texts stand.
    setTexts();

    connect(batchSelect, &QLineEdit::textChanged, this,
            [this](const QString &t) { startButton->setEnabled(!t.trimmed().isEmpty()); });
    connect(batchSelect, &QLineEdit::returnPressed, this, [this] { startButtonClick(); });
    connect(selectBatchButton, &QPushButton::clicked, this, [this] { selectBatchButtonClick(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startButtonClick(); });
    connect(continueButton, &QPushButton::clicked, this, [this] { continueButtonClick(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClick(); });
    connect(commandButton, &QPushButton::clicked, this, [this] { commandButtonClick(); });
    connect(commandLine->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { commandButtonClick(); });
    connect(endButton, &QPushButton::clicked, this, [this] { close(); });
    connect(pages, &QTabWidget::currentChanged, this, [this] { pageControlChange(); });

    busTarget = platform::bus().registerTarget(
        kWindowClass, windowTitle().toStdString(),
        platform::Handler([this](const platform::Message &m) { return windowMessage(m); }));
    pages->setCurrentIndex(NewPage);
    batchSelect->setFocus();
}

KordelForm::~KordelForm()
{
    if (busTarget)
        platform::bus().unregisterTarget(busTarget);
}

QGroupBox *KordelForm::addPage(const char *sheet, int picture,
                               std::initializer_list<QWidget *> field, QPushButton *button)
{
    auto *page = new QWidget;
    page->setObjectName(sheet);
    auto *box = new QGroupBox(page);
    // The field (the first widget takes the width) above the page's button.
    auto *fieldRow = new QHBoxLayout;
    for (QWidget *w : field)
        fieldRow->addWidget(w, w == *field.begin() ? 1 : 0);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addLayout(fieldRow);
    boxLayout->addWidget(button, 0, Qt::AlignLeft);
    boxLayout->addStretch(1);
    auto *image = new QLabel(page);
    image->setObjectName(QString("Image%1").arg(picture + 1));
    image->setPixmap(pagePicture(picture));
    image->setAlignment(Qt::AlignCenter);
    image->setFixedWidth(64);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(box, 1);
    row->addWidget(image);
    pages->addTab(page, QString());
    return box;
}

bool KordelForm::prepare()
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = settingsKey();
    if (!registry.keyExists(key))
        return false;
    const auto number = [&](const char *name) {
        const std::string s = registry.readString(key, name).value_or("0");
        bool ok = false;
        const int v = QString::fromStdString(s).trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    ui::moveOnScreen(this, QPoint(number("KordelX"), number("KordelY")));
    placed = true;
    loadLanguageLibrary();
    commandHistory = loadHistory(historyFile());
    commandLine->clear();
    for (const std::string &h : commandHistory)
        commandLine->addItem(base::fromCp1252(h));
    commandLine->setCurrentIndex(-1);
    return true;
}

void KordelForm::loadLanguageLibrary()
{
    // A module that cannot be loaded leaves the English texts.
    language.load(ui::configuredLanguageModule());
    setTexts();
}

void KordelForm::setTexts()
{
    // Tab and group box of a page carry its text without the key letter.
    const std::pair<QGroupBox *, ui::TextId> pageTexts[] = {
        {newBox, text::New},
        {continueBox, text::Continue},
        {cancelBox, text::Terminate},
        {commandBox, text::Execute},
    };
    static_assert(std::size(pageTexts) == CommandPage + 1, "one text for every page");
    for (int page = NewPage; page <= CommandPage; ++page) {
        const QString caption = withoutAmpersands(language.text(pageTexts[page].second));
        pages->setTabText(page, caption);
        pageTexts[page].first->setTitle(caption);
    }
    setWindowTitle("Kordel " + language.text(text::BatchControl));
    batchNameLabel->setText(language.text(text::Batch));
    portNumberLabel->setText(language.text(text::PortNumber));
    startButton->setText(language.text(text::Run));
    continueButton->setText(language.text(text::Continue));
    cancelButton->setText(language.text(text::Terminate));
    commandButton->setText(language.text(text::Execute));
    endButton->setText(language.text(text::Quit));
    if (busTarget)
        platform::bus().setTitle(busTarget, windowTitle().toStdString());
}

int KordelForm::port() const { return portNumEdit->value(); }

void KordelForm::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string KordelForm::getActiveBatch(int port)
{
    // Waited for, so that the answer read below is the one to this question
    // even when the main program is busy.
    link.send(activeBatchMacro(port), true);
    pause(200);
    return activeName(link.answer());
}

void KordelForm::pageControlChange()
{
    const int page = pages->currentIndex();
    const bool portShown = page != CommandPage;
    for (QWidget *w :
         {static_cast<QWidget *>(batchNameLabel), static_cast<QWidget *>(portNumberLabel),
          static_cast<QWidget *>(portNumEdit)})
        w->setVisible(portShown);
    switch (page) {
    case NewPage:
        startButton->setEnabled(!batchSelect->text().trimmed().isEmpty());
        break;
    case ContinuePage: {
        const QString name = QString::fromStdString(base::cp1252ToUtf8(getActiveBatch(port())));
        continueBatchName->setText(name);
        continueButton->setEnabled(!name.isEmpty());
        break;
    }
    case CancelPage: {
        const QString name = QString::fromStdString(base::cp1252ToUtf8(getActiveBatch(port())));
        cancelBatchName->setText(name);
        cancelButton->setEnabled(!name.isEmpty());
        break;
    }
    default:
        break;
    }
}

void KordelForm::selectBatchButtonClick()
{
    const QString batch = language.text(text::Batch);
    QFileDialog dialog(this, batch, QString::fromStdString(base::configDir()));
    dialog.setObjectName("OpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(batch + " (*.kdb *.KDB)");
    dialog.setDefaultSuffix("kdb");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    setBatchName(QFileInfo(dialog.selectedFiles().first()).completeBaseName());
}

void KordelForm::setBatchName(const QString &name)
{
    batchSelect->setText(name);
    startButton->setEnabled(!name.trimmed().isEmpty());
}

void KordelForm::startButtonClick()
{
    const QString name = batchSelect->text().trimmed();
    if (name.isEmpty())
        return;
    link.send(startMacro(base::toCp1252(name), port()));
}

void KordelForm::continueButtonClick()
{
    if (continueBatchName->text().isEmpty())
        return;
    link.send(continueMacro(port()));
    pause(200);
    continueBatchName->setText(QString::fromStdString(base::cp1252ToUtf8(getActiveBatch(port()))));
    continueButton->setEnabled(false);
}

void KordelForm::cancelButtonClick()
{
    if (cancelBatchName->text().isEmpty())
        return;
    link.send(cancelBatchMacro(port()), true);
    pause(200);
    cancelBatchName->setText(QString::fromStdString(base::cp1252ToUtf8(getActiveBatch(port()))));
    cancelButton->setEnabled(false);
}

void KordelForm::commandButtonClick()
{
    const QString command = commandLine->currentText();
    if (command.trimmed().isEmpty())
        return;
    const std::string bytes = base::toCp1252(command);
    if (addToHistory(commandHistory, bytes)) {
        commandLine->clear();
        for (const std::string &h : commandHistory)
            commandLine->addItem(base::fromCp1252(h));
        commandLine->setEditText(command);
    }
    link.send(commandMacro(bytes));
}

int64_t KordelForm::windowMessage(const platform::Message &m)
{
    if (m.msg == QM_RUNNER_RELINK) {
        link.close();
        if (!link.open())
            QTimer::singleShot(0, this, [this] { close(); });
    } else if (m.msg == QM_RUNNER_TO_FRONT) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
    return 0;
}

void KordelForm::done(int result)
{
    if (placed) {
        platform::Registry registry(platform::Registry::Hive::CurrentUser);
        const std::string key = settingsKey();
        registry.writeString(key, "KordelX", std::to_string(x()));
        registry.writeString(key, "KordelY", std::to_string(y()));
    }
    // Nobody asked for it: a history that cannot be written is traced.
    if (std::string why; !commandHistory.empty() &&
                         !saveHistory(historyFile(), commandHistory, &why) && !why.empty())
        platform::SendDebugMessage("Command history not written: " + why);
    QDialog::done(result);
}

} // namespace runner
