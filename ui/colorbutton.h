#pragma once
// ColorSpeedButton: a flat-faced speed button without glyph (the system's
// TColorSpeedButton) whose face is filled with a background colour, used as
// a coloured indicator and toggle (the main window's loop and window-select
// buttons, the hardware setup's check buttons: 30 x 17, green at rest).
//
// - The face is the button face colour with bgColor() filling the rectangle
//   from (2, 2) to (width - 4, height - 4) (right and bottom excluded), under
//   a raised or pressed 3-D frame; a flat button shows its frame only while
//   the mouse is over it or while it is down in a group.
// - Buttons of the same groupIndex() > 0 on one parent are exclusive: one
//   going down releases the others. A button that is down stays down when
//   clicked unless allowAllUp() (which the group shares). A button of group
//   0 is never down.
// - A click (press and release inside) emits clicked() and, when
//   modalResult() is not 0 and the button sits in a dialog, ends the dialog
//   with that result. A disabled button ignores the mouse and shows its
//   caption embossed. A double click on a down button emits doubleClicked().
// - An optional drop-down menu pops up below (or right of) the button when
//   it is pressed.
#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace ui {

class ColorSpeedButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool allowAllUp READ allowAllUp WRITE setAllowAllUp)
    Q_PROPERTY(int groupIndex READ groupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool down READ isDown WRITE setDown)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor bgColor READ bgColor WRITE setBgColor)
    Q_PROPERTY(bool flat READ isFlat WRITE setFlat)
    Q_PROPERTY(int modalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(ButtonStyle buttonStyle READ buttonStyle WRITE setButtonStyle)
    Q_PROPERTY(bool transparent READ isTransparent WRITE setTransparent)
    Q_PROPERTY(MenuPosition menuPosition READ menuPosition WRITE setMenuPosition)
public:
    // bsAutoDetect, bsWin31, bsNew (auto-detect draws the new style).
    enum class ButtonStyle { AutoDetect, Win31, New };
    Q_ENUM(ButtonStyle)
    // dmpBottom, dmpRight.
    enum class MenuPosition { Bottom, Right };
    Q_ENUM(MenuPosition)
    // The draw state.
    enum class State { Up, Disabled, Down, Exclusive };

    explicit ColorSpeedButton(QWidget *parent = nullptr);
    ~ColorSpeedButton() override;

    bool allowAllUp() const { return allUp; }
    void setAllowAllUp(bool on);
    int groupIndex() const { return group; }
    void setGroupIndex(int g);
    bool isDown() const { return down; }
    void setDown(bool on);
    QString caption() const { return text; }
    void setCaption(const QString &c);
    QColor bgColor() const { return background; }
    void setBgColor(const QColor &c);
    bool isFlat() const { return flat; }
    void setFlat(bool on);
    int modalResult() const { return result; }
    void setModalResult(int r) { result = r; }
    ButtonStyle buttonStyle() const { return style; }
    void setButtonStyle(ButtonStyle s);
    bool isTransparent() const { return transparent; }
    void setTransparent(bool on);
    MenuPosition menuPosition() const { return menuPos; }
    void setMenuPosition(MenuPosition p) { menuPos = p; }
    QMenu *dropDownMenu() const { return menu; }
    void setDropDownMenu(QMenu *m) { menu = m; }

    State state() const { return drawState; }
    bool isMouseInside() const { return inside; }
    // Where the drop-down menu opens, in client coordinates.
    QPoint menuPoint() const;

    // A click as by the mouse: the dialog's result, then clicked().
    void click();

signals:
    void clicked();
    void doubleClicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void notifyGroup();
    void releasedByGroup(bool allowAllUpOfGroup);
    void updateShortcut();

    bool allUp = false;
    int group = 0;
    bool down = false;
    QString text;
    QColor background;
    bool flat = false;
    int result = 0;
    ButtonStyle style = ButtonStyle::AutoDetect;
    bool transparent = false;
    MenuPosition menuPos = MenuPosition::Bottom;
    QPointer<QMenu> menu;
    State drawState = State::Up;
    bool inside = false;
    bool dragging = false;
    int shortcutId = 0;
};

} // namespace ui
