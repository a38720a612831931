#include "outside/pelkaro/request.h"

#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>

#include <cstdio>

namespace pelkaro {

int64_t request(int port, int64_t command, int64_t a, int64_t b)
{
    int64_t answer = 0;
    Pelkaro_SetExtendedParameter(port, port, command, a, b, 0, &answer);
    return answer;
}

QString refusal(int port)
{
    const char letter = GetCardType(port, 0);
    if (cards::has(letter, cards::PelkaroParameters))
        return {};
    const char *model = cards::name(letter, cards::Hint, GetCardFlavor(port, 0));
    return QString("Port %1 has no Pelkaro instrument (%2): nothing was sent.")
        .arg(port)
        .arg(model && *model ? QString::fromLatin1(model) : QString("no instrument"));
}

void tellRefusal(const QString &text)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QMessageBox box(QMessageBox::Warning, "Pelkaro", text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    } else {
        std::fprintf(stderr, "PELKAROBOX32: %s\n", text.toUtf8().constData());
    }
}

std::optional<int64_t> number(const QLineEdit *edit)
{
    bool ok = false;
    const qlonglong v = edit->text().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

QLineEdit *numberEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,18}"), e));
    e->setMaxLength(19);
    return e;
}

QSpinBox *portBox(QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(1, limits::kPorts);
    const int actual = GetActualPort();
    box->setValue(limits::isPort(actual) ? actual : 1);
    return box;
}

} // namespace pelkaro
