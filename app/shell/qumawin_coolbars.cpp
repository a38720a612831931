// The main window's cool bars: their places at the first show, the
// window-select box with its 64 buttons, the window list, the rate meter
// and the loop-task indicator.
#include "app/shell/qumawin.h"

#include "include/qumalimits.h"
#include "ui/colorbutton.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <cstdio>

namespace shell {

namespace {

struct CoolBarPlace {
    const char *name;  // registry name
    const char *title; // View menu entry until the language texts replace it
    int x, y;
    bool shown;
};
// In the View menu's order.
constexpr CoolBarPlace kPlaces[QumaWin::kCoolBars] = {
    {"TimeMenu", "Realtime...", 3, 2, true},
    {"PortMenu", "Port selection", 141, 3, true},
    {"ACQStatusMenu", "Acquisition status", 250, 3, true},
    {"WindowSelectMenu", "Window select box", 320, 3, true},
    {"RatemeterMenu", "Ratemeter", 500, 3, true},
    {"ButtonMenu", "Button bar", 3, 65, true},
    {"BatchMenu", "Batch status", 424, 65, true},
    {"WindowlistMenu", "Window list", 500, 65, false},
};

constexpr int kButtonSize = 18;

// Place of position k (0..15) of the visible block.
QPoint blockPosition(int k) { return {kButtonSize * (k % 8) + 4, kButtonSize * ((k + 1) / 9) + 3}; }

std::string spectrumName(int spec)
{
    char buffer[256] = {0};
    GetSpectrumName(spec, buffer);
    return buffer;
}

QString entryText(int n)
{
    return QString::number(n) + " - " + base::fromCp1252(spectrumName(GetWindowSpectrumNumber(n)));
}

void setTextColour(ui::ColorSpeedButton *b, const QColor &c)
{
    if (!b || b->palette().color(QPalette::ButtonText) == c)
        return;
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, c);
    b->setPalette(p);
}

} // namespace

QToolBar *QumaWin::coolBar(int index) const
{
    QToolBar *const bars[kCoolBars] = {timeCoolBar,        portCoolBar,      statusCoolBar,
                                       specButtonsCoolBar, ratemeterCoolBar, buttonCoolBar,
                                       batchCoolBar,       windowListCoolBar};
    return index >= 0 && index < kCoolBars ? bars[index] : nullptr;
}

const char *QumaWin::coolBarName(int index)
{
    return index >= 0 && index < kCoolBars ? kPlaces[index].name : "";
}

QToolBar *QumaWin::addCoolBar(const char *name)
{
    auto *t = new QToolBar(this);
    t->setObjectName(name);
    t->setMovable(true);
    t->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, t);
    return t;
}

// The window-select box, the rate meter, the window list and the loop
// indicator of the batch bar.
void QumaWin::buildWindowSelectBars()
{
    specButtonsCoolBar = addCoolBar("SpecButtonsCoolBar");
    auto *up = new QToolButton(specButtonsCoolBar);
    up->setObjectName("SpecButtonsUpButton");
    up->setArrowType(Qt::UpArrow);
    up->setToolTip("-");
    up->setAutoRaise(true);
    up->setFixedSize(16, 18);
    auto *down = new QToolButton(specButtonsCoolBar);
    down->setObjectName("SpecButtonsDownButton");
    down->setArrowType(Qt::DownArrow);
    down->setToolTip("+");
    down->setAutoRaise(true);
    down->setFixedSize(16, 18);
    connect(up, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        scrollWindowButtons(-1);
    });
    connect(down, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        scrollWindowButtons(1);
    });
    auto *arrows = new QWidget(specButtonsCoolBar);
    arrows->setFixedSize(18, 2 * kButtonSize + 6);
    up->setParent(arrows);
    down->setParent(arrows);
    up->move(1, 3);
    down->move(1, 3 + kButtonSize);
    auto *panel = new QWidget(specButtonsCoolBar);
    panel->setObjectName("SpecButtonsPanel");
    panel->setFixedSize(8 * kButtonSize + 8, 2 * kButtonSize + 6);
    QFont font("VAGRounded BT");
    font.setPointSize(8);
    for (int n = 1; n <= limits::kWindows; ++n) {
        auto *b = new ui::ColorSpeedButton(panel);
        b->setObjectName(QString("SpecButton%1").arg(n));
        b->setFixedSize(kButtonSize, kButtonSize);
        b->setFlat(true);
        b->setBgColor(palette().color(QPalette::Button));
        b->setCaption(QString::number(n));
        b->setFont(font);
        b->setToolTip("Spectrum Select");
        b->setProperty("Tag", n);
        setTextColour(b, Qt::gray);
        b->move(blockPosition((n - 1) % 16));
        b->hide();
        connect(b, &ui::ColorSpeedButton::clicked, this, [this, n] {
            resetLogoutCounter();
            specButtonClick(n);
        });
        specButtons[n] = b;
    }
    specFirst = 9;
    specButtonsCoolBar->addWidget(panel);
    specButtonsCoolBar->addWidget(arrows);

    ratemeterCoolBar = addCoolBar("RatemeterCoolBar");
    rateMeterBar = new RateMeterBar(ratemeterCoolBar);
    rateMeterBar->setCaption("Count Rate [cps]");
    rateMeterBar->setEnabled(false);
    ratemeterCoolBar->addWidget(rateMeterBar);

    windowListCoolBar = addCoolBar("WindowListCoolBar");
    windowList = new QComboBox(windowListCoolBar);
    windowList->setObjectName("WindowListBox");
    windowList->setMinimumWidth(160);
    windowListCoolBar->addWidget(windowList);
    connect(windowList, &QComboBox::activated, this, [this](int index) {
        resetLogoutCounter();
        // The number before the first blank names the window.
        const int n = windowList->itemText(index).section(' ', 0, 0).toInt();
        if (windowShown(n)) {
            mdi->setActiveSubWindow(windows[n]);
            windows[n]->raise();
        }
    });

    loopCheck = new ui::ColorSpeedButton(batchCoolBar);
    loopCheck->setObjectName("LoopCheck");
    loopCheck->setFixedSize(16, 16);
    loopCheck->setBgColor(QColor(0x80, 0, 0));
    batchCoolBar->addWidget(loopCheck);

    for (int i = 0; i < kCoolBars; ++i) {
        coolBar(i)->setWindowTitle(kPlaces[i].title);
        coolBar(i)->toggleViewAction()->setObjectName(kPlaces[i].name);
    }
}

