// The baseline of the start-up benchmark: a bare QApplication that shows an
// empty main window, reports it like the main program does and ends.
#include "platform/trace.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 700);
    window.show();
    window.repaint();
    platform::SendDebugMessage("Enter Create Form");
    platform::SendDebugMessage("Leaving Show Form");
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
