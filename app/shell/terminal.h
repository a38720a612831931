#pragma once
// The serial terminal of the main program: a plain character terminal to the
// handheld instrument on the actual port. What the instrument sends is shown,
// what the operator types is sent byte by byte through the core, and text
// files can be sent line by line, saved and printed.
#include <QtWidgets/QWidget>

#include <functional>
#include <string>

class QGroupBox;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace shell {

class TTermForm : public QWidget {
public:
    // installationSection: where the window keeps its place and size;
    // closed() runs when the window is closed (it then deletes itself).
    TTermForm(const std::string &installationSection, QWidget *parent = nullptr);
    ~TTermForm() override;

    int port() const { return terminalPort; }
    QString frameCaption() const;
    QString text() const;
    // Receives what the instrument has sent (the 50 ms timer calls it).
    void timer1Timer();
    void termClearClick();
    // Sends each line of a text file followed by CR, one line per second
    // (waitMs is replaceable for tests).
    void sendFile(const QString &file);
    bool saveLines(const QString &file) const;
    std::function<void(int ms)> waitMs;
    std::function<void()> closed;

    // Removes every '&' of a caption.
    static QString filterAmpersand(QString text);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void formShow();
    void sendText(const QString &text);
    void received(int byte);
    void layoutFrame();
    std::string section;
    int terminalPort = 1;
    bool shown = false;
    QGroupBox *group = nullptr;
    QPlainTextEdit *memo = nullptr;
    QTimer *timer = nullptr;
};

} // namespace shell
