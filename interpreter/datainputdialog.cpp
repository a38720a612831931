// The data-input dialog and the interpreter's one dialog at a time.
#include "interpreter/datainputdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/recordfile.h"

namespace kordel::datainput {
namespace {

const char *const kDataInput = "(DATAINPUT)";

// A text of the language module's main table, "" when it has none.
QString languageText(int index, const char *fallback)
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    const std::string t = base::getShortString(buf);
    return t.empty() ? QString::fromLatin1(fallback) : base::fromCp1252(t);
}

QString cpText(const std::string &cp1252) { return base::fromCp1252(cp1252); }

struct Session {
    QPointer<InputDialog> dialog;
    bool busy = false;
    bool closed = true;
    int result = 0;
    std::string text;
};

Session &session()
{
    static Session s;
    return s;
}

void setOutcome(int code, const std::string &text)
{
    session().result = code;
    session().text = text;
}

} // namespace

InputDialog::InputDialog(const std::string &caption, Form builtForm, KordelTask &owner,
                         int definitionLines)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      form(std::move(builtForm)), task(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(cpText(caption));
    const int rowCount = static_cast<int>(form.rows().size());
    const int pointSize = definitionLines > 30 ? 7 : definitionLines > 20 ? 8 : 9;
    QFont font(QStringLiteral("Arial"), pointSize);
    setFont(font);

    // The widest label, measured in bold with two blanks added.
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    int widest = 60;
    for (const Row &r : form.rows())
        widest =
            std::max(widest, boldMetrics.horizontalAdvance(cpText(r.label) + QStringLiteral("  ")));
    const int height =
        std::max(static_cast<int>(std::lround(pointSize * 2.2)), QFontMetrics(font).height() + 6);

    auto *box = new QGroupBox(this);
    QWidget *previous = nullptr;
    for (int i = 0; i < rowCount; ++i) {
        Row &r = form.rows()[i];
        RowWidgets w;
        w.label = new QLabel(cpText(r.label) + QLatin1Char(' '), box);
        w.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w.label->setGeometry(40, i * (height + 5) + 33, widest, height);
        switch (r.control) {
        case Control::Check: {
            auto *c = new QCheckBox(box);
            c->setChecked(r.checked);
            c->setGeometry(widest + 55, i * (height + 5) + 30, 20, height);
            connect(c, &QCheckBox::toggled, this, [this, i](bool on) {
                takeValues();
                form.setChecked(i, on);
                showValues();
            });
            w.control = c;
            break;
        }
        case Control::List: {
            auto *c = new QComboBox(box);
            c->setEditable(r.editableList);
            for (const std::string &item : r.items)
                c->addItem(cpText(item));
            if (r.editableList)
                c->setEditText(cpText(r.text));
            else
                c->setCurrentIndex(r.items.empty() ? -1 : 0);
            c->setGeometry(widest + 55, i * (height + 5) + 30, 250, height);
            w.control = c;
            break;
        }
        case Control::Number:
        case Control::Text: {
            auto *e = new QLineEdit(cpText(r.text), box);
            if (r.control == Control::Text) {
                e->setMaxLength(r.maxLength);
                if (r.definition.password)
                    e->setEchoMode(QLineEdit::Password);
            } else {
                e->setAlignment(Qt::AlignRight);
            }
            e->setGeometry(widest + 55, i * (height + 5) + 30, 250, height);
            w.control = e;
            break;
        }
        }
        w.control->setEnabled(r.enabled);
        w.control->setAccessibleName(cpText(r.label));
        w.control->installEventFilter(this);
        if (previous)
            setTabOrder(previous, w.control);
        previous = w.control;
        widgets.push_back(w);
    }

    ok = new QPushButton(languageText(20, "&Ok"), this);
    cancel = new QPushButton(languageText(19, "&Cancel"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(48, kDataInput); });
    if (previous)
        setTabOrder(previous, ok);
    setTabOrder(ok, cancel);
    if (!form.anyChangeable()) {
        cancel->setEnabled(false);
        cancel->hide();
    }

    const int buttonHeight = std::max(25, ok->sizeHint().height());
    const int clientWidth = widest + 345;
    const int clientHeight = (height + 5) * rowCount + buttonHeight + 60;
    const int bar = buttonHeight + 16;
    box->setGeometry(6, 0, clientWidth - 12, clientHeight - bar);
    const int buttonWidth = std::max(75, ok->sizeHint().width());
    ok->setGeometry(clientWidth - 8 - buttonWidth, clientHeight - bar + 8, buttonWidth,
                    buttonHeight);
    cancel->setGeometry(clientWidth - 16 - 2 * buttonWidth, clientHeight - bar + 8, buttonWidth,
                        buttonHeight);
    setFixedSize(clientWidth, clientHeight);

    hintLabel = new QLabel(this);
    hintLabel->setFrameShape(QFrame::Box);
    hintLabel->setAutoFillBackground(true);
    QPalette p = hintLabel->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    p.setColor(QPalette::WindowText, Qt::black);
    hintLabel->setPalette(p);
    hintLabel->hide();
    hintTimer = new QTimer(this);
    hintTimer->setSingleShot(true);
    hintTimer->setInterval(2000);
    connect(hintTimer, &QTimer::timeout, this, [this] { endHint(); });

    if (!widgets.empty())
        widgets.front().control->setFocus();
}

QString InputDialog::hint() const { return hintLabel->isVisible() ? hintLabel->text() : QString(); }

