#pragma once
// Answers the modal windows that come up while it lives: a message box with
// `answerBox` (the box is rejected when none is set), any other modal window
// with the handler given for its object name (once). Keeps the boxes' texts
// as "title|text".
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <map>
#include <vector>

namespace quma::test {

struct ModalAnswerer {
    std::function<void(QMessageBox *)> answerBox;
    std::vector<QString> texts;
    std::map<QString, std::function<void(QWidget *)>> handlers;
    QTimer timer;

    explicit ModalAnswerer(int intervalMs)
    {
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                texts.push_back(box->windowTitle() + "|" + box->text());
                if (answerBox)
                    answerBox(box);
                else
                    box->reject();
                return;
            }
            const auto h = handlers.find(modal->objectName());
            if (h != handlers.end()) {
                const auto run = h->second;
                handlers.erase(h);
                run(modal);
            }
        });
        timer.start();
    }
    bool seen(const QString &part) const
    {
        for (const QString &t : texts)
            if (t.contains(part))
                return true;
        return false;
    }
};

} // namespace quma::test
