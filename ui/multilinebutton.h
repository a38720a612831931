#pragma once
// MultiLineButton: a push button with glyph (the system's TMultiLineBitBtn)
// whose caption may hold several lines, written with "|" between them, plus
// four separately kept caption lines, a hot-track glyph and font shown while
// the mouse is over it, a hint colour applied to the application's tool tips
// while the mouse is over it, and an optional drop-down menu shown below it
// after a click.
//
// - caption() gives the lines joined with "|"; setCaption("a|b|c") shows
//   three centred lines.
// - caption1() .. caption4() answer the object name while empty; storing an
//   empty line stores the object name. They do not change caption().
// - Whatever the mouse-over changed (tool-tip colour, glyph, font) is put
//   back when the mouse leaves, and also when the button is destroyed while
//   the mouse is over it.
// The configuration map's port, spectrum and window panels derive from it.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace ui {

class MultiLineButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool hotTrack READ hotTrack WRITE setHotTrack)
    Q_PROPERTY(QFont hotTrackFont READ hotTrackFont WRITE setHotTrackFont)
    Q_PROPERTY(QIcon hotGlyph READ hotGlyph WRITE setHotGlyph)
    Q_PROPERTY(QColor hintColor READ hintColor WRITE setHintColor)
public:
    explicit MultiLineButton(QWidget *parent = nullptr);
    ~MultiLineButton() override;

    QString caption() const;
    void setCaption(const QString &value);
    // Line n of 1..4; other numbers read empty and are not stored.
    QString captionLine(int n) const;
    void setCaptionLine(int n, const QString &value);
    QString caption1() const { return captionLine(1); }
    QString caption2() const { return captionLine(2); }
    QString caption3() const { return captionLine(3); }
    QString caption4() const { return captionLine(4); }
    void setCaption1(const QString &v) { setCaptionLine(1, v); }
    void setCaption2(const QString &v) { setCaptionLine(2, v); }
    void setCaption3(const QString &v) { setCaptionLine(3, v); }
    void setCaption4(const QString &v) { setCaptionLine(4, v); }

    bool hotTrack() const { return hot; }
    void setHotTrack(bool on) { hot = on; }
    QFont hotTrackFont() const { return hotFont; }
    void setHotTrackFont(const QFont &f) { hotFont = f; }
    QIcon hotGlyph() const { return hotIcon; }
    void setHotGlyph(const QIcon &icon) { hotIcon = icon; }
    QColor hintColor() const { return hint; }
    void setHintColor(const QColor &c) { hint = c; }
    QMenu *dropDownMenu() const { return menu; }
    void setDropDownMenu(QMenu *m) { menu = m; }

    bool isMouseOver() const { return over; }

signals:
    void mouseEntered();
    void mouseLeft();
    void parentColorChanged();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void mouseEnter();
    void mouseLeave();
    void restoreHot();
    void onClicked();

    QString lines[4];
    bool hot = false;
    QFont hotFont;
    QIcon hotIcon;
    QColor hint;
    QPointer<QMenu> menu;
    bool over = false;
    QColor savedHint;
    QIcon savedIcon;
    bool iconSaved = false;
    QFont savedFont;
    bool fontSaved = false;
};

} // namespace ui
