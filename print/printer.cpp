#include "print/printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDialogButtonBox>
#include <QPushButton>

#include "base/cp1252.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "platform/ui.h"

namespace prn {

QString fontFamily(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    if (upper.isEmpty() || upper == "ARIAL")
        return QStringLiteral("Liberation Sans");
    // The line-drawing font shows the DOS glyphs; a mono-spaced font with
    // the box-drawing characters takes its place.
    if (upper == "MS LINEDRAW")
        return QStringLiteral("DejaVu Sans Mono");
    return name;
}

void setFontHeight(QPainter &painter, const QString &family, int height, bool bold, bool underline)
{
    height = std::max(1, height);
    QFont font(fontFamily(family));
    font.setBold(bold);
    font.setUnderline(underline);
    font.setPixelSize(height);
    const double measured = QFontMetricsF(font, painter.device()).height();
    if (measured > 0) {
        const int scaled = static_cast<int>(std::lround(height * height / measured));
        font.setPixelSize(std::max(1, scaled));
    }
    painter.setFont(font);
}

PrintState &PrintState::instance()
{
    static PrintState state;
    return state;
}

namespace {

// The printer set-up dialog with the file it writes to checked as every save
// is, before the dialog itself tries the file: a name that stands for no
// regular file (a FIFO, a folder, a device) is refused with its reason and
// the dialog stays open. The dialog's own try, which its OK button runs
// before accept(), would open a FIFO and wait for a reader, and would take a
// device: the button is therefore led through this check first.
class CheckedPrintDialog : public QPrintDialog {
public:
    explicit CheckedPrintDialog(QPrinter *printer) : QPrintDialog(printer)
    {
        auto *buttons = findChild<QDialogButtonBox *>();
        if (!buttons)
            return;
        disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            if (!fileAllowed())
                return;
            // The dialog's own checks and the taking over of its choices.
            if (!QMetaObject::invokeMethod(this, "_q_checkFields"))
                QPrintDialog::accept();
        });
    }
    void accept() override
    {
        if (fileAllowed())
            QPrintDialog::accept();
    }

private:
    bool fileAllowed()
    {
        const auto *file = findChild<QLineEdit *>("filename");
        if (!file || !file->isEnabled() || file->text().isEmpty())
            return true;
        std::string why;
        const QString path = QFileInfo(file->text()).absoluteFilePath();
        if (base::saveTarget(QFile::encodeName(path).toStdString(), why))
            return true;
        platform::SendDebugMessage("Qumaprn32: output file refused: " + why);
        platform::ui().messageBox(base::toCp1252(QString::fromStdString(why)),
                                  base::toCp1252(windowTitle()),
                                  platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
};

// The kept set-up: in the main program's settings of the installation.
std::string setupKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

constexpr const char *kPrinterName = "PrinterName";
constexpr const char *kPrinterFile = "PrinterFile";
constexpr const char *kPrinterOrientation = "PrinterOrientation";
constexpr const char *kPrinterPaper = "PrinterPaper";
constexpr const char *kPrinterCopies = "PrinterCopies";
constexpr const char *kPrinterColor = "PrinterColor";
constexpr const char *kPrinterDuplex = "PrinterDuplex";

// A file name as the settings keep it (the bytes of the file system).
std::string storedPath(const QString &path) { return QFile::encodeName(path).toStdString(); }
QString pathOf(const std::string &stored) { return QFile::decodeName(QByteArray::fromStdString(stored)); }

// Texts of the language module: the set-up's title is the menu caption of
// the printer set-up, its buttons the texts "&Print" and "&Cancel".
QString menuCaption(const char *key, const char *english)
{
    unsigned char in[256], out[256] = {};
    base::putShortString(in, key);
    SetMenuString(out, in);
    const std::string t = base::getShortString(out);
    return t.empty() || t == key ? QString::fromLatin1(english) : base::fromCp1252(t);
}

QString languageText(int n, const char *english)
{
    unsigned char out[256] = {};
    SetLangString(out, static_cast<uint8_t>(n));
    const std::string t = base::getShortString(out);
    return t.empty() ? QString::fromLatin1(english) : base::fromCp1252(t);
}

} // namespace

PrintState::PrintState() { loadSetup(); }

void PrintState::reload()
{
    endDocument();
    appendedOpen = false;
    printerPtr.reset();
    lastOutput.clear();
    printerChosen = false;
    chosenName.clear();
    pdfPath.clear();
    textFontName.clear();
    textSizeFactor = 0;
    loadSetup();
}

// The printer or file of the last accepted set-up. Its options are applied
// when the printer object is made.
void PrintState::loadSetup()
{
    const platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = setupKey();
    const auto name = settings.readString(key, kPrinterName);
    const auto file = settings.readString(key, kPrinterFile);
    if (!name && !file)
        return;
    printerChosen = true;
    chosenName = name ? QString::fromStdString(*name) : QString();
    pdfPath = file ? pathOf(*file) : QString();
}

void PrintState::storeSetup() const
{
    if (!printerPtr)
        return;
    const QPrinter &p = *printerPtr;
    platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = setupKey();
    settings.writeString(key, kPrinterName, chosenName.toStdString());
    settings.writeString(key, kPrinterFile, storedPath(pdfPath));
    settings.writeDword(key, kPrinterOrientation,
                        p.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    settings.writeDword(key, kPrinterPaper, static_cast<uint32_t>(p.pageLayout().pageSize().id()));
    settings.writeDword(key, kPrinterCopies, static_cast<uint32_t>(std::max(1, p.copyCount())));
    settings.writeDword(key, kPrinterColor, p.colorMode() == QPrinter::Color ? 1 : 0);
    settings.writeDword(key, kPrinterDuplex, static_cast<uint32_t>(p.duplex()));
}

bool PrintState::available() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    if (!pdfPath.isEmpty() || std::getenv("QUMA_PRINT_PDF_DIR"))
        return true;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

QPrinter &PrintState::printer()
{
    if (printerPtr)
        return *printerPtr;
    printerPtr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter &p = *printerPtr;
    // The options of the kept set-up.
    const platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = setupKey();
    if (!chosenName.isEmpty() && QPrinterInfo::availablePrinterNames().contains(chosenName))
        p.setPrinterName(chosenName);
    if (const auto v = settings.readDword(key, kPrinterPaper);
        v && *v > 0 && *v <= static_cast<uint32_t>(QPageSize::LastPageSize))
        p.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(*v)));
    if (const auto v = settings.readDword(key, kPrinterOrientation))
        p.setPageOrientation(*v == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (const auto v = settings.readDword(key, kPrinterCopies); v && *v >= 1 && *v <= 999)
        p.setCopyCount(static_cast<int>(*v));
    if (const auto v = settings.readDword(key, kPrinterColor))
        p.setColorMode(*v == 1 ? QPrinter::Color : QPrinter::GrayScale);
    if (const auto v = settings.readDword(key, kPrinterDuplex); v && *v <= QPrinter::DuplexShortSide)
        p.setDuplex(static_cast<QPrinter::DuplexMode>(*v));
    return p;
}

// Documents of a host that asks for files in $QUMA_PRINT_PDF_DIR are
// numbered in that folder: print-001.pdf, print-002.pdf, ...
QString PrintState::nextPdfFromEnvironment() const
{
    const char *dir = std::getenv("QUMA_PRINT_PDF_DIR");
    if (!dir || !*dir)
        return {};
    QDir folder(QString::fromLocal8Bit(dir));
    folder.mkpath(".");
    for (int n = 1; n < 100000; ++n) {
        const QString name = folder.filePath(QString("print-%1.pdf").arg(n, 3, 10, QChar('0')));
        if (!QFileInfo::exists(name))
            return name;
    }
    return {};
}

QString PrintState::nextFile() const
{
    return pdfPath.isEmpty() ? nextPdfFromEnvironment() : pdfPath;
}

bool PrintState::beginDocument(const QString &title, bool landscape)
{
    if (printing())
        endDocument();
    QPrinter &p = printer();
    if (landscape) {
        orientationBefore = static_cast<int>(p.pageLayout().orientation());
        p.setPageOrientation(QPageLayout::Landscape);
    }
    const QString pdf = nextFile();
    lastOutput = QFileInfo(pdf).absoluteFilePath();
    if (pdf.isEmpty())
        lastOutput.clear();
    if (!pdf.isEmpty()) {
        // A PDF file is written only over a regular file: a FIFO would hold
        // the document until something reads it, a device would take it.
        std::string why;
        if (!base::saveTarget(QFile::encodeName(pdf).toStdString(), why)) {
            platform::SendDebugMessage("Qumaprn32: the document was not begun: " + why);
            restoreOrientation();
            return false;
        }
        // A file has no unprintable margins: the page is the whole sheet.
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setResolution(600);
        p.setFullPage(true);
        p.setOutputFileName(pdf);
    } else {
        p.setOutputFormat(QPrinter::NativeFormat);
        p.setFullPage(false);
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (printerChosen && !chosenName.isEmpty() && names.contains(chosenName))
            p.setPrinterName(chosenName);
        else
            p.setPrinterName(QPrinterInfo::defaultPrinterName());
    }
    p.setDocName(title);
    painterPtr = std::make_unique<QPainter>();
    if (!painterPtr->begin(&p)) {
        platform::SendDebugMessage("Qumaprn32: the printer could not begin a document");
        painterPtr.reset();
        restoreOrientation();
        return false;
    }
    return true;
}

void PrintState::restoreOrientation()
{
    if (orientationBefore && printerPtr)
        printerPtr->setPageOrientation(static_cast<QPageLayout::Orientation>(*orientationBefore));
    orientationBefore.reset();
}

void PrintState::newPage()
{
    if (printing())
        printer().newPage();
}

void PrintState::endDocument()
{
    if (painterPtr) {
        if (painterPtr->isActive())
            painterPtr->end();
        painterPtr.reset();
    }
    restoreOrientation();
}

bool PrintState::printing() const { return painterPtr && painterPtr->isActive(); }

Canvas PrintState::canvas() const
{
    Canvas c;
    c.painter = painterPtr.get();
    if (printerPtr) {
        c.pageWidth = printerPtr->width();
        c.pageHeight = printerPtr->height();
        c.landscape = printerPtr->pageLayout().orientation() == QPageLayout::Landscape;
    }
    return c;
}

bool PrintState::openAppended(const QString &title)
{
    if (appendedOpen && printing())
        return true;
    appendedOpen = false;
    if (!beginDocument(title))
        return false;
    appendedOpen = true;
    return true;
}

void PrintState::closeAppended()
{
    if (appendedOpen) {
        endDocument();
        appendedOpen = false;
    }
}

int PrintState::setupPrinter()
{
    // Without an installed printer the dialog still opens: its file choice
    // (a PDF file as the printer) is then the only printer there is.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    QPrinter &p = printer();
    // The dialog proposes the file of the set-up (kept from an earlier run),
    // else, without an installed printer, a file in the home folder.
    if (!pdfPath.isEmpty()) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdfPath);
    } else if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        p.setOutputFormat(QPrinter::PdfFormat);
        if (p.outputFileName().isEmpty())
            p.setOutputFileName(QDir::home().filePath("Spectrum Plot.pdf"));
    }
    CheckedPrintDialog dialog(&p);
    dialog.setObjectName("PrinterSetup");
    dialog.setWindowTitle(menuCaption("PrinterSetup_S", "Printer Setup"));
    if (auto *buttons = dialog.findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *b : buttons->buttons()) {
            const auto role = buttons->buttonRole(b);
            if (role == QDialogButtonBox::AcceptRole)
                b->setText(languageText(105, "&Print"));
            else if (role == QDialogButtonBox::RejectRole)
                b->setText(languageText(19, "&Cancel"));
        }
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        if (p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty())
            pdfPath = p.outputFileName();
        else
            pdfPath.clear();
        chosenName = pdfPath.isEmpty() ? p.printerName() : QString();
    }
    printerChosen = true;
    if (accepted)
        storeSetup();
    const int index =
        static_cast<int>(QPrinterInfo::availablePrinterNames().indexOf(p.printerName()));
    return std::max(index, 0);
}

void PrintState::printToPdf(const QString &path) { pdfPath = path; }

} // namespace prn
