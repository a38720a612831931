#pragma once
// SpectrumInput: what a spectrum window does on its keys and on the window
// messages addressed to it, each from one table of rows. A key row holds
// what the key does when it goes down and when it comes up (the "held"
// flags of the range and cursor keys); a message row what the message does
// with its LParam. Every row changes the window's display state or the
// core's records; the next refresh pass shows the result.
#include <cstdint>
#include <span>

class QKeyEvent;

namespace display {

class TSpectrumForm;

class SpectrumInput {
public:
    explicit SpectrumInput(TSpectrumForm &form) : form(form) {}

    // A key went down or came up; false: the window has no row for it (the
    // widget's own handling follows).
    bool keyDown(const QKeyEvent &e);
    bool keyUp(const QKeyEvent &e);

    // A private message (or the registered "WINQUMA32"); false when it is
    // not for this window or has no effect on it.
    bool message(uint32_t msg, int64_t wParam, int64_t lParam);

    // What a key down asks for afterwards.
    enum class After : uint8_t { Refresh, Nothing };
    struct KeyRow {
        int key;
        After (*down)(TSpectrumForm &, const QKeyEvent &); // null: no row for the key going down
        void (*up)(TSpectrumForm &);                       // null: no row for it coming up
    };
    struct MessageRow {
        uint32_t msg;
        void (*act)(TSpectrumForm &, int64_t lParam);
    };

private:
    static std::span<const KeyRow> keys();
    // Acted on whatever the WParam, also while the window closes.
    static std::span<const MessageRow> anyWindow();
    // Acted on when the WParam is the window number or -1, unless the window closes.
    static std::span<const MessageRow> addressed();

    TSpectrumForm &form;
};

} // namespace display
