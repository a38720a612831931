// The setup dialog of the Pelkaro instrument: its mode, its calibration
// status, single mask bits and the values of its parameter blocks, each read
// from and written to the instrument of a port by one request.
#include "outside/pelkaro/request.h"

#include "base/export.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <array>

namespace pelkaro {
namespace {

// A parameter block: read with (get, index), written with (set, index, value);
// set 0: read only.
struct Block {
    const char *name;
    int64_t getCommand;
    int64_t setCommand;
};

constexpr std::array<Block, 5> kBlocks{{
    {"MDRO", 247, 246},
    {"CALID", 503, 502},
    {"CALIF", 759, 758},
    {"EPROM", 1271, 1270},
    {"RUNTIME", 1015, 0},
}};

constexpr int64_t kSetMode = 207; // the mode is the sub-function: 207 + 256 x mode
constexpr int64_t kGetCalibration = 3051;
constexpr int64_t kSetCalibration = 3050;
constexpr int64_t kGetMaskBit = 204;
constexpr int64_t kSetMaskBit = 460;
constexpr int64_t kClearMaskBit = 716;

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLabel *answerLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel("-", parent);
    l->setObjectName(name);
    l->setMinimumWidth(110);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

class SetupDialog : public QDialog {
public:
    SetupDialog()
    {
        setWindowTitle("Pelkaro setup");
        auto *layout = new QVBoxLayout(this);

        auto *top = new QFormLayout;
        port = portBox(this);
        port->setObjectName("port");
        top->addRow("&Port:", port);
        layout->addLayout(top);

        // Mode.
        auto *modeGroup = new QGroupBox("Mode", this);
        auto *modeRow = new QHBoxLayout(modeGroup);
        mode = new QSpinBox(modeGroup);
        mode->setObjectName("mode");
        mode->setRange(0, 255);
        auto *modeLabel = new QLabel("M&ode:", modeGroup);
        modeLabel->setBuddy(mode);
        auto *setMode = button("&Set mode", "setMode", modeGroup);
        modeRow->addWidget(modeLabel);
        modeRow->addWidget(mode);
        modeRow->addWidget(setMode);
        modeRow->addStretch();
        layout->addWidget(modeGroup);

        // Calibration status.
        auto *calGroup = new QGroupBox("Calibration status", this);
        auto *calRow = new QHBoxLayout(calGroup);
        calibration = answerLabel("calibration", calGroup);
        calibrationEdit = numberEdit(calGroup);
        calibrationEdit->setObjectName("calibrationEdit");
        auto *calLabel = new QLabel("S&tatus:", calGroup);
        calLabel->setBuddy(calibrationEdit);
        auto *calRead = button("Read", "calibrationRead", calGroup);
        auto *calWrite = button("Write", "calibrationWrite", calGroup);
        calRow->addWidget(calibration);
        calRow->addWidget(calLabel);
        calRow->addWidget(calibrationEdit);
        calRow->addWidget(calRead);
        calRow->addWidget(calWrite);
        layout->addWidget(calGroup);

        // Mask bits.
        auto *maskGroup = new QGroupBox("Mask bit", this);
        auto *maskRow = new QHBoxLayout(maskGroup);
        bit = new QSpinBox(maskGroup);
        bit->setObjectName("bit");
        bit->setRange(0, 255);
        auto *bitLabel = new QLabel("&Bit:", maskGroup);
        bitLabel->setBuddy(bit);
        maskState = answerLabel("maskState", maskGroup);
        auto *bitRead = button("Read", "bitRead", maskGroup);
        auto *bitSet = button("Set", "bitSet", maskGroup);
        auto *bitClear = button("Clear", "bitClear", maskGroup);
        maskRow->addWidget(bitLabel);
        maskRow->addWidget(bit);
        maskRow->addWidget(maskState);
        maskRow->addWidget(bitRead);
        maskRow->addWidget(bitSet);
        maskRow->addWidget(bitClear);
        layout->addWidget(maskGroup);

        // Parameter blocks.
        auto *blockGroup = new QGroupBox("Parameter block", this);
        auto *blockForm = new QFormLayout(blockGroup);
        block = new QComboBox(blockGroup);
        block->setObjectName("block");
        for (const Block &b : kBlocks)
            block->addItem(b.name);
        index = new QSpinBox(blockGroup);
        index->setObjectName("index");
        index->setRange(0, 255);
        blockValue = answerLabel("blockValue", blockGroup);
        blockEdit = numberEdit(blockGroup);
        blockEdit->setObjectName("blockEdit");
        auto *blockButtons = new QHBoxLayout;
        auto *blockRead = button("Read", "blockRead", blockGroup);
        blockWrite = button("Write", "blockWrite", blockGroup);
        blockButtons->addWidget(blockRead);
        blockButtons->addWidget(blockWrite);
        blockButtons->addStretch();
        blockForm->addRow("B&lock:", block);
        blockForm->addRow("&Index:", index);
        blockForm->addRow("Instrument:", blockValue);
        blockForm->addRow("&New value:", blockEdit);
        blockForm->addRow(blockButtons);
        layout->addWidget(blockGroup);

        status = new QLabel(this);
        status->setObjectName("status");
        layout->addWidget(status);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        // Enter belongs to the edits (it writes their value), never to Close.
        buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);

