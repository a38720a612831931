#include "ui/messagebox.h"

#include "base/cp1252.h"
#include "ui/windowfocus.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <map>

namespace ui {

namespace {

QString q(const std::string &cp1252) { return base::fromCp1252(cp1252); }

// "Text|*.a;*.b|Other|*.*|" into Qt's "Text (*.a *.b);;Other (*.*)".
QString qtFilter(const std::string &filter)
{
    const QStringList parts = q(filter).split('|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

class ProgressWindow : public platform::Progress {
public:
    ProgressWindow(QWidget *owner, const std::string &caption, int maximum,
                   const std::string &cancelText)
        : dialog(new QProgressDialog(owner))
    {
        dialog->setWindowTitle(q(caption));
        if (!cancelText.empty())
            dialog->setCancelButtonText(q(cancelText));
        dialog->setRange(0, maximum);
        dialog->setMinimumDuration(0);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
    }
    ~ProgressWindow() override { delete dialog; }
    bool update(int position, const std::string &text) override
    {
        if (!dialog)
            return false;
        dialog->setValue(position);
        dialog->setLabelText(q(text));
        QApplication::processEvents();
        return !dialog->wasCanceled();
    }
    bool cancelled() const override { return !dialog || dialog->wasCanceled(); }

private:
    QPointer<QProgressDialog> dialog;
};

} // namespace

namespace {
std::atomic<bool> g_unattended{false};
} // namespace

void setUnattended(bool on) { g_unattended = on; }
bool unattended() { return g_unattended; }

int captionWidth(const QString &caption, const QFont &font)
{
    // The title bar's font is the window system's, often bold and larger:
    // a fifth more than the text's own width, and room for the title bar's
    // icon and buttons.
    constexpr int kTitleBarButtons = 110;
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption) * 6 / 5 + kTitleBarButtons;
}

void widenForCaption(QMessageBox &box)
{
    // A short text makes a narrow box whose title bar would cut the caption.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box.windowTitle(), box.font()), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

int showMessageBox(QWidget *owner, const std::string &caption, const std::string &text,
                   uint32_t flags, const ButtonTexts &texts)
{
    return showMessageBox(owner, q(caption), q(text), flags, texts);
}

int showMessageBox(QWidget *owner, const QString &caption, const QString &text, uint32_t flags,
                   const ButtonTexts &texts)
{
    if (unattended()) {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        return platform::defaultButton(flags);
    }
    const FocusReturn asked;
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case platform::MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case platform::MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case platform::MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const std::vector<int> ids = platform::messageBoxButtons(flags);
    const int defaultId = platform::defaultButton(flags);
    std::map<QAbstractButton *, int> idOf;
    QAbstractButton *escape = nullptr;
    for (int id : ids) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        std::string label;
        switch (id) {
        case platform::IDOK:
            label = texts.ok;
            break;
        case platform::IDCANCEL:
            label = texts.cancel;
            role = QMessageBox::RejectRole;
            break;
        case platform::IDYES:
            label = texts.yes;
            role = QMessageBox::YesRole;
            break;
        case platform::IDNO:
            label = texts.no;
            role = QMessageBox::NoRole;
            break;
        case platform::IDABORT:
            label = "&Abort";
            role = QMessageBox::RejectRole;
            break;
        case platform::IDRETRY:
            label = "&Retry";
            break;
        case platform::IDIGNORE:
            label = "&Ignore";
            break;
        default:
            break;
        }
        if (label.empty()) {
            // Without the language's texts a button still says what it does.
            static const std::map<int, std::string> plain{{platform::IDOK, "OK"},
                                                          {platform::IDCANCEL, "Cancel"},
                                                          {platform::IDYES, "&Yes"},
                                                          {platform::IDNO, "&No"}};
            if (const auto it = plain.find(id); it != plain.end())
                label = it->second;
        }
        QPushButton *b = box.addButton(q(label), role);
        b->setObjectName(QString("Button%1").arg(id));
        idOf[b] = id;
        if (id == defaultId)
            box.setDefaultButton(b);
        if (id == platform::IDCANCEL || (ids.size() == 1))
            escape = b;
    }
    if (escape)
        box.setEscapeButton(escape);
    widenForCaption(box);
    box.exec();
    auto it = idOf.find(box.clickedButton());
    if (it != idOf.end())
        return it->second;
    return escape ? idOf[escape] : platform::IDCANCEL;
}

DialogHost::DialogHost(QWidget *owner, std::function<ButtonTexts()> buttonTexts)
    : owner(owner), buttonTexts(std::move(buttonTexts))
{
    platform::installUi(this);
}

DialogHost::~DialogHost() { platform::installUi(nullptr); }

int DialogHost::messageBox(const std::string &text, const std::string &caption, uint32_t flags)
{
    return showMessageBox(owner, caption, text, flags, buttonTexts ? buttonTexts() : ButtonTexts{});
}

std::optional<std::string> DialogHost::question(const std::string &caption,
                                                const std::string &prompt,
                                                const std::string &defaultValue)
{
    if (unattended())
        return std::nullopt;
    const FocusReturn asked;
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, q(caption), q(prompt), QLineEdit::Normal,
                                                 q(defaultValue), &ok);
    if (!ok)
        return std::nullopt;
    return base::toCp1252(answer);
}

std::optional<std::string> DialogHost::openFileName(const platform::FileDialog &d)
{
    if (unattended())
        return std::nullopt;
    const FocusReturn asked;
    const QString dir = q(d.initialDir) + (d.fileName.empty() ? QString() : "/" + q(d.fileName));
    const QString file = QFileDialog::getOpenFileName(owner, q(d.title), dir, qtFilter(d.filter));
    if (file.isEmpty())
        return std::nullopt;
    return systemFileName(file, d.title);
}

std::optional<std::string> DialogHost::saveFileName(const platform::FileDialog &d)
{
    if (unattended())
        return std::nullopt;
    const FocusReturn asked;
    const QString dir = q(d.initialDir) + (d.fileName.empty() ? QString() : "/" + q(d.fileName));
    QFileDialog dialog(owner, q(d.title), dir, qtFilter(d.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!d.defaultExt.empty())
        dialog.setDefaultSuffix(q(d.defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return systemFileName(dialog.selectedFiles().first(), d.title);
}

std::optional<std::string> DialogHost::systemFileName(const QString &chosen,
                                                      const std::string &title)
{
    // The callers name files in code page 1252, as every text of this
    // interface: a name it cannot hold would be looked for or saved under
    // another one, so it is refused with that reason, the name shown as it
    // was chosen.
    if (!base::fitsCp1252(chosen)) {
        showMessageBox(owner, q(title), base::notInCp1252(chosen),
                       platform::MB_OK | platform::MB_ICONERROR,
                       buttonTexts ? buttonTexts() : ButtonTexts{});
        return std::nullopt;
    }
    return base::toCp1252(chosen);
}

std::optional<std::vector<bool>>
DialogHost::checkList(const std::string &caption, const std::vector<platform::CheckItem> &items,
                      const std::string &cancelText)
{
    if (unattended())
        return std::nullopt;
    const FocusReturn asked;
    constexpr int kRows = 16;
    QDialog dialog(owner);
    dialog.setWindowTitle(q(caption));
    auto *layout = new QVBoxLayout(&dialog);
    auto *grid = new QGridLayout;
    std::vector<QCheckBox *> boxes;
    for (size_t k = 0; k < items.size(); ++k) {
        auto *box = new QCheckBox(q(items[k].text), &dialog);
        box->setObjectName(QString("Check%1").arg(k));
        box->setChecked(items[k].checked);
        grid->addWidget(box, static_cast<int>(k) % kRows, static_cast<int>(k) / kRows);
        boxes.push_back(box);
    }
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Button1");
    ok->setDefault(true);
    buttons->addButton(q(cancelText), QDialogButtonBox::RejectRole)->setObjectName("Button2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<bool> ticks;
    for (QCheckBox *box : boxes)
        ticks.push_back(box->isChecked());
    return ticks;
}

std::unique_ptr<platform::Progress> DialogHost::progress(const std::string &caption, int maximum)
{
    return std::make_unique<ProgressWindow>(owner, caption, maximum,
                                            buttonTexts ? buttonTexts().cancel : std::string());
}

} // namespace ui
