#pragma once
// The driver register test form: the twelve registers of one driver command
// block filled by hand, one call of the core's SWI, the registers read back.
// For service work only: the main window opens it for user level 10, every
// value is range-checked before the call, and each call is logged with its
// registers before and after.
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace shell {

// The register block as the driver's command entry takes it.
struct SwiRegisterBlock {
    int64_t bp = 0, di = 0, si = 0, asr = 0, es = 0, dx = 0, cx = 0, bx = 0, ax = 0, ip = 0, cs = 0;
    uint8_t flags = 65;
};

// The registers of the form in their edit order.
enum SwiRegister { DX, CX, BX, AH, AL, IP, CS, BP, DI, SI, ASR, ES, FLAGS, kSwiRegisters };
const char *swiRegisterName(int r);

// Reads the edits' texts into a block: an empty text is 0 (FLAGS 65); a
// text that is no whole number, or lies outside the register's range (AH,
// AL and FLAGS 0..255, the others 64-bit), names the register in error.
struct SwiParse {
    SwiRegisterBlock block;
    int badRegister = -1; // -1: all values in range
};
SwiParse parseSwiRegisters(const std::array<QString, kSwiRegisters> &texts);

// The form's registers are numbers with no memory behind them, so a call
// that would make the driver use a register as an address is refused: any
// ES (the driver's Data: the room of a caller's buffer, or the sign that BX,
// CX or Buffer hold addresses) other than 0, and function 60 sub 0 (AL 60,
// AH 0: BX is the address of a text). Answers the register to blame, or -1.
int swiAddressRegister(const SwiRegisterBlock &block);

class TSwi32Form : public QWidget {
public:
    explicit TSwi32Form(QWidget *parent = nullptr);

    QLineEdit *edit(int r) const { return edits[r]; }
    // The SWI button: check, log, call, write the registers back. False when
    // a value was refused (the operator is told).
    bool swiPushClick();
    // Log lines (the main window's daily log); a message to the operator.
    std::function<void(const std::string &)> log;
    std::function<void(const std::string &)> error;

private:
    std::array<QLineEdit *, kSwiRegisters> edits{};
    QPushButton *push = nullptr;
};

} // namespace shell