// The bars are shown one after another in the order of their places: of the
// bars not yet placed, the one left of and above the others comes next (the
// first in the table among bars that do not dominate each other). Bars whose
// places lie side by side share a row of the tool-bar area.
void QumaWin::rebuildCoolbars()
{
    Settings settings(st.installationSection);
    struct Place {
        int x, y;
        bool shown, placed;
    };
    std::array<Place, kCoolBars> places{};
    for (int i = 0; i < kCoolBars; ++i) {
        const std::string name = kPlaces[i].name;
        places[i] = {static_cast<int>(settings.readInteger(name + "X", kPlaces[i].x)),
                     static_cast<int>(settings.readInteger(name + "Y", kPlaces[i].y)),
                     settings.readBool(name, kPlaces[i].shown), false};
    }
    std::vector<int> order;
    for (int round = 0; round < 16; ++round) {
        int w = width(), h = height();
        bool candidate = false;
        for (int i = 0; i < kCoolBars; ++i) {
            Place &p = places[i];
            if (p.placed)
                continue;
            if (!p.shown) {
                p.placed = true;
            } else if (p.x <= w && p.y <= h) {
                w = p.x;
                h = p.y;
                candidate = true;
            }
        }
        if (!candidate)
            break;
        for (int i = 0; i < kCoolBars; ++i)
            if (!places[i].placed && places[i].x == w && places[i].y == h) {
                places[i].placed = true;
                order.push_back(i);
            }
    }
    // A bar stored outside a smaller window comes last rather than getting lost.
    for (int i = 0; i < kCoolBars; ++i)
        if (!places[i].placed && places[i].shown)
            order.push_back(i);

    for (int i = 0; i < kCoolBars; ++i) {
        if (toolBarBreak(coolBar(i)))
            removeToolBarBreak(coolBar(i));
        removeToolBar(coolBar(i));
    }
    int rowY = 0;
    bool first = true;
    for (int i : order) {
        if (!first && std::abs(places[i].y - rowY) > 10)
            addToolBarBreak(Qt::TopToolBarArea);
        if (first || std::abs(places[i].y - rowY) > 10)
            rowY = places[i].y;
        first = false;
        addToolBar(Qt::TopToolBarArea, coolBar(i));
        coolBar(i)->show();
    }
    for (int i = 0; i < kCoolBars; ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) {
            addToolBar(Qt::TopToolBarArea, coolBar(i));
            coolBar(i)->hide();
        }
}

ui::ColorSpeedButton *QumaWin::specButton(int n) const
{
    return limits::isSpectrumWindow(n) ? specButtons[n] : nullptr;
}

void QumaWin::scrollWindowButtons(int delta)
{
    const int first = std::clamp(specFirst + 8 * delta, 1, 49);
    if (first == specFirst)
        return;
    for (int n = specFirst; n < specFirst + 16; ++n)
        specButtons[n]->hide();
    for (int k = 0; k < 16; ++k) {
        specButtons[first + k]->move(blockPosition(k));
        specButtons[first + k]->show();
    }
    specFirst = first;
}

