#include "print/printer.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/trace.h"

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
    if (!printerPtr)
        printerPtr = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printerPtr;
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

bool PrintState::beginDocument(const QString &title, bool landscape)
{
    if (printing())
        endDocument();
    QPrinter &p = printer();
    if (landscape) {
        orientationBefore = static_cast<int>(p.pageLayout().orientation());
        p.setPageOrientation(QPageLayout::Landscape);
    }
    QString pdf = pdfPath;
    if (pdf.isEmpty())
        pdf = nextPdfFromEnvironment();
    lastOutput = QFileInfo(pdf).absoluteFilePath();
    if (pdf.isEmpty())
        lastOutput.clear();
    if (!pdf.isEmpty()) {
        // A file has no unprintable margins: the page is the whole sheet.
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setResolution(600);
        p.setFullPage(true);
        p.setOutputFileName(pdf);
    } else {
        p.setOutputFormat(QPrinter::NativeFormat);
        p.setFullPage(false);
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (printerChosen && chosenIndex >= 0 && chosenIndex < names.size())
            p.setPrinterName(names[chosenIndex]);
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
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        p.setOutputFormat(QPrinter::PdfFormat);
        if (p.outputFileName().isEmpty())
            p.setOutputFileName(pdfPath.isEmpty() ? QDir::home().filePath("Spectrum Plot.pdf")
                                                  : pdfPath);
    }
    QPrintDialog dialog(&p);
    if (dialog.exec() == QDialog::Accepted) {
        if (p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty())
            pdfPath = p.outputFileName();
        else
            pdfPath.clear();
    }
    chosenIndex = static_cast<int>(QPrinterInfo::availablePrinterNames().indexOf(p.printerName()));
    printerChosen = true;
    return std::max(chosenIndex, 0);
}

void PrintState::printToPdf(const QString &path) { pdfPath = path; }

} // namespace prn
