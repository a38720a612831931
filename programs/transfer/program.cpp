#include "programs/transfer/program.h"

#include "programs/transfer/ardimexform.h"
#include "programs/transfer/corelink.h"
#include "ui/termination.h"

#include <QtWidgets/QApplication>

namespace transfer {

int run(int argc, char **argv)
{
    QApplication application(argc, argv);
    ui::endOnTerminationSignals();
    QApplication::setApplicationName("Trovenik transfer");
    CoreLink core;
    int result = 1;
    {
        ArdimexForm form(core);
        if (form.create() && form.prepare()) {
            form.show();
            result = application.exec();
        }
    }
    core.release();
    return result;
}

} // namespace transfer