        connect(setMode, &QPushButton::clicked, this, [this] {
            if (refused())
                return;
            request(port->value(), kSetMode + 256 * mode->value(), 0, 0);
            say(QString("mode %1 set.").arg(mode->value()));
        });
        connect(calRead, &QPushButton::clicked, this, [this] { readCalibration(); });
        connect(calWrite, &QPushButton::clicked, this, [this] {
            if (refused())
                return;
            if (const auto v = valueOf(calibrationEdit)) {
                request(port->value(), kSetCalibration, *v, 0);
                readCalibration();
                say(QString("calibration status %1 written.").arg(*v));
            }
        });
        connect(bitRead, &QPushButton::clicked, this, [this] { readBit(); });
        connect(bitSet, &QPushButton::clicked, this, [this] {
            if (refused())
                return;
            request(port->value(), kSetMaskBit, bit->value(), 0);
            readBit();
        });
        connect(bitClear, &QPushButton::clicked, this, [this] {
            if (refused())
                return;
            request(port->value(), kClearMaskBit, bit->value(), 0);
            readBit();
        });
        connect(blockRead, &QPushButton::clicked, this, [this] { readBlock(); });
        connect(blockWrite, &QPushButton::clicked, this, [this] { writeBlock(); });
        connect(block, &QComboBox::currentIndexChanged, this, [this] { blockChanged(); });
        // Enter in the block's value edit writes it.
        connect(blockEdit, &QLineEdit::returnPressed, this, [this] { writeBlock(); });
        connect(calibrationEdit, &QLineEdit::returnPressed, calWrite, &QPushButton::click);
        blockChanged();
    }

private:
    void say(const QString &text)
    {
        status->setText(QString("Port %1: ").arg(port->value()) + text);
    }

    std::optional<int64_t> valueOf(QLineEdit *edit)
    {
        const auto v = number(edit);
        if (!v) {
            say("type a number first.");
            edit->setFocus();
        }
        return v;
    }

    // A port without a Pelkaro is sent nothing: the dialog says what it has.
    bool refused()
    {
        const QString why = refusal(port->value());
        if (why.isEmpty())
            return false;
        status->setText(why);
        return true;
    }

    void readCalibration()
    {
        if (refused())
            return;
        calibration->setText(QString::number(request(port->value(), kGetCalibration, 0, 0)));
    }

    void readBit()
    {
        if (refused())
            return;
        maskState->setText(QString::number(request(port->value(), kGetMaskBit, bit->value(), 0)));
        say(QString("mask bit %1 read.").arg(bit->value()));
    }

    void blockChanged()
    {
        const Block &b = kBlocks[static_cast<size_t>(block->currentIndex())];
        blockWrite->setEnabled(b.setCommand != 0);
        blockEdit->setEnabled(b.setCommand != 0);
        blockValue->setText("-");
    }

    void readBlock()
    {
        if (refused())
            return;
        const Block &b = kBlocks[static_cast<size_t>(block->currentIndex())];
        blockValue->setText(
            QString::number(request(port->value(), b.getCommand, index->value(), 0)));
        say(QString("%1[%2] read.").arg(b.name).arg(index->value()));
    }

    void writeBlock()
    {
        if (refused())
            return;
        const Block &b = kBlocks[static_cast<size_t>(block->currentIndex())];
        if (b.setCommand == 0)
            return;
        const auto v = valueOf(blockEdit);
        if (!v)
            return;
        request(port->value(), b.setCommand, index->value(), *v);
        readBlock();
        blockEdit->clear();
        say(QString("%1[%2] = %3 written.").arg(b.name).arg(index->value()).arg(*v));
    }

    QSpinBox *port = nullptr, *mode = nullptr, *bit = nullptr, *index = nullptr;
    QLabel *calibration = nullptr, *maskState = nullptr, *blockValue = nullptr, *status = nullptr;
    QLineEdit *calibrationEdit = nullptr, *blockEdit = nullptr;
    QComboBox *block = nullptr;
    QPushButton *blockWrite = nullptr;
};

} // namespace
} // namespace pelkaro

QUMA_EXPORT void SHOWPELKAROSETUPFORM(void)
{
    try {
        pelkaro::showSingle<pelkaro::SetupDialog>("PelkaroSetupForm");
    } catch (...) {
    }
}
