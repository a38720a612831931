#pragma once
// The editor's text control: a plain text editor in a fixed-pitch font with
// a gutter of line numbers, a right-edge line after the last column a record
// holds, tabs typed as blanks (tab width 4) and automatic indent.
#include <QtWidgets/QPlainTextEdit>

#include <functional>

class QCompleter;

namespace editor {

class CodeEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEdit(QWidget *parent = nullptr);

    // The caret's 1-based line and column.
    int caretLine() const;
    int caretColumn() const;
    int gutterWidth() const;

    // Sees every key pressed in the text first (also those an open
    // completion popup passes on); true when it took the key.
    std::function<bool(QKeyEvent *)> beforeKey;
    // While one of these popups shows, Return, Enter, Tab and Escape are
    // left to it.
    QList<QCompleter *> completers;

signals:
    // A key was released (End, Home, Left and Right re-evaluate the completion).
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class Gutter;
    void paintGutter(QPaintEvent *event);
    QWidget *gutter;
};

} // namespace editor
