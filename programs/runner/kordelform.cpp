#include "programs/runner/kordelform.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "platform/registry.h"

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

namespace runner {

namespace {

constexpr int kClientWidth = 347;
constexpr int kClientHeight = 218;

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
    p.setBrush(QColor(60, 140, 60));
    QPainterPath play;
    switch (page) {
    case NewPage:
        play.moveTo(12, 8);
        play.lineTo(40, 24);
        play.lineTo(12, 40);
        play.closeSubpath();
        p.drawPath(play);
        break;
    case ContinuePage:
        p.setBrush(QColor(200, 160, 40));
        p.drawRect(6, 8, 8, 32);
        p.setBrush(QColor(60, 140, 60));
        play.moveTo(20, 8);
        play.lineTo(44, 24);
        play.lineTo(20, 40);
        play.closeSubpath();
        p.drawPath(play);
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

} // namespace

KordelForm::KordelForm(Link &l, QWidget *parent) : QDialog(parent), link(l)
{
    setObjectName("KordelForm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle("Kordel Batch Control");
    setFixedSize(kClientWidth, kClientHeight);
    move(509, 613);

    batchNameLabel = new QLabel("Batch", this);
    batchNameLabel->setObjectName("BatchNameLabel");
    portNumberLabel = new QLabel("Portnumber", this);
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
    QWidget *newPage = makePage("NewTabSheet", "New", NewPage, &newBox);
    batchSelect = new QLineEdit(newBox);
    batchSelect->setObjectName("BatchSelect");
    selectBatchButton = new QPushButton("...", newBox);
    selectBatchButton->setObjectName("SelectBatchButton");
    selectBatchButton->setFixedWidth(28);
    startButton = new QPushButton("Run", newBox);
    startButton->setObjectName("StartButton");
    startButton->setEnabled(false);
    {
        auto *row = new QHBoxLayout;
        row->addWidget(batchSelect, 1);
        row->addWidget(selectBatchButton);
        static_cast<QVBoxLayout *>(newBox->layout())->insertLayout(0, row);
        static_cast<QVBoxLayout *>(newBox->layout())
            ->insertWidget(1, startButton, 0, Qt::AlignLeft);
    }
    pages->addTab(newPage, "New");

    // Pages 2 and 3: the port's active procedure.
    QWidget *continuePage = makePage("ContinueTabSheet", "Continue", ContinuePage, &continueBox);
    continueBatchName = new QLineEdit(continueBox);
    continueBatchName->setObjectName("ContinueBatchName");
    continueBatchName->setReadOnly(true);
    continueButton = new QPushButton("Continue", continueBox);
    continueButton->setObjectName("ContinueButton");
    continueButton->setEnabled(false);
    static_cast<QVBoxLayout *>(continueBox->layout())->insertWidget(0, continueBatchName);
    static_cast<QVBoxLayout *>(continueBox->layout())
        ->insertWidget(1, continueButton, 0, Qt::AlignLeft);
    pages->addTab(continuePage, "Continue");

    QWidget *cancelPage = makePage("CancelTabSheet", "Terminate", CancelPage, &cancelBox);
    cancelBatchName = new QLineEdit(cancelBox);
    cancelBatchName->setObjectName("CancelBatchName");
    cancelBatchName->setReadOnly(true);
    cancelButton = new QPushButton("Terminate", cancelBox);
    cancelButton->setObjectName("CancelButton");
    cancelButton->setEnabled(false);
    static_cast<QVBoxLayout *>(cancelBox->layout())->insertWidget(0, cancelBatchName);
    static_cast<QVBoxLayout *>(cancelBox->layout())
        ->insertWidget(1, cancelButton, 0, Qt::AlignLeft);
    pages->addTab(cancelPage, "Terminate");

    // Page 4: a direct command, from the history or typed.
    QWidget *commandPage = makePage("CommandTabSheet", "Execute", CommandPage, &commandBox);
    commandLine = new QComboBox(commandBox);
    commandLine->setObjectName("CommandLine");
    commandLine->setEditable(true);
    commandLine->setInsertPolicy(QComboBox::NoInsert);
    commandLine->setMaxVisibleItems(kHistoryMax);
    commandButton = new QPushButton("Execute", commandBox);
    commandButton->setObjectName("CommandButton");
    static_cast<QVBoxLayout *>(commandBox->layout())->insertWidget(0, commandLine);
    static_cast<QVBoxLayout *>(commandBox->layout())
        ->insertWidget(1, commandButton, 0, Qt::AlignLeft);
    pages->addTab(commandPage, "Execute");

    endButton = new QPushButton("&Quit", this);
    endButton->setObjectName("EndButton");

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

    // Return acts through the text fields' own handlers; buttons take Space.
    for (QPushButton *b :
         {selectBatchButton, startButton, continueButton, cancelButton, commandButton, endButton})
        b->setAutoDefault(false);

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

QWidget *KordelForm::makePage(const char *name, const QString &caption, int picture,
                              QGroupBox **box)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    *box = new QGroupBox(caption, page);
    auto *boxLayout = new QVBoxLayout(*box);
    boxLayout->addStretch(1);
    auto *image = new QLabel(page);
    image->setObjectName(QString("Image%1").arg(picture + 1));
    image->setPixmap(pagePicture(picture));
    image->setAlignment(Qt::AlignCenter);
    image->setFixedWidth(64);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(*box, 1);
    row->addWidget(image);
    return page;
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
    move(number("KordelX"), number("KordelY"));
    placed = true;
    loadLanguageLibrary();
    commandHistory = loadHistory(historyFile());
    commandLine->clear();
    for (const std::string &h : commandHistory)
        commandLine->addItem(base::fromCp1252(h));
    commandLine->setCurrentIndex(-1);
    return true;
}

QString KordelForm::text(int index, bool second) const
{
    return second ? language.text2(index) : language.text(index);
}

void KordelForm::loadLanguageLibrary()
{
    if (!language.load(ui::configuredLanguageModule()))
        return;

    pages->setTabText(NewPage, withoutAmpersands(text(21)));
    pages->setTabText(ContinuePage, withoutAmpersands(text(22)));
    pages->setTabText(CancelPage, withoutAmpersands(text(23)));
    pages->setTabText(CommandPage, text(35, true));
    newBox->setTitle(withoutAmpersands(text(21)));
    continueBox->setTitle(withoutAmpersands(text(22)));
    cancelBox->setTitle(withoutAmpersands(text(23)));
    commandBox->setTitle(text(35, true));
    commandButton->setText(text(35, true));
    setWindowTitle("Kordel " + text(25));
    batchNameLabel->setText(text(140));
    portNumberLabel->setText(text(1));
    startButton->setText(text(223));
    continueButton->setText(text(22));
    cancelButton->setText(text(23));
    endButton->setText(text(157));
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
    QFileDialog dialog(this, text(140).isEmpty() ? QString("Batch") : text(140),
                       QString::fromStdString(base::configDir()));
    dialog.setObjectName("OpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter((text(140).isEmpty() ? QString("Batch") : text(140)) + " (*.kdb *.KDB)");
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
    if (!commandHistory.empty())
        saveHistory(historyFile(), commandHistory);
    QDialog::done(result);
}

} // namespace runner
