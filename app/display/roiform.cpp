#include "app/display/roiform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "app/display/roipreview.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/trace.h"
#include "ui/screenplace.h"
#include "ui/wincolor.h"
#include "ui/windowfocus.h"

namespace display {

namespace {

constexpr int kMaxChannel = 4194303; // last channel of the largest spectrum
constexpr int kTextMax = 255;        // the core keeps ROI texts up to 255 characters

// An ROI's colour: the low three bytes of its colour word (the top byte
// marks peaks).
QColor winColour(uint32_t c) { return ui::winColor(c & 0xFFFFFF); }

// The colours of the colour combo, as Windows RGB values.
constexpr uint32_t kColours[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                 0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

std::string spectrumName(int spec)
{
    char buf[1024] = {};
    GetSpectrumName(spec, buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

QString roiText(int spec, int roi)
{
    char buf[256] = {};
    GetROIText(spec, roi, buf);
    buf[sizeof buf - 1] = 0;
    return base::fromCp1252(buf);
}

QString energyText(double v) { return QString::fromStdString(base::safeFormat("%.0f", {v})); }

// ---- Delegate: spin boxes for the borders, a colour combo, a check box, an edit.

class RoiDelegate : public QStyledItemDelegate {
public:
    RoiDelegate(RoiTableModel &model, QObject *parent) : QStyledItemDelegate(parent), model(model)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        switch (index.column()) {
        case RoiTableModel::Left:
        case RoiTableModel::Right: {
            auto *spin = new QSpinBox(parent);
            spin->setObjectName("BorderEditor");
            spin->setFrame(false);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
            // Channels up to the largest spectrum; energies as whole units.
            spin->setRange(model.channelView ? 0 : -1, model.channelView ? kMaxChannel : 99999999);
            return spin;
        }
        case RoiTableModel::Colour: {
            auto *combo = new QComboBox(parent);
            combo->setObjectName("ColourEditor");
            for (uint32_t c : kColours) {
                QPixmap swatch(28, 12);
                swatch.fill(winColour(c));
                combo->addItem(QIcon(swatch), QString(), c);
            }
            combo->setIconSize(QSize(28, 12));
            return combo;
        }
        case RoiTableModel::Hist: {
            auto *box = new QCheckBox(parent);
            box->setObjectName("HistEditor");
            return box;
        }
        case RoiTableModel::Text: {
            auto *edit = new QLineEdit(parent);
            edit->setObjectName("TextEditor");
            edit->setMaxLength(kTextMax);
            return edit;
        }
        default:
            return nullptr;
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant v = index.data(Qt::EditRole);
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->setValue(v.toInt());
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const uint32_t c = v.toUInt();
            int i = combo->findData(c);
            if (i < 0) {
                QPixmap swatch(28, 12);
                swatch.fill(winColour(c));
                combo->addItem(QIcon(swatch), QString(), c);
                i = combo->count() - 1;
            }
            combo->setCurrentIndex(i);
        } else if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            box->setChecked(v.toBool());
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(v.toString());
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *m,
                      const QModelIndex &index) const override
    {
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->interpretText();
            m->setData(index, spin->value(), Qt::EditRole);
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            m->setData(index, combo->currentData(), Qt::EditRole);
        } else if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            m->setData(index, box->isChecked(), Qt::EditRole);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            m->setData(index, edit->text(), Qt::EditRole);
        }
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        if (index.column() == RoiTableModel::Hist) {
            // A 12-pixel box centred in the cell.
            const QRect r = option.rect;
            editor->setGeometry(r.left() + r.width() / 2 - 6, r.top() + (r.height() - 16) / 2, 16,
                                16);
            return;
        }
        editor->setGeometry(option.rect);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const RoiRow &row = model.row(index.row());
        if (index.column() == RoiTableModel::Colour) {
            p->fillRect(option.rect.adjusted(1, 1, -1, -1), winColour(row.colour));
            return;
        }
        if (index.column() == RoiTableModel::Hist) {
            p->fillRect(option.rect, option.palette.color(QPalette::Base));
            if (row.hist) {
                // The check mark: a green stroke with a lime highlight.
                const int a = option.rect.width() / 2 - 6;
                const QPoint o = option.rect.topLeft();
                p->save();
                p->setRenderHint(QPainter::Antialiasing, false);
                p->setPen(QPen(QColor(0x00, 0x80, 0x00), 2));
                p->drawPolyline(
                    QPolygon({o + QPoint(a, 9), o + QPoint(a + 3, 12), o + QPoint(a + 9, 6)}));
                p->setPen(QPen(QColor(0x00, 0xFF, 0x00), 1));
                p->drawPolyline(
                    QPolygon({o + QPoint(a + 1, 8), o + QPoint(a + 3, 10), o + QPoint(a + 9, 4)}));
                p->restore();
            }
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }

private:
    RoiTableModel &model;
};

// The recycle bin: takes whatever is dropped on it.
class RecycleBinLabel : public QLabel {
public:
    RecycleBinLabel(std::function<void()> onDrop, QWidget *parent)
        : QLabel(parent), dropped(std::move(onDrop))
    {
        setObjectName("recyclebin");
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        e->acceptProposedAction();
        dropped();
    }

private:
    std::function<void()> dropped;
};

QPixmap binPicture(QSize size, bool all = false)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(QColor(200, 205, 210));
    const int w = size.width(), h = size.height();
    p.drawRect(QRectF(w * 0.2, h * 0.12, w * 0.6, h * 0.08));   // lid
    p.drawRect(QRectF(w * 0.42, h * 0.05, w * 0.16, h * 0.07)); // handle
    p.drawPolygon(QPolygonF({QPointF(w * 0.25, h * 0.24), QPointF(w * 0.75, h * 0.24),
                             QPointF(w * 0.7, h * 0.92), QPointF(w * 0.3, h * 0.92)}));
    for (double x : {0.4, 0.5, 0.6})
        p.drawLine(QPointF(w * x, h * 0.32), QPointF(w * x, h * 0.84));
    if (all) {
        // Remove all rows: the bin with a red cross.
        p.setPen(QPen(QColor(200, 0, 0), 3));
        p.drawLine(QPointF(w * 0.15, h * 0.3), QPointF(w * 0.85, h * 0.95));
        p.drawLine(QPointF(w * 0.85, h * 0.3), QPointF(w * 0.15, h * 0.95));
    }
    return pm;
}

} // namespace

// ---------------------------------------------------------------------------
// The table model

int RoiTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int RoiTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RoiTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
        return {};
    const RoiRow &r = rows[index.row()];
    const int col = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (col) {
        case Number:
            return r.entry > 0 ? QVariant(r.entry) : QVariant();
        case Left:
        case Right: {
            const int ch = col == Left ? r.left : r.right;
            if (channelView)
                return ch;
            const double e = ChannelToEnergy(spectrum, ch);
            return role == Qt::DisplayRole ? QVariant(energyText(e))
                                           : QVariant(static_cast<int>(base::roundHalfEven(e)));
        }
        case Colour:
            return role == Qt::EditRole ? QVariant(r.colour) : QVariant();
        case Hist:
            return role == Qt::EditRole ? QVariant(r.hist) : QVariant();
        case Text:
            return r.text;
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && (col == Number || col == Left || col == Right))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// An edit of a border takes a channel (or, in the energy view, the channel
// of the energy) and keeps it within the spectrum; an edit of the colour
// puts reversed borders in order.
bool RoiTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= static_cast<int>(rows.size()))
        return false;
    RoiRow &r = rows[index.row()];
    bool changed = false;
    switch (index.column()) {
    case Left:
    case Right: {
        bool ok = false;
        int v = value.toInt(&ok);
        if (!ok)
            return false; // an emptied cell keeps its value
        if (!channelView)
            v = static_cast<int>(base::roundHalfEven(EnergyToChannel(spectrum, v)));
        v = std::clamp(v, 0, std::max(0, length - 1));
        int &border = index.column() == Left ? r.left : r.right;
        changed = border != v;
        border = v;
        break;
    }
    case Colour: {
        const uint32_t c = value.toUInt() & 0xFFFFFF;
        changed = c != r.colour;
        r.colour = c;
        if (r.left > r.right) {
            std::swap(r.left, r.right);
            changed = true;
        }
        break;
    }
    case Hist:
        changed = value.toBool() != r.hist;
        r.hist = value.toBool();
        break;
    case Text: {
        const QString t = value.toString().left(kTextMax);
        changed = t != r.text;
        r.text = t;
        break;
    }
    default:
        return false;
    }
    if (changed) {
        r.changed = true;
        dirty = true;
    }
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    return true;
}

