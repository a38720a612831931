#include "print/preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <optional>

#include "base/cp1252.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "platform/trace.h"
#include "print/pagerun.h"
#include "print/printer.h"

namespace prn {

namespace {

ScreenForm *g_form = nullptr;
int g_width = 0, g_height = 0; // kept from earlier calls
bool g_chosen = false;
std::string g_chosenText;

int nint(double v) { return base::roundToInt32(v); }

// Text n of the language module without its accelerator mark removed (the
// buttons show it), or the English text when no module is bound.
QString langText(int n, const char *english)
{
    unsigned char text[256] = {};
    SetLangString(text, static_cast<uint8_t>(n));
    const std::string t = base::getShortString(text);
    return t.empty() ? QString::fromLatin1(english) : base::fromCp1252(t);
}

constexpr int kPanelHeight = 54;

} // namespace

ScreenForm::ScreenForm(const PreviewRequest &request, int windowWidth, int pageAreaHeight)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), req(request)
{
    setObjectName("ScreenForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // Page Up, Page Down and Esc work as soon as the window has the focus.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 360);
    setWindowTitle(base::fromCp1252(req.caption));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(false);

    mainPanel = new QWidget(this);
    mainPanel->setObjectName("MainPanel");
    mainPanel->setAutoFillBackground(true);
    QPalette panelPal = mainPanel->palette();
    panelPal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    mainPanel->setPalette(panelPal);

    pageDownButton = new QToolButton(mainPanel);
    pageDownButton->setObjectName("PageDown");
    pageDownButton->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    pageDownButton->setToolTip(QStringLiteral("Page Up"));
    pageDownButton->setEnabled(false);
    pageUpButton = new QToolButton(mainPanel);
    pageUpButton->setObjectName("PageUp");
    pageUpButton->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    pageUpButton->setToolTip(QStringLiteral("Page Down"));
    printButton = new QPushButton(langText(105, "&Print"), mainPanel);
    printButton->setObjectName("PrintButton");
    printButton->setVisible(!req.printTemplate.empty());
    exitButton = new QPushButton(langText(7, "&Exit"), mainPanel);
    exitButton->setObjectName("ExitButton");
    progressBar = new QProgressBar(mainPanel);
    progressBar->setObjectName("ProgressBar");
    progressBar->setRange(0, 30);
    progressBar->setTextVisible(false);

    connect(pageDownButton, &QToolButton::clicked, this, [this] { previousPage(); });
    connect(pageUpButton, &QToolButton::clicked, this, [this] { nextPage(); });
    connect(printButton, &QPushButton::clicked, this, [this] { printPages(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { close(); });

    setGeometry(0, 0, windowWidth, pageAreaHeight + kPanelHeight);
    move(0, 0);
    layoutControls();
}

ScreenForm::~ScreenForm()
{
    if (g_form == this)
        g_form = nullptr;
}

void ScreenForm::layoutControls()
{
    pageHeight = height() - 84;
    mainPanel->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    pageDownButton->setGeometry(8, 4, 32, 24);
    pageUpButton->setGeometry(44, 4, 32, 24);
    const int exitLeft = width() - 100;
    exitButton->setGeometry(exitLeft, 4, 92, 24);
    printButton->setGeometry(exitLeft - 120, 4, 112, 24);
    progressBar->setGeometry(13, 34, width() - 26, 14);
}

// A page run that fails leaves the page as far as it was drawn; no
// exception reaches the window's event handlers.
page::RunResult ScreenForm::runTemplate(page::Pass pass)
{
    try {
        return runTemplatePass(pass);
    } catch (...) {
        platform::SendDebugMessage("Qumaprn32: the preview's page run failed");
        return {};
    }
}

page::RunResult ScreenForm::runTemplatePass(page::Pass pass)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    setFontHeight(p, "Arial", nint(pageHeight * 0.008));
    PainterSurface surface(p, width(), pageHeight, true, width(), height());
    surface.onProgress = [this](int v) { progressBar->setValue(std::clamp(v, 0, 30)); };
    const auto path = configFile(req.templateName);
    const auto lines = path ? page::readTemplate(*path) : std::nullopt;
    if (!lines)
        return {};
    std::optional<VariableFile> values;
    if (!req.valueFile.empty()) {
        const auto file = configFile(req.valueFile);
        if (file)
            values.emplace(*file);
        if (!values || !values->ok()) {
            if (pass == page::Pass::Build) {
                setFontHeight(p, "Arial", nint(pageHeight * 0.025));
                surface.drawText(1, 1, procText(27) + " " + req.valueFile, page::TextLook::Normal);
            }
            return {};
        }
    }
    page::RunOptions options;
    options.pass = pass;
    options.pageShown = shown;
    options.mouseY = mouseY;
    options.clickY = mouseY;
    options.configDir = configDirectory();
    return page::run(*lines, surface, values ? &*values : nullptr, options);
}

void ScreenForm::buildPage()
{
    dirty = false;
    if (image.size() != size())
        image = QImage(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    const page::RunResult result = runTemplate(page::Pass::Build);
    pages = result.pages;
    selectable = result.selectable;
    pageUpButton->setEnabled(shown < pages);
    pageDownButton->setEnabled(shown >= 2);
    update();
}

void ScreenForm::paintEvent(QPaintEvent *)
{
    if (dirty)
        buildPage();
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void ScreenForm::resizeEvent(QResizeEvent *)
{
    layoutControls();
    dirty = true;
    update();
}

void ScreenForm::showEvent(QShowEvent *) { dirty = true; }

void ScreenForm::mouseMoveEvent(QMouseEvent *event)
{
    mouseY = static_cast<int>(event->position().y());
    if (!selectable || hoverRunning || dirty)
        return;
    hoverRunning = true;
    runTemplate(page::Pass::Hover);
    hoverRunning = false;
    update();
}

void ScreenForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!selectable)
        return;
    mouseY = static_cast<int>(event->position().y());
    g_chosen = false;
    const page::RunResult result = runTemplate(page::Pass::DoubleClick);
    if (result.chosen) {
        g_chosen = true;
        g_chosenText = result.chosenText;
        close();
    }
}

void ScreenForm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        nextPage();
        break;
    case Qt::Key_PageUp:
        previousPage();
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ScreenForm::closeEvent(QCloseEvent *event)
{
    if (!exitButton->isEnabled()) {
        event->ignore();
        return;
    }
    if (g_form == this)
        g_form = nullptr;
    event->accept();
}

void ScreenForm::previousPage()
{
    if (shown > 1) {
        --shown;
        buildPage();
    }
}

void ScreenForm::nextPage()
{
    if (shown < pages) {
        ++shown;
        buildPage();
    }
}

void ScreenForm::printPages()
{
    pageDownButton->setEnabled(false);
    pageUpButton->setEnabled(false);
    exitButton->setEnabled(false);
    printButton->setEnabled(false);
    int status = QUMAPRN_NO_PRINTER;
    try {
        status = printFormattedPage(req.printTemplate, req.valueFile);
    } catch (...) {
        PrintState::instance().closeAppended();
    }
    exitButton->setEnabled(true);
    printButton->setEnabled(true);
    pageUpButton->setEnabled(shown < pages);
    pageDownButton->setEnabled(shown >= 2);
    if (status != QUMAPRN_OK)
        QMessageBox::warning(this, windowTitle(),
                             base::fromCp1252(procText(status)).trimmed() + " " +
                                 base::fromCp1252(req.printTemplate));
}

int showFormattedPage(const PreviewRequest &request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return QUMAPRN_NO_PRINTER;
    if (g_form)
        return QUMAPRN_OK;
    if (!configFile(request.templateName))
        return QUMAPRN_FILE_NOT_FOUND;
    if (request.width > 0)
        g_width = request.width;
    if (request.height > 0)
        g_height = request.height;
    QSize screen(1024, 768);
    if (QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry().size();
    int windowWidth = nint(screen.width() * g_width / 100.0);
    if (windowWidth < 320 || windowWidth > screen.width())
        windowWidth = 320;
    int pageArea = nint(screen.height() * g_height / 100.0);
    if (pageArea < 360 || pageArea > screen.height())
        pageArea = 360;
    g_chosen = false;
    g_chosenText.clear();
    g_form = new ScreenForm(request, windowWidth, pageArea);
    g_form->show();
    return QUMAPRN_OK;
}

bool screenBusy() { return g_form != nullptr; }

ScreenForm *screenForm() { return g_form; }

bool doubleClicked(std::string &text)
{
    text = g_chosenText;
    return g_chosen;
}

} // namespace prn
