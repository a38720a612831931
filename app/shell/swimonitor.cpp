#include "app/shell/swimonitor.h"

#include "include/Qumaint32.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdio>

namespace shell {

const char *swiRegisterName(int r)
{
    static const char *const names[kSwiRegisters] = {"DX", "CX", "BX", "AH",  "AL", "IP",   "CS",
                                                     "BP", "DI", "SI", "ASR", "ES", "FLAGS"};
    return r >= 0 && r < kSwiRegisters ? names[r] : "";
}

SwiParse parseSwiRegisters(const std::array<QString, kSwiRegisters> &texts)
{
    SwiParse out;
    std::array<int64_t, kSwiRegisters> v{};
    for (int r = 0; r < kSwiRegisters; ++r) {
        const QString t = texts[r].trimmed();
        if (t.isEmpty()) {
            v[r] = r == FLAGS ? 65 : 0;
            continue;
        }
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        const bool byteRegister = r == AH || r == AL || r == FLAGS;
        if (!ok || (byteRegister && (n < 0 || n > 255))) {
            out.badRegister = r;
            return out;
        }
        v[r] = n;
    }
    SwiRegisterBlock &b = out.block;
    b.dx = v[DX];
    b.cx = v[CX];
    b.bx = v[BX];
    b.ax = v[AH] * 256 + v[AL];
    b.ip = v[IP];
    b.cs = v[CS];
    b.bp = v[BP];
    b.di = v[DI];
    b.si = v[SI];
    b.asr = v[ASR];
    b.es = v[ES];
    b.flags = static_cast<uint8_t>(v[FLAGS]);
    return out;
}

int swiAddressRegister(const SwiRegisterBlock &block)
{
    if (block.es != 0)
        return ES;
    if (block.ax == 60) // function (AL) 60, sub-function (AH) 0
        return AL;
    return -1;
}

namespace {

std::string registersText(const SwiRegisterBlock &b)
{
    char line[400];
    std::snprintf(
        line, sizeof line,
        "AX=%lld BX=%lld CX=%lld DX=%lld BP=%lld DI=%lld SI=%lld ASR=%lld ES=%lld IP=%lld CS=%lld "
        "FLAGS=%d",
        static_cast<long long>(b.ax), static_cast<long long>(b.bx), static_cast<long long>(b.cx),
        static_cast<long long>(b.dx), static_cast<long long>(b.bp), static_cast<long long>(b.di),
        static_cast<long long>(b.si), static_cast<long long>(b.asr), static_cast<long long>(b.es),
        static_cast<long long>(b.ip), static_cast<long long>(b.cs), b.flags);
    return line;
}

} // namespace

TSwi32Form::TSwi32Form(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("Swi32Form");
    setWindowTitle("Swi32Form");
    setAttribute(Qt::WA_DeleteOnClose);
    auto *grid = new QGridLayout(this);
    // First row DX, CX, BX, AH, AL, IP, CS; second row BP, DI, SI, ASR, ES, FLAGS.
    for (int r = 0; r < kSwiRegisters; ++r) {
        const int row = r < BP ? 0 : 2;
        const int column = r < BP ? r : r - BP;
        auto *label = new QLabel(swiRegisterName(r), this);
        edits[r] = new QLineEdit(this);
        edits[r]->setObjectName(QString(swiRegisterName(r)) + "Edit");
        edits[r]->setMaximumWidth(110);
        label->setBuddy(edits[r]);
        grid->addWidget(label, row, column);
        grid->addWidget(edits[r], row + 1, column);
    }
    push = new QPushButton("SWI", this);
    push->setObjectName("SWIPush");
    push->setDefault(true);
    grid->addWidget(push, 3, 6);
    connect(push, &QPushButton::clicked, this, [this] { swiPushClick(); });
}

bool TSwi32Form::swiPushClick()
{
    std::array<QString, kSwiRegisters> texts;
    for (int r = 0; r < kSwiRegisters; ++r)
        texts[r] = edits[r]->text();
    const SwiParse parsed = parseSwiRegisters(texts);
    if (parsed.badRegister >= 0) {
        const std::string name = swiRegisterName(parsed.badRegister);
        if (log)
            log("SWI refused: " + name + " out of range");
        if (error)
            error(name + ": " + texts[parsed.badRegister].toStdString() + "?");
        edits[parsed.badRegister]->setFocus();
        edits[parsed.badRegister]->selectAll();
        return false;
    }
    SwiRegisterBlock b = parsed.block;
    if (const int r = swiAddressRegister(b); r >= 0) {
        const std::string name = swiRegisterName(r);
        if (log)
            log("SWI refused: " + name + " would make the driver read or write memory by address");
        if (error)
            error(name + ": " + texts[r].toStdString() + "?");
        edits[r]->setFocus();
        edits[r]->selectAll();
        return false;
    }
    if (log)
        log("SWI " + registersText(b));
    SWI(&b.bp, &b.di, &b.si, &b.asr, &b.es, &b.dx, &b.cx, &b.bx, &b.ax, &b.ip, &b.cs, &b.flags);
    if (log)
        log("SWI done " + registersText(b));
    const int64_t values[kSwiRegisters] = {b.dx, b.cx, b.bx, b.ax / 256, b.ax % 256, b.ip,   b.cs,
                                           b.bp, b.di, b.si, b.asr,      b.es,       b.flags};
    for (int r = 0; r < kSwiRegisters; ++r)
        edits[r]->setText(QString::number(values[r]));
    return true;
}

} // namespace shell
