#pragma once
// Answers every message box that a dialog under test shows, keeping their
// texts.
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "testsupport/modals.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace shelltest {

struct BoxTexts {
    std::vector<std::string> texts;
    // When set (and $QUMA_SHOTS is), each box is kept as a picture
    // "<picture><n>.png" before it is answered.
    std::string picture;
    QTimer timer;
    // Any other modal window that nothing answers fails the test and closes.
    quma::test::ModalBound bound;
    BoxTexts()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                if (const char *dir = std::getenv("QUMA_SHOTS"); dir && !picture.empty())
                    box->grab().save(QString(dir) + "/" + QString::fromStdString(picture) +
                                     QString::number(texts.size()) + ".png");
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

// Answers every message box with one button (its result, as the system's box
// names its buttons "Button<result>"), keeping the texts asked.
struct BoxButton {
    std::vector<std::string> asked;
    QTimer timer;
    quma::test::ModalBound bound;
    explicit BoxButton(int result)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, result] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            asked.push_back(box->text().toStdString());
            if (auto *b = box->findChild<QAbstractButton *>(QString("Button%1").arg(result)))
                b->click();
        });
        timer.start();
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
