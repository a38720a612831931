// The IPv4 address edit.
#include "ui/ipedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

namespace ui {

namespace {

QFont fieldFont()
{
    QFont f(QStringLiteral("FixedSys"));
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

} // namespace

IpOctetEdit::IpOctetEdit(IpEdit *owner, int index) : QLineEdit(owner), owner(owner), index(index)
{
    setMaxLength(3);
    setText(QStringLiteral("0"));
    setFrame(false);
    setFont(fieldFont());
    setAlignment(Qt::AlignHCenter);
    setAcceptDrops(false);
    setObjectName(QStringLiteral("inRIP%1").arg(index + 1));
    connect(this, &QLineEdit::textChanged, owner, [this] {
        if (this->owner)
            this->owner->fieldChanged(this->index);
    });
}

void IpOctetEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        guardedPaste();
        return;
    }
    const QString t = event->text();
    const bool separatorDueHere = separatorDue;
    separatorDue = false;
    if (t.size() == 1 && t[0].isPrint()) {
        const QChar c = t[0];
        if (c == QLatin1Char('.')) {
            if (separatorDueHere)
                return;
            if (index < 3 && IpEdit::isValidOctet(text()))
                owner->field(index + 2)->enter(false);
            return;
        }
        if (!c.isDigit() || c.unicode() > 0x7F) {
            QApplication::beep();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void IpOctetEdit::enter(bool afterFullOctet)
{
    setFocus();
    selectAll();
    separatorDue = afterFullOctet;
}

void IpOctetEdit::guardedPaste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString part = data->text().left(3);
    bool ok = false;
    const int v = part.toInt(&ok);
    if (!ok || v < 0 || v > 255 || part.trimmed() != part || part.startsWith(QLatin1Char('+')) ||
        part.startsWith(QLatin1Char('-')))
        return;
    insert(part);
}

void IpOctetEdit::focusOutEvent(QFocusEvent *event)
{
    // Come back to later, the field takes its dot as a move again.
    separatorDue = false;
    QLineEdit::focusOutEvent(event);
    if (owner)
        owner->fieldLeft(index);
}

void IpOctetEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The menu's paste goes through the octet rule as well.
    if (QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &IpOctetEdit::guardedPaste);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void IpOctetEdit::mousePressEvent(QMouseEvent *event)
{
    // No pasting of the selection with the middle button past the octet rule.
    if (event->button() == Qt::MiddleButton)
        return;
    QLineEdit::mousePressEvent(event);
}

IpEdit::IpEdit(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setCursor(Qt::IBeamCursor);
    resize(120, 20);
    for (int n = 1; n <= 4; ++n) {
        auto *f = new IpOctetEdit(this, n - 1);
        f->setGeometry(n * 30 - 27, 3, width() / 4 - 5, height() - 4);
        fields[n - 1] = f;
    }
    for (int i = 1; i <= 3; ++i) {
        auto *dot = new QLabel(QStringLiteral("."), this);
        dot->setFont(fieldFont());
        dot->setGeometry(i * 30 - 5, height() - 17, 5, 14);
        dots[i - 1] = dot;
    }
    setFocusProxy(fields[0]);
}

IpEdit::~IpEdit()
{
    // The fields outlive this object's own part while the panel is taken
    // down (a focused field then loses its focus): they no longer call it.
    for (IpOctetEdit *f : fields)
        f->owner = nullptr;
}

IpOctetEdit *IpEdit::field(int n) const { return n >= 1 && n <= 4 ? fields[n - 1] : nullptr; }

bool IpEdit::isValidOctet(const QString &text)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return text.toInt() < 256;
}

bool IpEdit::isComplete() const
{
    for (const IpOctetEdit *f : fields)
        if (!isValidOctet(f->text()))
            return false;
    return true;
}

// Automatic advance: a full field moves on when valid and selects itself
// when not.
void IpEdit::fieldChanged(int index)
{
    if (!ready)
        return;
    IpOctetEdit *f = fields[index];
    if (f->text().size() != 3)
        return;
    if (isValidOctet(f->text()))
        fields[(index + 1) % 4]->enter(true);
    else
        f->selectAll();
}

void IpEdit::fieldLeft(int index)
{
    IpOctetEdit *f = fields[index];
    if (!f->text().isEmpty() && !isValidOctet(f->text()))
        f->setText(QStringLiteral("255"));
}

int IpEdit::octet(int n) const
{
    const IpOctetEdit *f = field(n);
    if (!f || f->text().isEmpty())
        return -1;
    return f->text().toInt();
}

void IpEdit::setOctet(int n, int value)
{
    if (IpOctetEdit *f = field(n))
        f->setText(QString::number(std::clamp(value, 0, 255)));
}

QString IpEdit::ipString() const
{
    QStringList parts;
    for (const IpOctetEdit *f : fields)
        parts << f->text();
    return parts.join(QLatin1Char('.'));
}

void IpEdit::setIpString(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    quint32 address = 0xFFFFFFFF;
    if (parts.size() == 4) {
        quint32 v = 0;
        bool ok = true;
        for (const QString &p : parts) {
            ok = ok && isValidOctet(p);
            v = v << 8 | quint32(p.toInt());
        }
        if (ok)
            address = v;
    }
    setIpAddress(address);
}

quint32 IpEdit::ipAddress() const
{
    quint32 v = 0;
    for (const IpOctetEdit *f : fields)
        v = v << 8 | quint32(isValidOctet(f->text()) ? f->text().toInt() : 0);
    return v;
}

void IpEdit::setIpAddress(quint32 address)
{
    if (isComplete() && address == ipAddress())
        return;
    for (int n = 1; n <= 4; ++n)
        fields[n - 1]->setText(QString::number((address >> (8 * (4 - n))) & 0xFF));
}

} // namespace ui
