#include "programs/editor/codeedit.h"

#include "programs/editor/recordfile.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>

namespace editor {

namespace {

constexpr int kTabWidth = 4;

QFont pixelFont(const char *family, int pixels)
{
    QFont f(QString::fromLatin1(family));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixels);
    // Set explicitly, so that the window's bold font does not carry over.
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    return f;
}

} // namespace

class Gutter : public QWidget {
public:
    explicit Gutter(CodeEdit *edit) : QWidget(edit), edit(edit)
    {
        setFont(pixelFont("Liberation Mono", 11));
    }
    QSize sizeHint() const override { return {edit->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { edit->paintGutter(event); }

private:
    CodeEdit *edit;
};

CodeEdit::CodeEdit(QWidget *parent) : QPlainTextEdit(parent), gutter(new Gutter(this))
{
    setObjectName(QStringLiteral("SynEdit"));
    setFont(pixelFont("Liberation Mono", 13));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * kTabWidth);
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (dy)
            gutter->scroll(0, dy);
        else
            gutter->update(0, rect.y(), gutter->width(), rect.height());
    });
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

int CodeEdit::caretLine() const { return textCursor().blockNumber() + 1; }
int CodeEdit::caretColumn() const { return textCursor().positionInBlock() + 1; }

int CodeEdit::gutterWidth() const
{
    const int digits = std::max(3, int(QString::number(blockCount()).size()));
    return 12 + gutter->fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEdit::keyPressEvent(QKeyEvent *event)
{
    if (beforeKey && beforeKey(event))
        return;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        for (QCompleter *c : completers)
            if (c->popup()->isVisible()) {
                event->ignore();
                return;
            }
        break;
    default:
        break;
    }
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        // Tabs become blanks up to the next tab stop.
        const int column = textCursor().positionInBlock();
        textCursor().insertText(QString(kTabWidth - column % kTabWidth, QLatin1Char(' ')));
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        // A new line starts under the first character of the line before.
        const QString line = textCursor().block().text();
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
            ++indent;
        indent = std::min<qsizetype>(indent, textCursor().positionInBlock());
        textCursor().insertText(QLatin1Char('\n') + line.left(indent));
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CodeEdit::keyReleaseEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        emit keyReleased(event->key(), event->modifiers());
}

void CodeEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter->setGeometry(QRect(r.left(), r.top(), gutterWidth(), r.height()));
}

void CodeEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // The right edge: after the last column of a record.
    QPainter p(viewport());
    const int x = int(contentOffset().x() + document()->documentMargin() +
                      fontMetrics().horizontalAdvance(QString(kRecordText + 1, QLatin1Char('M'))));
    p.setPen(QColor(192, 192, 192));
    p.drawLine(x, 0, x, viewport()->height());
}

void CodeEdit::paintGutter(QPaintEvent *event)
{
    QPainter p(gutter);
    QLinearGradient shade(0, 0, gutter->width(), 0);
    shade.setColorAt(0, QColor(240, 240, 240));
    shade.setColorAt(1, QColor(210, 210, 210));
    p.fillRect(event->rect(), shade);
    p.setPen(QColor(96, 96, 96));
    QTextBlock block = firstVisibleBlock();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible())
            p.drawText(0, top, gutter->width() - 6, lineHeight, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(block.blockNumber() + 1));
        top += int(blockBoundingRect(block).height());
        block = block.next();
    }
}

} // namespace editor
