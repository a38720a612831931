#include "programs/isotabel/report.h"

#include "base/numtext.h"
#include "base/savetarget.h"

#include <QtCore/QFile>
#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>

namespace isotabel {

namespace {

// Geometry in millimetres from the page's printable area (inside the
// margins); font sizes in pixels of 1/96 inch, as the report was laid out.
constexpr double kMargin = 10;
constexpr double kTitleHeight = 12;
constexpr double kHeaderHeight = 8;
constexpr double kLineHeight = 6;
constexpr double kColumnRight[3] = {60, 120, 180};
constexpr double kColumnWidth = 55;
const char *const kFont = "Liberation Sans"; // metrics of Arial

QString fixed(const char *format, double v) { return QString::fromStdString(base::formatFloat(format, v)); }

QPageLayout a4Layout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

} // namespace

void paintReport(QPagedPaintDevice &device, const ReportData &data)
{
    QPainter p(&device);
    // Millimetres from the top left corner of the printable area to device
    // pixels; font heights of 1/96 inch pixels to device pixels.
    const double perMm = device.logicalDpiY() / 25.4;
    const auto mm = [&](double v) { return v * perMm; };
    const double width = device.width() / perMm;
    const double height = device.height() / perMm;
    const auto font = [&](int pixels, bool bold) {
        QFont f(kFont);
        f.setPixelSize(std::max(1, int(pixels * device.logicalDpiY() / 96.0 + 0.5)));
        f.setBold(bold);
        return f;
    };
    const QFont body = font(13, false);
    const QFont bodyBold = font(13, true);
    const QFont title = font(16, true);
    const auto cell = [&](double right, double top, double w, double h, int align,
                          const QString &text) {
        p.drawText(QRectF(mm(right - w), mm(top), mm(w), mm(h)), align | Qt::AlignVCenter, text);
    };

    double y = 0;
    const auto drawTitle = [&] {
        p.fillRect(QRectF(0, 0, mm(width), mm(kTitleHeight)), QColor(192, 192, 192));
        p.setFont(title);
        cell(width, 0, width, kTitleHeight, Qt::AlignHCenter, data.nuclide);
        y = kTitleHeight + 2;
        p.setFont(bodyBold);
        const QString titles[3] = {data.energyTitle, data.probabilityTitle, data.efficiencyTitle};
        for (int c = 0; c < 3; ++c)
            cell(kColumnRight[c], y, kColumnWidth, kHeaderHeight, Qt::AlignRight, titles[c]);
        y += kHeaderHeight;
        p.drawLine(QPointF(0, mm(y)), QPointF(mm(width), mm(y)));
        y += 1;
        p.setFont(body);
    };
    drawTitle();
    for (const nucdb::NuclideLine &l : data.lines) {
        if (y + kLineHeight > height - 2 * kLineHeight) {
            device.newPage();
            drawTitle();
        }
        const QString cells[3] = {fixed("0.00", l.peakEnergy), fixed("0.00", l.decayProbability),
                                  fixed("0.00000", l.detectorEfficiency)};
        for (int c = 0; c < 3; ++c)
            cell(kColumnRight[c], y, kColumnWidth, kLineHeight, Qt::AlignRight, cells[c]);
        y += kLineHeight;
    }
    y += 2;
    p.drawLine(QPointF(0, mm(y)), QPointF(mm(width), mm(y)));
    y += 1;
    p.setFont(bodyBold);
    cell(kColumnRight[0], y, kColumnRight[0], kLineHeight, Qt::AlignLeft, data.halfLifeTitle);
    // The value stands next to its title.
    const double titleWidth = p.fontMetrics().horizontalAdvance(data.halfLifeTitle) / perMm;
    p.setFont(body);
    cell(titleWidth + 3 + kColumnWidth, y, kColumnWidth, kLineHeight, Qt::AlignLeft,
         fixed("0.0000E+00", data.halfLifeShown));
}

bool writeReportPdf(const QString &file, const ReportData &data, QString *why)
{
    // Only over a regular file its user may write (opening a FIFO to write
    // would wait for a reader, a device would take the document); a link
    // is followed to the file it leads to.
    std::string refused;
    const std::optional<base::SaveTarget> target =
        base::saveTarget(QFile::encodeName(file).toStdString(), refused);
    if (!target) {
        if (why)
            *why = QFile::decodeName(refused.c_str());
        return false;
    }
    const QString written = QFile::decodeName(target->path.c_str());
    {
        QFile probe(written);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (why)
                *why = file + ": " + probe.errorString();
            return false;
        }
    }
    QPdfWriter writer(written);
    writer.setPageLayout(a4Layout());
    writer.setResolution(300);
    writer.setTitle(data.nuclide);
    writer.setCreator("Isotabel");
    paintReport(writer, data);
    return QFile(written).size() > 0;
}

bool printReport(const ReportData &data, QString &error)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        error = "no printer";
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setPageLayout(a4Layout());
    printer.setDocName(data.nuclide);
    if (!printer.isValid()) {
        error = info.printerName();
        return false;
    }
    paintReport(printer, data);
    return true;
}

} // namespace isotabel
