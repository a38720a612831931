#include "programs/editor/program.h"

#include "programs/editor/batchedit.h"
#include "ui/termination.h"

#include <QtWidgets/QApplication>

namespace editor {

int run(int argc, char **argv)
{
    QApplication application(argc, argv);
    ui::endOnTerminationSignals();
    QApplication::setApplicationName(QStringLiteral("winQUMAEdit"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    const QStringList arguments = QApplication::arguments();
    BatchEdit window;
    window.prepare(arguments.size() > 1 ? arguments[1] : QString());
    window.show();
    return application.exec();
}

} // namespace editor
