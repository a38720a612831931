#pragma once
// Answers every message box that a dialog under test shows, keeping their
// texts.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <string>
#include <vector>

namespace shelltest {

struct BoxTexts {
    std::vector<std::string> texts;
    QTimer timer;
    BoxTexts()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                box->done(0);
            }
        });
        timer.start();
    }
    bool has(const std::string &t) const
    {
        for (const std::string &s : texts)
            if (s.find(t) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace shelltest

#include <QtWidgets/QWidget>
#include <cstdlib>

namespace shelltest {

// A picture of a window for the eye: into $QUMA_SHOTS when set.
inline void shot(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        w.grab().save(QString(dir) + "/" + name + ".png");
}

} // namespace shelltest
