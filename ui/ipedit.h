#pragma once
// IpEdit: a panel with four one-octet fields separated by dots for entering
// an IPv4 address (the system's TRIPEdit; the networked-instrument server
// dialog's address).
//
// - ipString() joins the four fields with "."; setIpString("192.168.0.10")
//   fills them. An address that does not read as four octets 0..255 fills
//   the fields with 255.255.255.255.
// - ipAddress() is the address as a number with the first octet in the
//   highest byte (192.168.0.10 -> 0xC0A8000A); setIpAddress() takes the same
//   order, so the two round-trip.
// - octet(n) (ip1Sec .. ip4Sec) reads field n of 1..4 as a number (-1 when
//   empty); setOctet() stores at most 255.
// - Fields take digits only; "." jumps to the next field when the current
//   one holds a valid octet. With uiReady() on, a field that reaches three
//   characters moves on to the next field when it holds a valid octet (the
//   last wraps to the first) and selects itself when not; a "." typed next
//   in the field it moved to is the separator of the octet just completed
//   and moves no further. A field entered by "." or by the advance has its
//   text selected, so that what is typed replaces it. A field left with
//   a number above 255 becomes 255; an empty field stays empty, and
//   isComplete() says whether all four fields hold valid octets.
// - Pasting into a field takes at most three characters of text from the
//   clipboard and pastes them only when they form a number 0..255.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <array>

namespace ui {

class IpEdit;

// One octet field of the IP edit.
class IpOctetEdit : public QLineEdit {
    Q_OBJECT
public:
    IpOctetEdit(IpEdit *owner, int index);
    // Inserts the clipboard's text under the octet rule (see IpEdit).
    void guardedPaste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    friend class IpEdit;
    // Focus given by the panel's own advance: the text selected, and (after
    // a full octet) the next "." taken as that octet's separator.
    void enter(bool afterFullOctet);
    IpEdit *owner; // null while the panel is being destroyed
    int index;     // 0..3
    bool separatorDue = false;
};

class IpEdit : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString ipString READ ipString WRITE setIpString)
    Q_PROPERTY(quint32 ipAddress READ ipAddress WRITE setIpAddress)
    Q_PROPERTY(bool uiReady READ uiReady WRITE setUiReady)
public:
    explicit IpEdit(QWidget *parent = nullptr);
    ~IpEdit() override;

    QString ipString() const;
    void setIpString(const QString &text);
    quint32 ipAddress() const;
    void setIpAddress(quint32 address);
    int octet(int n) const;
    void setOctet(int n, int value);
    bool uiReady() const { return ready; }
    void setUiReady(bool on) { ready = on; }
    bool isComplete() const;

    // Field n of 1..4.
    IpOctetEdit *field(int n) const;

    // A text is a valid octet when it is not empty and its number is 0..255.
    static bool isValidOctet(const QString &text);

private:
    friend class IpOctetEdit;
    void fieldChanged(int index);
    void fieldLeft(int index);

    std::array<IpOctetEdit *, 4> fields{};
    std::array<QLabel *, 3> dots{};
    bool ready = false;
};

} // namespace ui