Qt::ItemFlags RoiTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == Spacer)
        return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() >= Left)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant RoiTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers.size())
        return {};
    return headers[section];
}

void RoiTableModel::setRows(std::vector<RoiRow> r)
{
    beginResetModel();
    rows = std::move(r);
    endResetModel();
    dirty = false;
}

int RoiTableModel::addRow()
{
    const int n = static_cast<int>(rows.size());
    beginInsertRows({}, n, n);
    rows.push_back(RoiRow{});
    rows.back().changed = true;
    endInsertRows();
    dirty = true;
    return n;
}

void RoiTableModel::removeRow(int r)
{
    if (r < 0 || r >= static_cast<int>(rows.size()))
        return;
    beginRemoveRows({}, r, r);
    rows.erase(rows.begin() + r);
    endRemoveRows();
    dirty = true;
}

void RoiTableModel::clear()
{
    if (rows.empty())
        return;
    beginResetModel();
    rows.clear();
    endResetModel();
    dirty = true;
}

void RoiTableModel::setAllHist(bool on)
{
    for (RoiRow &r : rows)
        if (r.hist != on) {
            r.hist = on;
            r.changed = true;
            dirty = true;
        }
    if (!rows.empty())
        emit dataChanged(index(0, Hist), index(static_cast<int>(rows.size()) - 1, Hist));
}