int InputDialog::rowOf(QObject *control) const
{
    for (size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].control == control)
            return static_cast<int>(i);
    return -1;
}

void InputDialog::markLabel(int row, bool marked)
{
    QLabel *l = widgets.at(row).label;
    QFont f = l->font();
    f.setBold(marked);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, marked ? Qt::red : Qt::black);
    l->setPalette(p);
}

bool InputDialog::eventFilter(QObject *watched, QEvent *event)
{
    const int row = rowOf(watched);
    if (row >= 0 && event->type() == QEvent::FocusIn) {
        markLabel(row, true);
    } else if (row >= 0 && event->type() == QEvent::FocusOut && !finished) {
        markLabel(row, false);
        if (form.rows()[row].control == Control::Number && hintRow < 0) {
            takeValues();
            const std::string h = form.clampOnLeave(row);
            if (!h.empty()) {
                showValues();
                showHint(row, h);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void InputDialog::showHint(int row, const std::string &text)
{
    QWidget *c = widgets.at(row).control;
    hintRow = row;
    hintLabel->setText(cpText(text));
    hintLabel->adjustSize();
    const QPoint at = c->mapTo(this, QPoint(5, c->height()));
    hintLabel->move(at);
    hintLabel->raise();
    hintLabel->show();
    QApplication::beep();
    hintTimer->start();
}

// The hint's time is over: the control gets the focus back, its label marked.
void InputDialog::endHint()
{
    hintLabel->hide();
    const int row = hintRow;
    hintRow = -1;
    if (row >= 0 && row < static_cast<int>(widgets.size())) {
        widgets[row].control->setFocus();
        markLabel(row, true);
    }
}

void InputDialog::takeValues()
{
    for (size_t i = 0; i < widgets.size(); ++i) {
        Row &r = form.rows()[i];
        QWidget *c = widgets[i].control;
        if (auto *e = qobject_cast<QLineEdit *>(c))
            r.text = base::toCp1252(e->text());
        else if (auto *b = qobject_cast<QComboBox *>(c))
            r.text = base::toCp1252(b->currentText());
        else if (auto *x = qobject_cast<QCheckBox *>(c))
            r.checked = x->isChecked();
    }
}

void InputDialog::showValues()
{
    for (size_t i = 0; i < widgets.size(); ++i) {
        const Row &r = form.rows()[i];
        QWidget *c = widgets[i].control;
        if (auto *e = qobject_cast<QLineEdit *>(c)) {
            if (e->text() != cpText(r.text))
                e->setText(cpText(r.text));
        } else if (auto *x = qobject_cast<QCheckBox *>(c)) {
            if (x->isChecked() != r.checked) {
                const QSignalBlocker block(x);
                x->setChecked(r.checked);
            }
        }
    }
}

void InputDialog::confirm()
{
    if (finished)
        return;
    takeValues();
    const Finding f = form.validate();
    if (f.problem != Problem::None) {
        widgets.at(f.row).control->setFocus();
        markLabel(f.row, true);
        if (f.problem == Problem::AboveMaximum)
            showHint(f.row, form.limitHint(f.row, false));
        return;
    }
    std::string failed;
    if (!form.write(task, failed)) {
        finish(21, failed);
        return;
    }
    finish(0, "");
}

void InputDialog::finish(int code, const std::string &text)
{
    if (finished)
        return;
    finished = true;
    setOutcome(code, text);
    hintTimer->stop();
    close();
}

void InputDialog::reject()
{
    // Escape is the Cancel button while it is offered, else the window's close.
    if (cancel->isVisible())
        finish(48, kDataInput);
    else
        finish(4, kDataInput);
}

void InputDialog::closeEvent(QCloseEvent *event)
{
    finished = true;
    session().closed = true;
    event->accept();
}

void showInputDialog(const std::string &caption, const std::string &fieldList, KordelTask &task)
{
    Session &s = session();
    if (s.dialog)
        s.dialog->close();
    s.busy = true;
    s.closed = false;
    setOutcome(4, kDataInput);
    const std::optional<std::string> path = procedureFile(configDirectory(), fieldList);
    if (!path) {
        setOutcome(31, refusedFileName(fieldList));
        s.closed = true;
        return;
    }
    // A regular file only: a FIFO would hold the task until a writer came.
    std::optional<std::ifstream> in = records::openTextFile(*path);
    if (!in) {
        setOutcome(9, fieldList);
        s.closed = true;
        return;
    }
    std::stringstream content;
    content << in->rdbuf();
    Form form;
    std::string missing;
    const FieldList list = parseFieldList(content.str());
    if (!form.build(task, list, missing)) {
        setOutcome(21, missing);
        s.closed = true;
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        writeLog("KORDEL", "Data input without a window: " + fieldList);
        s.closed = true;
        return;
    }
    s.dialog = new InputDialog(caption, std::move(form), task, list.definitionLines);
    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        s.dialog->move(screen->availableGeometry().center() - s.dialog->rect().center());
    s.dialog->show();
}

int getInputResult(std::string &text)
{
    Session &s = session();
    if (s.busy && !s.closed)
        return -1;
    s.busy = false;
    text = s.text;
    return s.result;
}

void closeInputDialog()
{
    Session &s = session();
    if (s.dialog)
        s.dialog->close();
    s.closed = true;
}

bool inputBusy() { return session().busy; }

InputDialog *openInputDialog()
{
    Session &s = session();
    return s.closed ? nullptr : s.dialog.data();
}

} // namespace kordel::datainput