void QumaWin::specButtonClick(int n)
{
    if (!limits::isSpectrumWindow(n))
        return;
    if (!GetWindowVisible(n) && !GetWindow3dVisible(n)) {
        openSpectrumWindow(n);
        log("SHOWSPEC " + std::to_string(n));
        return;
    }
    // The 2-D window or the 3-D view in its place, alike.
    if (windowShown(n)) {
        if (mdi->activeSubWindow() == windows[n]) {
            closeSpectrumWindow(n);
            log("HIDESPEC " + std::to_string(n));
        } else {
            mdi->setActiveSubWindow(windows[n]);
            windows[n]->raise();
        }
    }
}

namespace {

// The entry of window n: the first that begins with "n - ".
int listIndexOf(const QComboBox *list, int n)
{
    const QString prefix = QString::number(n) + " - ";
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(prefix))
            return i;
    return -1;
}

void removeListEntry(QComboBox *list, int n)
{
    const int i = listIndexOf(list, n);
    if (i >= 0)
        list->removeItem(i);
    if (list->count() == 0) {
        list->setCurrentIndex(-1);
        list->setEditText(QString());
    }
}

} // namespace

// Called for each window that opens; the entry goes when the window is
// destroyed, however it was closed.
void QumaWin::addWindowListEntry(int n)
{
    windowList->addItem(entryText(n));
    if (limits::isSpectrumWindow(n) && windows[n]) {
        QComboBox *list = windowList;
        connect(windows[n], &QObject::destroyed, list, [list, n] { removeListEntry(list, n); });
    }
}

void QumaWin::removeWindowListEntry(int n) { removeListEntry(windowList, n); }

void QumaWin::updateWindowListEntry(int n)
{
    // Entries are found by their beginning, so a name holding " - " does no harm.
    const int i = listIndexOf(windowList, n);
    if (i >= 0)
        windowList->setItemText(i, entryText(n));
}

void QumaWin::selectWindowListEntry(int n)
{
    if (windowList->view() && windowList->view()->isVisible())
        return;
    const int i = listIndexOf(windowList, n);
    if (i >= 0 && i != windowList->currentIndex())
        windowList->setCurrentIndex(i);
}

// Text colours of the window-select buttons (red: the active window, black:
// open, gray: closed) and, for the 0.25 s job, their backgrounds (yellow while
// the window's port acquires).
void QumaWin::colourWindowButtons()
{
    const QColor face = palette().color(QPalette::Button);
    for (int n = 1; n <= limits::kWindows && !st.programClosing && !st.shutdownConfirmed; ++n) {
        ui::ColorSpeedButton *b = specButtons[n];
        const int s = GetWindowSpectrumNumber(n);
        const bool acquiring =
            limits::isSpectrum(s) && CheckPortAvailable(s) && st.portAcquiring[s];
        const QColor background = acquiring ? QColor(0xFF, 0xFF, 0) : face;
        if (b->isVisible() && b->bgColor() != background)
            b->setBgColor(background);
    }
}

// Lime: loop tasks run and a procedure runs on port 0; green: loop tasks
// only; red: only the procedure; maroon: neither.
void QumaWin::colourLoopIndicator()
{
    const int level = GetKordelLevel(0);
    const bool running = CheckLoopTimer();
    const QColor c = running ? (level > 0 ? QColor(0, 0xFF, 0) : QColor(0, 0x80, 0))
                             : (level > 0 ? QColor(0xFF, 0, 0) : QColor(0x80, 0, 0));
    if (loopCheck->bgColor() != c)
        loopCheck->setBgColor(c);
}

// The windows' show and hide requests (the core clears a request when it is
// read), with the text colours of the window-select buttons.
void QumaWin::serveWindowRequests()
{
    for (int n = 0; n <= limits::kWindows; ++n) {
        if (st.shutdownConfirmed || st.programClosing)
            break;
        const bool visible = GetWindowVisible(n);
        const bool shown = visible || (n >= 1 && GetWindow3dVisible(n));
        const int request = GetWindowRequest(n);
        if (shown && n >= 1) {
            if (windows[n]) {
                const bool active = mdi->activeSubWindow() == windows[n];
                setTextColour(specButtons[n], active ? Qt::red : Qt::black);
                if (request == 1) {
                    mdi->setActiveSubWindow(windows[n]);
                    windows[n]->raise();
                }
            }
            if (request == -1)
                closeSpectrumWindow(n);
        } else if (shown) {
            if (request == -1)
                closeSpectrumWindow(0);
        } else {
            if (n >= 1)
                setTextColour(specButtons[n], Qt::gray);
            // Window 0 is the information window.
            if (request == 1)
                openSpectrumWindow(n);
        }
        QCoreApplication::processEvents();
    }
}

} // namespace shell