// ---------------------------------------------------------------------------
// The window

TRoiForm::TRoiForm(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("RoiForm");
    setFixedSize(586, 313);
    setFocusPolicy(Qt::StrongFocus);

    auto button = [this](const char *name, int x) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setGeometry(x, 1, 38, 38);
        b->setAutoRaise(true);
        b->setIconSize(QSize(28, 28));
        return b;
    };
    SaveButton = button("SaveButton", 2);
    SaveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    DeleteAllButton = button("DeleteAllButton", 42);
    DeleteAllButton->setIcon(QIcon(binPicture(QSize(28, 28), true)));
    HistAllButton = button("HistAllButton", 82);
    HistAllButton->setText("HIST");
    EnergyChannelButton = button("EnergyChannelButton", 122);
    EnergyChannelButton->setText("CH");
    connect(SaveButton, &QToolButton::clicked, this, [this] { SaveButtonClick(); });
    connect(DeleteAllButton, &QToolButton::clicked, this, [this] { DeleteAllButtonClick(); });
    connect(HistAllButton, &QToolButton::clicked, this, [this] { HistAllButtonClick(); });
    connect(EnergyChannelButton, &QToolButton::clicked, this,
            [this] { EnergyChannelButtonClick(); });

    Table = new QTableView(this);
    Table->setObjectName("RoiVST");
    Table->setGeometry(10, 42, 566, 198);
    Table->setModel(&Model);
    Table->setItemDelegate(new RoiDelegate(Model, Table));
    // Enter in a cell editor commits it (the delegate closes it with
    // SubmitModelCache) and moves the focus to the number column.
    connect(
        Table->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache)
                closeEditor();
        },
        Qt::QueuedConnection);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(20);
    Table->horizontalHeader()->setSectionsMovable(true);
    Table->horizontalHeader()->setHighlightSections(false);
    Table->setShowGrid(true);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setSelectionBehavior(QAbstractItemView::SelectItems);
    Table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    Table->setDragEnabled(true);
    Table->setDragDropMode(QAbstractItemView::DragOnly);
    Table->setColumnWidth(RoiTableModel::Spacer, 10);
    Table->setColumnWidth(RoiTableModel::Number, 50);
    Table->setColumnWidth(RoiTableModel::Left, 95);
    Table->setColumnWidth(RoiTableModel::Right, 95);
    Table->setColumnWidth(RoiTableModel::Colour, 70);
    Table->setColumnWidth(RoiTableModel::Hist, 45);
    Table->setColumnWidth(RoiTableModel::Text, 180);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->installEventFilter(this);
    Table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu->popup(Table->viewport()->mapToGlobal(pos)); });
    // A click on a column header edits that column of the focused row.
    connect(Table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        ChannelValues();
        const QModelIndex current = Table->currentIndex();
        if (!current.isValid() || column < RoiTableModel::Left)
            return;
        const QModelIndex target = Model.index(current.row(), column);
        Table->setCurrentIndex(target);
        Table->edit(target);
    });
    connect(&Model, &QAbstractItemModel::dataChanged, this, [this] { PaintAllRois(); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(langText(107).remove('&'), this, [this] { mItemAddRoIClick(); })
        ->setObjectName("mItemAddRoI");
    PopupMenu->addAction(langText(109).remove('&'), this, [this] { mItemDeleteRoIClick(); })
        ->setObjectName("mItemDeleteRoI");

    RecycleBin = new RecycleBinLabel([this] { mItemDeleteRoIClick(); }, this);
    RecycleBin->setGeometry(10, 248, 55, 57);
    RecycleBin->setPixmap(binPicture(QSize(55, 57)));
    SpectrumImage = new QLabel(this);
    SpectrumImage->setObjectName("SpectrumImage");
    SpectrumImage->setGeometry(75, 248, 502, 57);
    SpectrumImage->setFrameShape(QFrame::Box);
    Preview = QImage(502, 57, QImage::Format_RGB32);
    Preview.fill(Qt::white);

    Model.setHeaders({QString(), langText(112), langText(42), langText(43), langText(113),
                      langText(114), lang2Text(10)});
    fitColumnsToHeaders();
    askSave = [this](const QString &text, bool withCancel) {
        const ui::FocusReturn asked;
        return QMessageBox::question(this, windowTitle(), text,
                                     withCancel
                                         ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                         : QMessageBox::Yes | QMessageBox::No);
    };
    showMessage = [this](const QString &text) {
        const ui::FocusReturn asked;
        QMessageBox::warning(this, windowTitle(), text);
    };

    UpdateTimer.setInterval(500);
    connect(&UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });

    const int spec = GetWindowSpectrumNumber(GetActualWindow());
    loadSpectrum(spec, spectrumName(spec));
    UpdateTimer.start();
}

