// The parameter dialog of the Pelkaro instrument: the operating parameters of
// the instrument of a port, read from it and written to it one request each,
// the copy of the settings into the instrument's EPROM and the clearing of
// its spectra.
#include "outside/pelkaro/request.h"

#include "base/export.h"
#include "base/guard.h"
#include "base/savetarget.h"
#include "include/qumalimits.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <fstream>
#include <string>

namespace pelkaro {
namespace {

// A parameter: its read request (command, value A) and its write request
// (command, value A; the new value goes into A, or into B where A selects it).
struct Parameter {
    const char *name;
    int64_t getCommand;
    int64_t getA;
    int64_t setCommand;
    int64_t setSelector; // -1: the new value is A; else A = selector, B = new value
};

constexpr std::array<Parameter, 15> kParameters{{
    {"NL", 20, 14, 19, 14},
    {"QF", 20, 15, 19, 15},
    {"EN", 20, 16, 19, 16},
    {"DTN", 20, 17, 19, 17},
    {"PLS", 20, 18, 19, 18},
    {"ID peaking time", 202, 0, 201, -1},
    {"FI peaking time", 458, 0, 457, -1},
    {"ID coarse gain", 241, 0, 240, -1},
    {"FI coarse gain", 497, 0, 496, -1},
    {"ID high voltage", 243, 0, 242, -1},
    {"FI high voltage", 499, 0, 498, -1},
    {"NE high voltage", 755, 0, 754, -1},
    {"ID spectrum length", 245, 0, 244, -1},
    {"FI spectrum length", 501, 0, 500, -1},
    {"Active pixel", 487, 0, 231, -1},
}};

constexpr int64_t kWriteEprom = 2806;
constexpr int64_t kClearAllSpectra = 238;

class BoxDialog : public QDialog {
public:
    BoxDialog()
    {
        setWindowTitle("Pelkaro parameters");
        auto *layout = new QVBoxLayout(this);

        auto *top = new QHBoxLayout;
        auto *portLabel = new QLabel("&Port:", this);
        port = portBox(this);
        port->setObjectName("port");
        portLabel->setBuddy(port);
        top->addWidget(portLabel);
        top->addWidget(port);
        top->addStretch();
        layout->addLayout(top);

        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel("<b>Parameter</b>", this), 0, 0);
        grid->addWidget(new QLabel("<b>Instrument</b>", this), 0, 1);
        grid->addWidget(new QLabel("<b>New value</b>", this), 0, 2);
        for (size_t i = 0; i < kParameters.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            auto *name = new QLabel(QString::fromLatin1(kParameters[i].name) + ":", this);
            values[i] = new QLabel("-", this);
            values[i]->setObjectName(QString("value%1").arg(i));
            values[i]->setMinimumWidth(110);
            values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            values[i]->setFrameShape(QFrame::StyledPanel);
            edits[i] = numberEdit(this);
            edits[i]->setObjectName(QString("edit%1").arg(i));
            name->setBuddy(edits[i]);
            grid->addWidget(name, row, 0);
            grid->addWidget(values[i], row, 1);
            grid->addWidget(edits[i], row, 2);
        }
        layout->addLayout(grid);

        status = new QLabel(this);
        status->setObjectName("status");
        layout->addWidget(status);

        auto *buttons = new QDialogButtonBox(this);
        auto *read = buttons->addButton("&Read all", QDialogButtonBox::ActionRole);
        auto *write = buttons->addButton("&Write", QDialogButtonBox::ApplyRole);
        auto *eprom = buttons->addButton("Write to &EPROM", QDialogButtonBox::ActionRole);
        auto *clear = buttons->addButton("&Clear all spectra", QDialogButtonBox::ActionRole);
        auto *close = buttons->addButton(QDialogButtonBox::Close);
        read->setObjectName("read");
        write->setObjectName("write");
        eprom->setObjectName("eprom");
        clear->setObjectName("clear");
        // Enter writes what was typed.
        write->setDefault(true);
        for (QPushButton *b : {read, eprom, clear, close})
            b->setAutoDefault(false);
        layout->addWidget(buttons);

        connect(read, &QPushButton::clicked, this, [this] { readAll(); });
        connect(write, &QPushButton::clicked, this, [this] { writeChanged(); });
        connect(eprom, &QPushButton::clicked, this, [this] { writeEprom(); });
        connect(clear, &QPushButton::clicked, this, [this] { clearSpectra(); });
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        connect(port, &QSpinBox::valueChanged, this, [this] { forgetValues(); });
        edits[0]->setFocus();
    }

private:
    void forgetValues()
    {
        for (QLabel *v : values)
            v->setText("-");
        status->setText(
            QString("Port %1: press Read all to read the instrument.").arg(port->value()));
    }

