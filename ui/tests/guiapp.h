#pragma once
// Shared by the widget tests: one offscreen QApplication per test process,
// pixel reading of a rendered widget and, when QUMA_CONTROLS_SHOTS names a
// folder, a PNG of each rendered widget for a person to look at.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "testsupport/modals.h"

namespace ui::test {

inline QApplication *app()
{
    if (!qApp) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "controls_test";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // A modal window that nothing in a test answers fails that test and
        // is closed, instead of holding it until ctest's limit.
        new quma::test::ModalBound;
    }
    return static_cast<QApplication *>(QCoreApplication::instance());
}

// Base of the widget fixtures: the application exists before any member
// widget of a fixture is made.
class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() { app(); }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The widget as it paints now, one device pixel per logical pixel.
inline QImage render(QWidget &w, const char *shotName = nullptr)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    if (shotName) {
        const QByteArray dir = qgetenv("QUMA_CONTROLS_SHOTS");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(shotName) +
                       QLatin1String(".png"));
        }
    }
    return image;
}

inline QColor pixel(const QImage &image, int x, int y) { return QColor(image.pixel(x, y)); }

// Lets deferred deletions and posted events run.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace ui::test