TRoiForm::~TRoiForm() { UpdateTimer.stop(); }

// Every column is at least as wide as its header text in the chosen
// language; where the texts need more than the table has, the window grows.
void TRoiForm::fitColumnsToHeaders()
{
    QHeaderView *header = Table->horizontalHeader();
    header->ensurePolished(); // the header's own font comes with its polish
    int total = 0;
    for (int c = 0; c < Model.columnCount(); ++c) {
        if (c != RoiTableModel::Spacer) {
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = Model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            option.section = c;
            const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option,
                                                                 QSize(), header);
            Table->setColumnWidth(c, std::max(Table->columnWidth(c), need.width() + 6));
        }
        total += Table->columnWidth(c);
    }
    const int grow = total + 2 * Table->frameWidth() - Table->width();
    if (grow > 0) {
        setFixedSize(width() + grow, height());
        Table->resize(Table->width() + grow, Table->height());
    }
}

QWidget *TRoiForm::recycleBin() const { return RecycleBin; }

QString TRoiForm::langText(int index) const
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

QString TRoiForm::lang2Text(int index) const
{
    unsigned char buf[256] = {};
    SetLang2String(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

void TRoiForm::showEvent(QShowEvent *e)
{
    const auto coordinate = [](const char *name) {
        int32_t v = 0;
        const auto s = readSection(name);
        return s && base::parseInt32(*s, v) ? v : 0;
    };
    if (!e->spontaneous())
        ui::moveOnScreen(this, {coordinate("ROIX"), coordinate("ROIY")});
    QWidget::showEvent(e);
}

// ---------------------------------------------------------------------------
// Loading

void TRoiForm::loadSpectrum(int spectrum, const std::string &name)
{
    closeEditor();
    TableSpectrumNumber = spectrum;
    TableSpectrumName = name;
    DeclinedSpectrum = -1;
    InitializePreviewSpectrum();
    GetROIs();
}

void TRoiForm::InitializePreviewSpectrum()
{
    setWindowTitle(langText(111) + " - " + langText(29) + ": " +
                   QString::number(TableSpectrumNumber));
    TableSpectrumLength = std::max(0, GetSpectrumLength(0, TableSpectrumNumber));
    Model.spectrum = TableSpectrumNumber;
    Model.length = std::max(1, TableSpectrumLength);
    FillSpectrumArray();
}

void TRoiForm::FillSpectrumArray()
{
    const int spec = TableSpectrumNumber;
    const int sub = std::max(0, GetActualSubSpectrumNumber(0, spec));
    const int length = std::max(0, GetSpectrumLength(0, spec));
    // The spectrum may have changed its length since the table was loaded:
    // read no more than both lengths allow. The counts are copied in the
    // layout in place (the driver may resize the spectrum right after it
    // answered the length): channels that layout does not have read as 0,
    // never its ROI labels or words past it.
    const int read = std::min(length, TableSpectrumLength);
    std::vector<double> copied(static_cast<size_t>(read), 0.0);
    if (read > 0)
        CopySubSpectrumToArray(spec, sub, copied.data(), read - 1);
    std::vector<int32_t> counts(copied.size());
    std::transform(copied.begin(), copied.end(), counts.begin(),
                   [](double v) { return static_cast<int32_t>(v); });
    PreviewCounts = previewValues(counts.data(), read);
    PreviewCounts.resize(static_cast<size_t>(TableSpectrumLength) + 1, 0.0);
}

// Every entry with a border other than 0 becomes a row, in entry order, with
// its full text.
void TRoiForm::GetROIs()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<RoiRow> rows;
    LoadedEntries.clear();
    const int count = std::min(GetMaxROI(), 128);
    for (int i = 1; i <= count; ++i) {
        int32_t l = 0, r = 0, colour = 0;
        const bool marked = GetRoiInfo(TableSpectrumNumber, i, &l, &r, &colour);
        if (l == 0 && r == 0)
            continue;
        RoiRow row;
        row.entry = i;
        row.left = l;
        row.right = r;
        row.colour = static_cast<uint32_t>(colour) & 0xFFFFFF;
        row.hist = marked;
        row.text = roiText(TableSpectrumNumber, i);
        rows.push_back(row);
        LoadedEntries.push_back(i);
    }
    Model.setRows(std::move(rows));
    QApplication::restoreOverrideCursor();
    PaintAllRois();
}

// ---------------------------------------------------------------------------
// Preview

void TRoiForm::PaintAllRois()
{
    std::vector<PreviewRoi> rois;
    for (const RoiRow &r : Model.rowsData())
        rois.push_back({r.left, r.right, winColour(r.colour)});
    const std::vector<QColor> columns =
        roiColumns(Preview.width(), std::max(1, TableSpectrumLength), rois);
    FillSpectrumArray();
    drawPreview(Preview, PreviewCounts, columns);
    SpectrumImage->setPixmap(QPixmap::fromImage(Preview));
}

// ---------------------------------------------------------------------------
// Commands

// Moving the focus to the ROI-number column commits and closes an open
// cell editor.
void TRoiForm::closeEditor()
{
    if (!Table)
        return;
    const QModelIndex current = Table->currentIndex();
    if (current.isValid())
        Table->setCurrentIndex(Model.index(current.row(), RoiTableModel::Number));
}

void TRoiForm::mItemAddRoIClick()
{
    if (Model.rowCount() >= std::min(GetMaxROI(), 128))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int row = Model.addRow();
    QApplication::restoreOverrideCursor();
    Table->setFocus();
    const QModelIndex left = Model.index(row, RoiTableModel::Left);
    Table->setCurrentIndex(left);
    Table->edit(left);
}

void TRoiForm::mItemDeleteRoIClick()
{
    const QModelIndex current = Table->currentIndex();
    if (!current.isValid())
        return;
    closeEditor();
    Model.removeRow(current.row());
    PaintAllRois();
}

void TRoiForm::DeleteAllButtonClick()
{
    closeEditor();
    Model.clear();
    PaintAllRois();
}

void TRoiForm::HistAllButtonClick()
{
    closeEditor();
    Model.setAllHist(!HistAllState);
    HistAllState = !HistAllState;
}

void TRoiForm::ChannelValues()
{
    if (Model.channelView)
        return;
    closeEditor();
    Model.channelView = true;
    EnergyChannelButton->setText("CH");
    emit Model.dataChanged(Model.index(0, 0),
                           Model.index(std::max(0, Model.rowCount() - 1), RoiTableModel::Text));
}

// Borders shown as energies ("%.0f") or as channels; the stored channels do
// not change by switching.
void TRoiForm::EnergyChannelButtonClick()
{
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(TableSpectrumNumber, &a, &b, &c, &d);
    if (a + b + c + d == 0)
        return;
    if (!Model.channelView) {
        ChannelValues();
        return;
    }
    closeEditor();
    Model.channelView = false;
    EnergyChannelButton->setText("E");
    emit Model.dataChanged(Model.index(0, 0),
                           Model.index(std::max(0, Model.rowCount() - 1), RoiTableModel::Text));
}

bool TRoiForm::SaveButtonClick()
{
    closeEditor();
    ChannelValues();
    const int spec = TableSpectrumNumber;
    const std::vector<RoiRow> &rows = Model.rowsData();
    // Refuse the whole table while a row has no width: nothing of it is stored.
    QStringList refused;
    int firstBad = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].left >= rows[i].right) {
            refused << QString("%1 %2: %3 %4 >= %5 %6")
                           .arg(langText(112),
                                rows[i].entry > 0 ? QString::number(rows[i].entry) : QString("-"),
                                langText(42))
                           .arg(rows[i].left)
                           .arg(langText(43))
                           .arg(rows[i].right);
            if (firstBad < 0)
                firstBad = static_cast<int>(i);
        }
    if (!refused.isEmpty()) {
        Table->setCurrentIndex(Model.index(firstBad, RoiTableModel::Left));
        showMessage(refused.join('\n'));
        return false;
    }

    std::set<int> kept;
    for (const RoiRow &r : rows)
        if (r.entry > 0)
            kept.insert(r.entry);
    for (int e : LoadedEntries)
        if (!kept.count(e))
            DeleteROI(spec, e);
    const int count = std::min(GetMaxROI(), 128);
    std::set<int> used = kept;
    for (int i = 1; i <= count; ++i) {
        int32_t l = 0, r = 0, c = 0;
        GetRoiInfo(spec, i, &l, &r, &c);
        if (l != 0 || r != 0)
            used.insert(i);
    }
    for (const RoiRow &row : rows) {
        const uint32_t word = row.colour | (row.hist ? 0x80000000u : 0u);
        int entry = row.entry;
        if (entry > 0) {
            // An entry is written only when it differs: its fit results stay.
            int32_t l = 0, r = 0, c = 0;
            const bool marked = GetRoiInfo(spec, entry, &l, &r, &c);
            if (l != row.left || r != row.right ||
                (static_cast<uint32_t>(c) & 0xFFFFFF) != row.colour || marked != row.hist)
                DefineROI(spec, entry, row.left, row.right, static_cast<int32_t>(word));
        } else {
            entry = 1;
            while (entry <= count && used.count(entry))
                ++entry;
            if (entry > count)
                break;
            used.insert(entry);
            DefineROI(spec, entry, row.left, row.right, static_cast<int32_t>(word));
        }
        if (roiText(spec, entry) != row.text)
            SetROIText(spec, entry, base::toCp1252(row.text).c_str());
    }
    GetROIs();
    return true;
}

