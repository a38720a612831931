#include "programs/editor/printout.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>

#include <algorithm>

namespace editor {

void printText(QPrinter &printer, const QTextDocument &source, int from, int to,
               const QString &title, const QFont &font)
{
    // A copy of the text (or the selection) with the highlighter's colours.
    QTextDocument doc;
    doc.setDefaultFont(font);
    QTextCursor out(&doc);
    // Each line starts with its number in the text, right-aligned in a
    // column as wide as the last number needs.
    const int digits = int(QString::number(source.blockCount()).size());
    QTextCharFormat numberFormat;
    numberFormat.setForeground(QColor(128, 128, 128));
    for (QTextBlock b = source.findBlock(from); b.isValid() && b.position() <= to;
         b = b.next()) {
        if (b.position() > from)
            out.insertBlock();
        out.insertText(QString::number(b.blockNumber() + 1).rightJustified(digits) +
                           QStringLiteral("  "),
                       numberFormat);
        const int start = std::max(from, b.position()) - b.position();
        const int end = std::min(to, b.position() + b.length() - 1) - b.position();
        const QString line = b.text();
        QList<QTextLayout::FormatRange> ranges = b.layout()->formats();
        for (int i = start; i < end;) {
            QTextCharFormat f;
            int next = end;
            for (const QTextLayout::FormatRange &r : ranges) {
                if (r.start <= i && i < r.start + r.length) {
                    f = r.format;
                    next = std::min(next, r.start + r.length);
                } else if (r.start > i) {
                    next = std::min(next, r.start);
                }
            }
            out.insertText(line.mid(i, next - i), f);
            i = next;
        }
    }

    printer.setDocName(title);
    printer.setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
    QPainter p(&printer);
    if (!p.isActive())
        return;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double mm = printer.resolution() / 25.4;
    QFont headerFont(QStringLiteral("Liberation Sans"));
    headerFont.setPixelSize(int(13 * printer.resolution() / 96.0));
    const double headerHeight = 15 * mm;
    const QRectF body(0, headerHeight, page.width(), page.height() - headerHeight);
    // Lay the text out in the printer's resolution.
    QFont textFont = font;
    textFont.setPixelSize(int(13 * printer.resolution() / 96.0));
    doc.setDefaultFont(textFont);
    doc.documentLayout()->setPaintDevice(p.device());
    doc.setPageSize(body.size());
    doc.setDocumentMargin(0.5 * mm);
    const int pages = std::max(1, doc.pageCount());
    for (int n = 1; n <= pages; ++n) {
        if (n > 1)
            printer.newPage();
        p.setFont(headerFont);
        p.setPen(Qt::black);
        const QRectF header(2 * mm, 0, page.width() - 4 * mm, headerHeight - 2 * mm);
        p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, title);
        p.drawText(header, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1 / %2").arg(n).arg(pages));
        p.save();
        p.translate(body.left(), body.top() - (n - 1) * body.height());
        doc.drawContents(&p, QRectF(0, (n - 1) * body.height(), body.width(), body.height()));
        p.restore();
    }}

} // namespace editor
