// The library's entries: the dialog, and the load/save of one card's
// parameter file without a window.
#include "include/zemxbox32.h"

#include "base/export.h"
#include "cardsetup/cardio.h"
#include "cardsetup/mainform.h"
#include "cardsetup/session.h"
#include "cardsetup/table.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <exception>

namespace {

template <typename F>
void entry(F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        try {
            cardsetup::showException(e);
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace

QUMA_EXPORT void SHOWZEMXBOXFORM(void)
{
    entry([] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        cardsetup::TfrmMain form(QApplication::activeWindow());
        form.exec();
    });
}

QUMA_EXPORT void winQUMA_SaveLoadFile(const char *Path, int32_t Port, int32_t Mode)
{
    entry([&] {
        if (!Path || Port < 0 || Port >= cardsetup::kIndexCount)
            return;
        // The dialog's creation without the dialog: a fresh start reads
        // every card and the SETUP defaults.
        cardsetup::startSession();
        cardsetup::saveLoadFile(Path, Port, Mode != 0);
    });
}