// Asks whether unsaved edits are to be saved; true when the editor may go on
// (saved, or the edits dropped).
bool TRoiForm::askBeforeLeaving(bool withCancel, bool &cancelled)
{
    cancelled = false;
    if (!Model.dirty)
        return true;
    const int answer = askSave(windowTitle() + "\n" + langText(108).remove('&') + "?", withCancel);
    if (answer == QMessageBox::Cancel) {
        cancelled = true;
        return false;
    }
    if (answer == QMessageBox::Yes)
        return SaveButtonClick();
    return true;
}

void TRoiForm::UpdateTimerTimer()
{
    const int window = GetActualWindow();
    const int spec = GetWindowSpectrumNumber(window);
    const std::string name = spectrumName(spec);
    if (spec != TableSpectrumNumber || name != TableSpectrumName) {
        const bool askedBefore = spec == DeclinedSpectrum && name == DeclinedName;
        if (!(Model.dirty && askedBefore)) {
            bool cancelled = false;
            if (askBeforeLeaving(false, cancelled)) {
                HistAllState = false;
                Model.channelView = true;
                EnergyChannelButton->setText("CH");
                loadSpectrum(spec, name);
            } else {
                // Not saved (a row was refused): stay with this table until it
                // is saved or the active spectrum changes again.
                DeclinedSpectrum = spec;
                DeclinedName = name;
            }
        }
    }
    if (GetDBLClickInfo(window)) {
        const QModelIndex current = Table->currentIndex();
        closeEditor();
        ChannelValues();
        const int channel = static_cast<int>(base::roundHalfEven(GetCursorPosition(window)));
        if (current.isValid()) {
            if (current.column() == RoiTableModel::Left) {
                Model.setData(current, channel, Qt::EditRole);
                Table->setCurrentIndex(Model.index(current.row(), RoiTableModel::Right));
            } else if (current.column() == RoiTableModel::Right) {
                Model.setData(current, channel, Qt::EditRole);
                Table->setCurrentIndex(Model.index(current.row(), RoiTableModel::Number));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Keys and closing

bool TRoiForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == Table && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool editing = Table->indexWidget(Table->currentIndex()) != nullptr;
        if (!editing && k->key() == Qt::Key_Insert) {
            mItemAddRoIClick();
            return true;
        }
        if (!editing && k->key() == Qt::Key_Delete) {
            mItemDeleteRoIClick();
            return true;
        }
        // Tab walks the cells and, from the last one (Shift+Tab: from the
        // first), goes on to the window's other controls instead of
        // starting the table again.
        const bool back = k->key() == Qt::Key_Backtab ||
                          (k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier));
        if (!editing && (k->key() == Qt::Key_Tab || back) && atTableEnd(back)) {
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// The focused cell is the last of the table in the order Tab walks it (the
// first for Shift+Tab), or there is none.
bool TRoiForm::atTableEnd(bool back) const
{
    const QModelIndex at = Table->currentIndex();
    const int rows = Model.rowCount(), columns = Model.columnCount();
    if (!at.isValid() || rows == 0 || columns == 0)
        return true;
    const QHeaderView *header = Table->horizontalHeader();
    const int column = header->logicalIndex(back ? 0 : columns - 1);
    return at.row() == (back ? 0 : rows - 1) && at.column() == column;
}

void TRoiForm::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Insert:
        mItemAddRoIClick();
        return;
    case Qt::Key_Delete:
        mItemDeleteRoIClick();
        return;
    case Qt::Key_Escape:
        // Escape cancels the window as in every dialog; an open cell editor
        // has taken the key before (it ends only that edit).
        close();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void TRoiForm::closeEvent(QCloseEvent *e)
{
    closeEditor();
    bool cancelled = false;
    if (!askBeforeLeaving(true, cancelled)) {
        e->ignore();
        return;
    }
    writeSection("ROIX", std::to_string(pos().x()));
    writeSection("ROIY", std::to_string(pos().y()));
    UpdateTimer.stop();
    e->accept();
}

TRoiForm *openRoiEditor(QWidget *owner)
{
    static QPointer<TRoiForm> editor;
    if (editor) {
        ui::showActive(editor);
        return editor;
    }
    unsigned char subject[256], event[256];
    base::putShortString(subject, "winQUMA32");
    base::putShortString(event, "ROI");
    WriteLogFile(subject, event);
    editor = new TRoiForm(owner);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    ui::showActive(editor);
    return editor;
}

} // namespace display