    // A port without a Pelkaro is sent nothing: the dialog says what it has.
    bool refused()
    {
        const QString why = refusal(port->value());
        if (why.isEmpty())
            return false;
        for (QLabel *v : values)
            v->setText("-");
        status->setText(why);
        return true;
    }

    void readOne(size_t i)
    {
        const Parameter &p = kParameters[i];
        values[i]->setText(QString::number(request(port->value(), p.getCommand, p.getA, 0)));
    }

    void readAll()
    {
        if (refused())
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        for (size_t i = 0; i < kParameters.size(); ++i)
            readOne(i);
        QGuiApplication::restoreOverrideCursor();
        status->setText(QString("Port %1: parameters read.").arg(port->value()));
    }

    // Every parameter with a new value is written and read back; an edit
    // that holds no number is refused and left for the operator.
    void writeChanged()
    {
        if (refused())
            return;
        QStringList written;
        for (size_t i = 0; i < kParameters.size(); ++i) {
            if (edits[i]->text().trimmed().isEmpty())
                continue;
            const std::optional<int64_t> v = number(edits[i]);
            if (!v) {
                status->setText(QString("%1: not a number.").arg(kParameters[i].name));
                edits[i]->setFocus();
                edits[i]->selectAll();
                return;
            }
            const Parameter &p = kParameters[i];
            if (p.setSelector < 0)
                request(port->value(), p.setCommand, *v, 0);
            else
                request(port->value(), p.setCommand, p.setSelector, *v);
            readOne(i);
            edits[i]->clear();
            written << QString("%1 = %2").arg(p.name).arg(*v);
        }
        status->setText(
            written.isEmpty()
                ? QString("Nothing to write: type a new value first.")
                : QString("Port %1: written %2.").arg(port->value()).arg(written.join(", ")));
    }

    void writeEprom()
    {
        if (refused())
            return;
        request(port->value(), kWriteEprom, 0, 0);
        status->setText(QString("Port %1: settings written to the EPROM.").arg(port->value()));
    }

    void clearSpectra()
    {
        if (refused())
            return;
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            QString("Clear all spectra in the instrument of port %1?").arg(port->value()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        request(port->value(), kClearAllSpectra, 0, 0);
        status->setText(QString("Port %1: all spectra cleared.").arg(port->value()));
    }

    QSpinBox *port = nullptr;
    std::array<QLabel *, kParameters.size()> values{};
    std::array<QLineEdit *, kParameters.size()> edits{};
    QLabel *status = nullptr;
};

} // namespace
} // namespace pelkaro

namespace pelkaro {
namespace {

void writeParameter(int port, const Parameter &p, int64_t v)
{
    if (p.setSelector < 0)
        request(port, p.setCommand, v, 0);
    else
        request(port, p.setCommand, p.setSelector, v);
}

void loadRegisterSet(const std::string &path, int port)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        size_t used = 0;
        int64_t v = 0;
        try {
            v = std::stoll(value, &used);
        } catch (...) {
            continue;
        }
        if (used != value.size())
            continue;
        for (const Parameter &p : kParameters)
            if (name == p.name)
                writeParameter(port, p, v);
    }
}

// The set is saved as every file of the suite: only over a regular file its
// user may write (a link followed to its file), as a whole, so that a
// refused or failed save leaves what was there; the operator is told why.
void saveRegisterSet(const std::string &path, int port)
{
    std::string text;
    for (const Parameter &p : kParameters)
        text += std::string(p.name) + '=' + std::to_string(request(port, p.getCommand, p.getA, 0)) +
                "\r\n";
    std::string why;
    if (!base::replaceSaveTarget(path, text, why))
        tellRefusal(QString::fromStdString("The register set was not saved: " +
                                           (why.empty() ? "cannot write " + path : why)));
}

} // namespace
} // namespace pelkaro

QUMA_EXPORT void winQUMA_SaveLoadFile(const char *Path, int32_t Port, int32_t Mode)
{
    base::guarded([&] {
        if (!Path || !limits::isPort(Port))
            return;
        if (Mode == 0)
            pelkaro::loadRegisterSet(Path, Port);
        else if (Mode == 1)
            pelkaro::saveRegisterSet(Path, Port);
    });
}

QUMA_EXPORT void SHOWPELKAROBOXFORM(void)
{
    try {
        pelkaro::showSingle<pelkaro::BoxDialog>("PelkaroBoxForm");
    } catch (...) {
    }
}
