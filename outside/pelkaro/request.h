#pragma once
// What the two Pelkaro dialogs share: the request to the instrument and the
// pieces of their windows.
#include <QtCore/QString>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <optional>

class QLineEdit;
class QSpinBox;

namespace pelkaro {

// One request to the instrument of a port (port and spectrum number alike):
// command, two values; the instrument's answer.
int64_t request(int port, int64_t command, int64_t a, int64_t b);

// Why the instrument of a port cannot take the requests: the port has no
// Pelkaro (the text names what it has instead and that nothing was sent);
// empty when it has one.
QString refusal(int port);

// Tells the operator of a call made without the library's windows that it
// was refused: an error box where the calling program has its windows (a Qt
// application, called on its thread), else a line on the error output.
void tellRefusal(const QString &text);

// The number in an edit, nullopt when it holds none.
std::optional<int64_t> number(const QLineEdit *edit);
// An edit for a whole number (sign and up to 18 digits).
QLineEdit *numberEdit(QWidget *parent);
// The port box: 1..64, the actual port to begin with.
QSpinBox *portBox(QWidget *parent);

// Shows one window of a kind: the one that exists is brought to the front.
template <typename Dialog>
void showSingle(const char *objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName)) {
            w->show();
            w->raise();
            w->activateWindow();
            return;
        }
    auto *d = new Dialog();
    d->setObjectName(QLatin1String(objectName));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    d->raise();
    d->activateWindow();
}

} // namespace pelkaro
