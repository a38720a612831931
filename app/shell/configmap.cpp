#include "app/shell/configmap.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "app/shell/formplace.h"
#include "app/shell/messages.h"
#include "app/shell/msgbox.h"
#include "app/shell/qumawin.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "platform/bus.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/screenplace.h"
#include "ui/windowfocus.h"

namespace shell {

namespace {

constexpr int kPanelWidth = 185, kPanelHeight = 58, kPitch = 61, kTopOffset = 5;
constexpr int kColumnLeft[3] = {4, 298, 595};
constexpr int kImageWidth = 800;
const QColor kLight(224, 228, 253), kDark(197, 203, 231);
int g_saveStepMs = 1000;
QPointer<ConfigMap> g_map;

std::string registryKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

// The family name of a card-type letter (a blank for a letter without one).
QString familyName(char letter)
{
    const char *name = cards::name(letter, cards::ConfigMap);
    return name ? name : " ";
}

// The shortest general decimal form of a time in seconds.
std::string general(double v)
{
    char buffer[64];
    base::cSnprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

QColor blend(const QColor &a, const QColor &b, double f)
{
    return QColor(static_cast<int>(std::lround(a.red() + (b.red() - a.red()) * f)),
                  static_cast<int>(std::lround(a.green() + (b.green() - a.green()) * f)),
                  static_cast<int>(std::lround(a.blue() + (b.blue() - a.blue()) * f)));
}

int nearest(double x)
{
    return static_cast<int>(std::nearbyint(x)); // halves to even
}

} // namespace

std::string shortSpectrumName(const std::string &name)
{
    if (name.size() <= 15)
        return name;
    return "..." + name.substr(name.size() - 16);
}

std::string calibrationText(double cubic, double quadratic, double linear, double constant)
{
    struct Term {
        double value;
        const char *suffix;
    } terms[] = {{cubic, "x\xb3"}, {quadratic, "x\xb2"}, {linear, "x"}, {constant, ""}};
    std::string text = "E=";
    bool first = true;
    for (const Term &t : terms) {
        if (t.value == 0)
            continue;
        char buffer[64];
        base::cSnprintf(buffer, sizeof buffer, "%.5g", t.value);
        if (t.value > 0 && !first)
            text += "+";
        text += buffer;
        text += t.suffix;
        first = false;
    }
    if (text.size() < 3)
        return {};
    if (text[2] == '+')
        text.erase(2, 1);
    return text;
}

void ConfigMap::setSaveStepMs(int ms) { g_saveStepMs = ms; }

QRect ConfigMap::panelRect(Column c, int n)
{
    return QRect(kColumnLeft[c], (n - 1) * kPitch + kTopOffset, kPanelWidth, kPanelHeight);
}

ConfigMap::ConfigMap(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("ShowConfigForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(lang2Text(135, "Port configuration"));
    auto *bar = new QToolBar(this);
    bar->setObjectName("MenuToolBar");
    QAction *saveAction = bar->addAction(noAmpersand(langText(108, "&Save")));
    saveAction->setObjectName("SaveButton");
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setToolTip(noAmpersand(langText(108, "&Save")));
    QAction *quitAction = bar->addAction(noAmpersand(langText(157, "&Quit")));
    quitAction->setObjectName("QuitButton");
    quitAction->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(saveAction, &QAction::triggered, this, [this] { save(); });
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    view = new ConfigCanvas(this);
    scroll = new QScrollArea(this);
    scroll->setObjectName("MapScroll");
    scroll->setWidget(view);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->verticalScrollBar()->setSingleStep(kPitch);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(bar);
    top->addWidget(scroll);
    resize(808, 648);
    setMaximumWidth(812);

    // The map's place lives in the machine-wide settings.
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    int x = 220, y = 220;
    if (auto s = machine.readString(registryKey(), "ShowConfigX"))
        x = QString::fromStdString(*s).toInt();
    if (auto s = machine.readString(registryKey(), "ShowConfigY"))
        y = QString::fromStdString(*s).toInt();
    ui::moveOnScreen(this, {x, y});

    busTarget = platform::bus().registerTarget(
        "TShowConfigForm", "Port Configuration",
        platform::Handler([this](const platform::Message &m) -> int64_t {
            if (m.msg == QM_CONFIG_CHANGED)
                updateAll();
            return 0;
        }));

    for (int n = 1; n <= limits::kPorts; ++n) {
        portMap[n] = {n, {}};
        Panel &w = panels[Windows][n];
        w.exists = true;
        w.lines = {lang2Text(21, "Window") + " " + QString::number(n), " ", " "};
        w.glyph = 6;
        panels[Spectra][n].exists = true;
        panels[Spectra][n].glyph = 4;
    }
    localPorts = GetNumberOfLocalPorts();
    spectrumUpdate();
    windowUpdate();
    buildPortPanels();
    visibilityUpdate();
    view->render();
}

ConfigMap::~ConfigMap()
{
    closing = true;
    if (busTarget)
        platform::bus().unregisterTarget(busTarget);
}

QString ConfigMap::lang(int index, const char *fallback) const { return langText(index, fallback); }

void ConfigMap::buildPortPanels()
{
    const int now = GetNumberOfLocalPorts();
    const bool unchanged = now == localPorts;
    localPorts = now;
    for (int n = 1; n <= limits::kPorts; ++n) {
        panels[Ports][n] = Panel{};
        if (unchanged)
            portMap[n] = {n, {}};
        if (CheckPortAvailable(n)) {
            panels[Ports][n].exists = true;
            portMap[n].port = n;
        }
    }
    portUpdate();
}

void ConfigMap::setPortGlyph(int n)
{
    const bool acquiring = AcquisitionStatus(portMap[n].port, 0) != 0;
    panels[Ports][n].glyph = portMap[n].address.empty() ? (acquiring ? 1 : 0) : (acquiring ? 3 : 2);
}

void ConfigMap::portUpdate()
{
    for (int n = 1; n <= limits::kPorts; ++n) {
        if (!CheckPortAvailable(n))
            continue;
        Panel &pp = panels[Ports][n];
        pp.exists = true;
        const int p = portMap[n].port;
        char serial[256] = {0};
        GetSerialNumber(p, 0, serial);
        pp.lines = {lang(48, "Port") + " " + QString::number(n), familyName(GetCardType(p, 0)),
                    base::fromCp1252(serial)};
        pp.hint.clear();
        uint8_t kind = 0;
        if (GetTCPConnected(p, &kind)) {
            int32_t index = 0;
            unsigned char address[256] = {0};
            GetPortTCPInfo(p, &index, address, 255);
            portMap[n].address = base::getShortString(address);
            pp.hint = base::fromCp1252(portMap[n].address);
        } else {
            portMap[n].address.clear();
        }
        setPortGlyph(n);
        addLine(Ports, n, Spectra, n);
    }
}

void ConfigMap::spectrumUpdate()
{
    for (int n = 1; n <= limits::kPorts; ++n) {
        Panel &sp = panels[Spectra][n];
        const int s = portMap[n].port;
        char name[1024] = {0};
        GetSpectrumName(s, name);
        const std::string shortName = shortSpectrumName(name);
        sp.lines[0] = lang(29, "Spectrum") + " " + QString::number(n);
        sp.lines[1] = shortName.empty() ? " " : base::fromCp1252(shortName);
        sp.lines[2] = QString::number(GetSpectrumLength(0, s));
        const std::string times =
            base::toCp1252(lang(14, "Real")) + ": " + general(GetRealTime(0, s)) + "[s]  " +
            base::toCp1252(lang(13, "Live")) + ": " + general(GetLifeTime(0, s)) + "[s]";
        double a = 0, b = 0, c = 0, d = 0;
        GetEnergyCalibration(s, &a, &b, &c, &d);
        const std::string calibration = calibrationText(a, b, c, d);
        sp.hint = base::fromCp1252(calibration.empty() ? times : calibration + "\n\r" + times);
    }
}

void ConfigMap::windowUpdate()
{
    for (int w = 1; w <= limits::kWindows; ++w) {
        Panel &wp = panels[Windows][w];
        wp.lines = {lang2Text(21, "Window") + " " + QString::number(w), " ", " "};
        wp.hint.clear();
        const int s = GetWindowSpectrumNumber(w);
        if (limits::isSpectrum(s)) {
            addLine(Spectra, s, Windows, w);
            wp.hint = lang(29, "Spectrum") + " " + QString::number(s);
            char name[1024] = {0};
            GetSpectrumName(portMap[s].port, name);
            const std::string shortName = shortSpectrumName(name);
            wp.lines[1] = shortName.empty() ? " " : base::fromCp1252(shortName);
        }
    }
}

void ConfigMap::visibilityUpdate()
{
    for (int w = 1; w <= limits::kWindows; ++w) {
        panels[Windows][w].red = GetWindowVisible(w);
        panels[Windows][w].glyph = panels[Windows][w].red ? 6 : 5;
    }
}

void ConfigMap::addLine(Column from, int a, Column to, int b)
{
    const QRect ra = panelRect(from, a), rb = panelRect(to, b);
    connections.push_back({ra.right() + 1, ra.top() + 29, rb.left(), rb.top() + 29});
}

void ConfigMap::updateAll()
{
    if (closing || updating)
        return;
    updating = true;
    connections.clear();
    if (GetNumberOfLocalPorts() != localPorts)
        buildPortPanels();
    else
        portUpdate();
    windowUpdate();
    spectrumUpdate();
    visibilityUpdate();
    view->render();
    updating = false;
}

void ConfigMap::swapPorts(int dragged, int droppedOn)
{
    if (dragged == droppedOn || !panels[Ports][dragged].exists || !panels[Ports][droppedOn].exists)
        return;
    Panel &a = panels[Ports][dragged], &b = panels[Ports][droppedOn];
    std::swap(a.lines[1], b.lines[1]);
    std::swap(a.lines[2], b.lines[2]);
    std::swap(a.hint, b.hint);
    std::swap(portMap[dragged], portMap[droppedOn]);
    for (int n = 1; n <= limits::kPorts; ++n)
        if (panels[Ports][n].exists)
            setPortGlyph(n);
    updateAll();
}

void ConfigMap::connectSpectrum(int s, int w)
{
    const QRect rw = panelRect(Windows, w);
    const int anchorX = rw.left(), anchorY = rw.top() + 29;
    std::erase_if(connections, [&](const Line &l) { return l.x2 == anchorX && l.y2 == anchorY; });
    addLine(Spectra, s, Windows, w);
    SetWindowSpectrumNumber(w, s);
    Panel &wp = panels[Windows][w];
    char name[1024] = {0};
    GetSpectrumName(portMap[s].port, name);
    const std::string shortName = shortSpectrumName(name);
    wp.lines[1] = shortName.empty() ? " " : base::fromCp1252(shortName);
    wp.hint = lang(29, "Spectrum") + " " + QString::number(s);
    view->render();
}

bool ConfigMap::save()
{
    std::array<int32_t, limits::kPorts> order{};
    for (int n = 1; n <= limits::kPorts; ++n)
        order[n - 1] = CheckPortAvailable(n) ? portMap[n].port : 0;
    if (!SavePortMappingOrder(order.data(), limits::kPorts)) {
        showMessageBox(this, base::toCp1252(langText(137, "Error")),
                       base::toCp1252(langText(108, "&Save").remove('&')) + ": PORTMAPPING.TXT", 16,
                       languageButtonTexts());
        return false;
    }
    // A second between the steps, with the events running (no sleeping).
    auto wait = [] {
        if (g_saveStepMs <= 0)
            return;
        QEventLoop loop;
        QTimer::singleShot(g_saveStepMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QPointer<ConfigMap> self(this);
    wait();
    EvaluatePortMapping();
    wait();
    EvaluateNetworkConfiguration();
    wait();
    if (!self)
        return true;
    buildPortPanels();
    updateAll();
    return true;
}

void ConfigMap::closeEvent(QCloseEvent *event)
{
    closing = true;
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    machine.writeString(registryKey(), "ShowConfigX", std::to_string(x()));
    machine.writeString(registryKey(), "ShowConfigY", std::to_string(y()));
    connections.clear();
    QWidget::closeEvent(event);
}

ConfigCanvas::ConfigCanvas(ConfigMap *owner) : QWidget(owner), map(owner)
{
    setObjectName("MapCanvas");
    setMouseTracking(true);
    setFixedSize(kImageWidth, limits::kPorts * kPitch + 2 * kTopOffset);
}

std::pair<int, int> ConfigCanvas::panelAt(const QPoint &p) const
{
    for (int c = 0; c < 3; ++c) {
        if (p.x() < kColumnLeft[c] || p.x() >= kColumnLeft[c] + kPanelWidth)
            continue;
        const int n = (p.y() - kTopOffset) / kPitch + 1;
        if (limits::isPort(n) && ConfigMap::panelRect(ConfigMap::Column(c), n).contains(p) &&
            map->panels[c][n].exists)
            return {c, n};
    }
    return {-1, 0};
}

// The picture: bands from the darker top to the lighter bottom, the lines
// as shaded bands (the hovered row's in gold), the panels over them.
void ConfigCanvas::render()
{
    const int w = width(), h = height();
    if (picture.size() != size())
        picture = QImage(size(), QImage::Format_RGB32);
    QPainter p(&picture);
    const int bands = std::min(100, h);
    for (int i = 0; i <= bands; ++i) {
        const int y0 = nearest(double(h) / bands * i), y1 = nearest(double(h) / bands * (i + 1));
        p.fillRect(0, y0, w, y1 - y0, blend(kDark, kLight, double(i) / bands));
    }
    const int hoverRow =
        hoverPanel > 0
            ? ConfigMap::panelRect(ConfigMap::Column(std::max(hoverColumn, 0)), hoverPanel).top() +
                  29
            : -1;
    for (const ConfigMap::Line &l : map->connections) {
        if (l.x1 <= 0)
            continue;
        const int y1 = l.y1 + 5, y2 = l.y2 + 5;
        const bool lit = l.y1 == hoverRow && hoverColumn != 2;
        const double length = std::hypot(l.x2 - l.x1, y2 - y1);
        const int k = std::max(1, nearest(length * 7 / 115));
        const QColor c0 = lit ? QColor(190, 153, 24) : QColor(118, 127, 144);
        const QColor c1 = lit ? QColor(248, 244, 210) : QColor(255, 255, 255);
        for (int j = 1; j <= k; ++j) {
            p.setPen(lit && j == k ? QColor(225, 208, 138) : blend(c0, c1, double(j) / k));
            if (k <= 14)
                p.drawLine(l.x1, y1 - j, l.x2, y2 - j);
            else
                p.drawLine(l.x1 + nearest((k - j) * 115 / length), y1,
                           l.x2 - nearest(j * 115 / length), y2);
        }
    }
    static const QColor glyphColours[7] = {
        QColor(128, 128, 128), QColor(0, 170, 0),     QColor(70, 110, 200), QColor(0, 120, 255),
        QColor(200, 150, 40),  QColor(150, 150, 150), QColor(220, 40, 40)};
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    for (int c = 0; c < 3; ++c)
        for (int n = 1; n <= limits::kPorts; ++n) {
            const ConfigMap::Panel &panel = map->panels[c][n];
            if (!panel.exists)
                continue;
            const QRect r = ConfigMap::panelRect(ConfigMap::Column(c), n);
            p.fillRect(r, palette().color(QPalette::Button));
            p.setPen(Qt::white);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(QColor(100, 100, 100));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            const QRect glyph(r.left() + 10, r.top() + 13, 32, 32);
            p.fillRect(glyph.adjusted(4, 4, -4, -4), glyphColours[std::clamp(panel.glyph, 0, 6)]);
            p.setPen(c == 2 && panel.red ? QColor(200, 0, 0) : Qt::black);
            for (int i = 0; i < 3; ++i)
                p.drawText(QRect(r.left() + 50, r.top() + 4 + i * 17, r.width() - 54, 17),
                           Qt::AlignLeft | Qt::AlignVCenter, panel.lines[i]);
        }
    p.setPen(QColor(192, 192, 192));
    p.drawLine(w - 1, 0, w - 1, h);
    update();
}

void ConfigCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, picture);
}

void ConfigCanvas::mousePressEvent(QMouseEvent *event)
{
    const auto [c, n] = panelAt(event->position().toPoint());
    pressColumn = c;
    pressPanel = n;
    dragging = event->button() == Qt::LeftButton && c >= 0 && c < 2;
}

void ConfigCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::MiddleButton)
        return;
    const auto [c, n] = panelAt(event->position().toPoint());
    // A spectrum dragged onto a window panel connects at once.
    if (dragging && pressColumn == ConfigMap::Spectra && c == ConfigMap::Windows) {
        dragging = false;
        map->connectSpectrum(pressPanel, n);
        return;
    }
    if (c != hoverColumn || n != hoverPanel) {
        hoverColumn = c;
        hoverPanel = n;
        render();
    }
}

void ConfigCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const auto [c, n] = panelAt(event->position().toPoint());
    const bool wasDragging = dragging;
    dragging = false;
    if (wasDragging && pressColumn == ConfigMap::Ports && c == ConfigMap::Ports &&
        n != pressPanel) {
        map->swapPorts(pressPanel, n);
        return;
    }
    // A click on a window panel opens or closes that window.
    if (c == ConfigMap::Windows && pressColumn == c && pressPanel == n) {
        if (QumaWin *main = mainWindow()) {
            if (GetWindowVisible(n))
                main->closeSpectrumWindow(n);
            else
                main->openSpectrumWindow(n);
        }
        map->visibilityUpdate();
        render();
    }
}

bool ConfigCanvas::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const auto [c, n] = panelAt(help->pos());
        if (c >= 0 && !map->panels[c][n].hint.isEmpty())
            QToolTip::showText(help->globalPos(), map->panels[c][n].hint, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

ConfigMap *openConfigMap(QWidget *mainWindow)
{
    if (!g_map)
        g_map = new ConfigMap(mainWindow);
    ui::showActive(g_map);
    return g_map;
}

} // namespace shell
