#include "app/shell/infowindow.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>

#include <cmath>
#include <fstream>

#include "base/strings.h"
#include "ui/ledpanel.h"
#include "ui/wincolor.h"
#include "app/shell/formplace.h"
#include "app/shell/qumawin.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace shell {

namespace {

constexpr const char *kCaptionFont = "Arial";
constexpr const char *kValueFont = "MonoSpac821 BT";

using base::upper;

std::string cText(const char *buffer) { return std::string(buffer); }

// Reads the shared variable's number n right after the keyword at pos: one
// digit, or two when the character after the first is not ']'.
std::optional<int> variableNumber(const std::string &token, std::size_t pos)
{
    if (pos >= token.size() || token[pos] < '0' || token[pos] > '9')
        return std::nullopt;
    int n = token[pos] - '0';
    if (pos + 1 < token.size() && token[pos + 1] != ']') {
        if (token[pos + 1] < '0' || token[pos + 1] > '9')
            return std::nullopt;
        n = n * 10 + (token[pos + 1] - '0');
    }
    return n;
}

std::string twoDigits(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// The template's lines after the caption line, at most kInfoLines of them
// that yield two tokens.
std::vector<std::pair<std::string, std::string>> templateLines(const std::string &path,
                                                               std::string *caption)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return out;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 255)
            line.resize(255);
        if (first) {
            first = false;
            if (caption)
                *caption = line;
            continue;
        }
        if (auto t = infoTokens(line)) {
            out.push_back(*t);
            if (out.size() == kInfoLines)
                break;
        }
    }
    return out;
}

} // namespace

std::optional<std::pair<std::string, std::string>> infoTokens(const std::string &line)
{
    std::string tokens[2];
    std::size_t pos = 0;
    for (int k = 0; k < 2; ++k) {
        if (pos >= line.size())
            return std::nullopt;
        std::size_t end;
        if (line[pos] == '"') {
            // Runs to the next quote that is followed by a blank or ends the line.
            std::size_t q = pos + 1;
            while (q < line.size() &&
                   !(line[q] == '"' && (q + 1 == line.size() || line[q + 1] == ' ')))
                ++q;
            tokens[k] = line.substr(pos + 1, q - pos - 1);
            end = q < line.size() ? q + 1 : q;
        } else {
            end = line.find(' ', pos);
            if (end == std::string::npos)
                end = line.size();
            tokens[k] = line.substr(pos, end - pos);
        }
        pos = end;
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (tokens[k].empty())
            return std::nullopt;
    }
    return std::make_pair(tokens[0], tokens[1]);
}

bool singleConversion(const std::string &format, const std::string &letters)
{
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ 0#.0123456789").find(format[j]) != std::string_view::npos)
            ++j;
        if (j >= format.size() || format[j] == '*')
            return false;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'L'))
            ++j;
        if (j >= format.size())
            return false;
        const char c = format[j];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (letters.find(lower) == std::string::npos)
            return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

std::optional<InfoValue> evaluateInfoField(const std::string &token)
{
    const std::string key = upper(token);
    InfoValue v;
    if (const auto p = key.find("[CHRONO"); p != std::string::npos) {
        const std::size_t at = p + 7;
        if (at >= key.size() || (key[at] != '0' && key[at] != '1'))
            return std::nullopt;
        uint16_t h = 0, m = 0, s = 0;
        GetChronometerTime(key[at] - '0', &h, &m, &s);
        v.text = twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s) + " ";
        v.always = true;
        return v;
    }
    if (const auto p = key.find("[DLLFLOATPERCENTAGE"); p != std::string::npos) {
        const auto n = variableNumber(key, p + 19);
        if (!n)
            return std::nullopt;
        const double max = GetDllFloatMaxValue(*n);
        const double percent = max == 0 ? 0 : GetDllFloat(*n) * 100 / max;
        v.kind = InfoValue::Kind::Gauge;
        v.percent = static_cast<int>(std::clamp(std::round(percent), 0.0, 100.0));
        v.green = GetDllFloatPercentageAlarm(*n) >= percent;
        return v;
    }
    if (const auto p = key.find("[DLLFLOAT"); p != std::string::npos) {
        const auto n = variableNumber(key, p + 9);
        if (!n)
            return std::nullopt;
        char format[256] = {0};
        GetDllFloatFormat(*n, format);
        std::string f = cText(format);
        if (f.empty() || upper(f).find('F') == std::string::npos)
            f = "%f";
        if (!singleConversion(f, "efgnm"))
            return std::nullopt;
        std::string error;
        const std::string text = base::safeFormat(f, {GetDllFloat(*n)}, &error);
        if (!error.empty())
            return std::nullopt;
        v.text = text + " ";
        return v;
    }
    if (const auto p = key.find("[DLLSTRING"); p != std::string::npos) {
        const auto n = variableNumber(key, p + 10);
        if (!n)
            return std::nullopt;
        char format[256] = {0}, value[256] = {0};
        GetDllStringFormat(*n, format);
        GetDllString(*n, value);
        std::string f = cText(format);
        if (f.empty() || upper(f).find('S') == std::string::npos)
            f = "%s";
        if (!singleConversion(f, "s"))
            return std::nullopt;
        std::string error;
        std::string text = base::safeFormat(f, {cText(value)}, &error);
        if (!error.empty())
            return std::nullopt;
        text += " ";
        std::replace(text.begin(), text.end(), '_', ' ');
        v.text = text;
        return v;
    }
    if (const auto p = key.find("[DLLBOOLEAN"); p != std::string::npos) {
        const auto n = variableNumber(key, p + 11);
        if (!n)
            return std::nullopt;
        v.kind = InfoValue::Kind::Led;
        v.on = GetDllBoolean(*n);
        return v;
    }
    if (key.find("[TIME]") != std::string::npos) {
        v.text = base::formatDateTime("hh:nn:ss", platform::clock().now()) + " ";
        v.always = true;
        return v;
    }
    if (key.find("[GPS]") != std::string::npos) {
        double lat = 0, lon = 0;
        int32_t fix = 0;
        char ns = ' ', ew = ' ';
        GetGPSCoordinates(&lat, &lon, &fix, &ns, &ew);
        unsigned char text[256] = {0};
        GetGPSText(text, lat, lon, ns, ew);
        v.text = std::to_string(fix) + "  " + base::getShortString(text) + " ";
        v.always = true;
        return v;
    }
    if (const auto p = key.find("[DERGA"); p != std::string::npos) {
        // "[DERGA,a,b,c,d]": spectra a, b, c at the cursor of window d.
        std::string rest = key.substr(p + 6);
        if (rest.empty() || rest[0] != ',' || rest.back() != ']')
            return std::nullopt;
        rest = rest.substr(1, rest.size() - 2);
        int numbers[4];
        std::size_t start = 0;
        for (int k = 0; k < 4; ++k) {
            const std::size_t comma = k < 3 ? rest.find(',', start) : rest.size();
            if (comma == std::string::npos)
                return std::nullopt;
            int32_t value = 0;
            if (!base::parseInt32(rest.substr(start, comma - start), value))
                return std::nullopt;
            numbers[k] = value;
            start = comma + 1;
        }
        const int channel = static_cast<int>(GetCursorPosition(numbers[3]));
        const double lon = GetChannel(0, numbers[0], channel) / 10000.0;
        const double lat = GetChannel(0, numbers[1], channel) / 10000.0;
        const double qual = GetChannel(0, numbers[2], channel) / 100.0;
        v.text = "Lon=" + base::formatFloat("00000.0000", lon) +
                 " Lat=" + base::formatFloat("00000.0000", lat) +
                 " Qual=" + base::formatFloat("0.00", qual);
        v.always = true;
        return v;
    }
    if (key.find("[WEIGHT]") != std::string::npos) {
        v.text = base::formatFixed(GetWeight(), 3) + " ";
        v.always = true;
        return v;
    }
    if (key.find("[NOW]") != std::string::npos) {
        v.text = base::formatDateTime("dd.mm.yyyy hh:nn:ss", platform::clock().now()) + " ";
        v.always = true;
        return v;
    }
    unsigned char text[256];
    base::putShortString(text, token);
    InsertSpaces(text);
    v.text = base::getShortString(text) + " ";
    return v;
}

InfoWindow::InfoWindow(const std::string &configDirectory, QWidget *parent)
    : QWidget(parent), templatePath(configDirectory + "Info.txt")
{
    setObjectName("MsgWindow");
    setMinimumSize(150, 120);
    stamp = readStamp();
    background = ui::winColor(static_cast<uint32_t>(GetWindowBGColor(0)));
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(5000);
    connect(timer, &QTimer::timeout, this, [this] { timerTick(); });
}

InfoWindow::~InfoWindow() { closing = true; }

InfoWindow::Stamp InfoWindow::readStamp() const
{
    const QFileInfo f(QString::fromStdString(templatePath));
    if (!f.exists())
        return {};
    return {f.lastModified().toMSecsSinceEpoch(), f.size()};
}

void InfoWindow::freeLines()
{
    for (Line &l : lines) {
        delete l.caption;
        delete l.value;
        delete l.gauge;
        delete l.led;
        l = Line{};
    }
    count = 0;
}

void InfoWindow::initForm()
{
    closing = refreshing = false;
    std::string caption;
    const auto entries = templateLines(templatePath, &caption);
    setWindowTitle(base::fromCp1252(caption));
    int i = 0;
    for (std::size_t k = 0; k < entries.size(); ++k, ++i) {
        Line &l = lines[i];
        l.caption = new QLabel(this);
        l.caption->setAlignment(Qt::AlignCenter);
        l.caption->setFont(QFont(kCaptionFont));
        l.caption->setObjectName(QString("Caption%1").arg(i));
        l.value = new QLabel(this);
        l.value->setObjectName(QString("Value%1").arg(i));
        l.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l.value->setFont(QFont(kValueFont));
        l.value->setAutoFillBackground(true);
        QPalette pal = l.value->palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        l.value->setPalette(pal);
        l.value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l.value->setFixedWidth(150);
        l.gauge = new QProgressBar(this);
        l.gauge->setObjectName(QString("Gauge%1").arg(i));
        l.gauge->setRange(0, 100);
        l.gauge->setAlignment(Qt::AlignCenter);
        l.led = new ui::LedPanel(this);
        l.led->setObjectName(QString("Led%1").arg(i));
        l.led->setStyle(ui::LedPanel::Style::Rectangle);
        l.led->setFrameWidth(1);
        l.led->setBevelWidth(1);
        for (QWidget *w : std::initializer_list<QWidget *>{l.caption, l.value, l.gauge, l.led})
            w->hide();
    }
    count = i;
    layoutRequested = true;
    layoutDone = false;
    timer->start();
}

void InfoWindow::timerTick()
{
    timer->stop();
    if (timer->interval() > 1000)
        timer->setInterval(1000);
    if (closing)
        return;
    const Stamp now = readStamp();
    if (now == stamp) {
        refr();
    } else {
        reloading = true;
        stamp = now;
        freeLines();
        initForm();
        layoutRequested = true;
        layoutDone = false;
        reloading = false;
    }
    if (!closing)
        timer->start();
}

void InfoWindow::updateLine(int i, const std::string &caption, const std::string &field)
{
    Line &l = lines[i];
    const QString c = base::fromCp1252(caption);
    if (l.caption->text() != c)
        l.caption->setText(c);
    l.captionShown = caption != "@";
    l.caption->setVisible(l.captionShown);
    const auto v = evaluateInfoField(field);
    if (!v)
        return; // the line keeps what it showed
    switch (v->kind) {
    case InfoValue::Kind::Gauge: {
        l.gauge->setValue(v->percent);
        QPalette pal = l.gauge->palette();
        pal.setColor(QPalette::Highlight, v->green ? QColor(0, 160, 0) : QColor(220, 0, 0));
        l.gauge->setPalette(pal);
        l.gauge->show();
        l.value->hide();
        l.led->hide();
        break;
    }
    case InfoValue::Kind::Led:
        l.led->setChecked(v->on);
        l.led->show();
        l.value->hide();
        l.gauge->hide();
        break;
    case InfoValue::Kind::Text: {
        const QString t = base::fromCp1252(v->text);
        if (v->always || l.value->text() != t)
            l.value->setText(t);
        l.value->show();
        l.gauge->hide();
        l.led->hide();
        break;
    }
    }
}

void InfoWindow::refr()
{
    if (closing || reloading)
        return;
    timer->stop();
    refreshing = true;
    if (count > 0) {
        const auto entries = templateLines(templatePath, nullptr);
        for (int i = 0; i < count && i < static_cast<int>(entries.size()); ++i) {
            if (closing)
                break;
            updateLine(i, entries[i].first, entries[i].second);
        }
    }
    if (layoutRequested)
        layoutLines();
    int cw = 0, vw = 0, th = 0;
    measure(cw, vw, th);
    if (cw == lastCaptionWidth && vw == lastValueWidth) {
        layoutDone = true;
    } else {
        layoutRequested = true;
        layoutDone = false;
    }
    refreshing = false;
    if (!timer->isActive() && !closing)
        timer->start();
}

void InfoWindow::measure(int &captionWidth, int &valueWidth, int &textHeight) const
{
    QFont cf(kCaptionFont);
    cf.setPointSize(fontSize);
    QFont vf(kValueFont);
    vf.setPointSize(fontSize);
    const QFontMetrics cm(cf), vm(vf);
    captionWidth = valueWidth = textHeight = 0;
    for (int i = 0; i < count; ++i) {
        const Line &l = lines[i];
        if (l.captionShown) {
            captionWidth = std::max(captionWidth, cm.horizontalAdvance(l.caption->text() + "  "));
            textHeight = std::max(textHeight, cm.height());
        }
        if (!l.value->isHidden()) {
            valueWidth = std::max(valueWidth, vm.horizontalAdvance(l.value->text() + " ") + 20);
            textHeight = std::max(textHeight, vm.height());
        }
    }
}

// Lays the display lines out over the window: margins and gaps in parts of
// the size, a font that lets the widest caption and value fit, never below
// the smallest size.
void InfoWindow::layoutLines()
{
    if (closing || layoutRunning)
        return;
    layoutRunning = true;
    const int w = width(), h = height();
    const int topMargin = static_cast<int>(std::lround(h * 0.02));
    const int leftMargin = static_cast<int>(std::lround(w * 0.05));
    // The gap is a part of the height, but never more than a quarter of a
    // row, so that many lines keep room for their text.
    const int rowPitch = count > 0 ? (h - 2 * topMargin) / count : h;
    const int lineGap = std::max(3, std::min(static_cast<int>(h * 0.03), rowPitch / 4));
    const int gap = static_cast<int>(std::lround(w * 0.095));
    if (count == 0) {
        layoutRunning = false;
        layoutDone = true;
        layoutRequested = false;
        return;
    }
    const int lineHeight = std::max(1, (h - 2 * topMargin - count * lineGap) / count);
    fontSize =
        static_cast<int>(std::lround(lineHeight / 2.0 <= w / 24.0 ? lineHeight / 2.0 : w / 24.0));
    fontSize = std::max(fontSize, kMinimumFontSize);
    // Fit: scale to the needed width and the line height, then shrink by a
    // tenth while the lines are too wide, down to the smallest size.
    int cw = 0, vw = 0, th = 0;
    measure(cw, vw, th);
    auto needed = [&] { return cw + vw + 2 * leftMargin + std::max(gap, 1); };
    const double scale = std::min(double(w) / needed(), double(lineHeight) / std::max(th, 1));
    if (scale != 1)
        fontSize = std::max(kMinimumFontSize, static_cast<int>(fontSize * scale));
    measure(cw, vw, th);
    while (needed() > w && fontSize > kMinimumFontSize) {
        fontSize = std::max(kMinimumFontSize, static_cast<int>(fontSize * 0.9));
        measure(cw, vw, th);
    }
    lastCaptionWidth = cw;
    lastValueWidth = vw;
    if (vw == 0)
        vw = w - 2 * leftMargin - cw - gap;
    for (int i = 0; i < count; ++i) {
        Line &l = lines[i];
        const int top = i * (lineHeight + lineGap) + topMargin;
        QFont cf(kCaptionFont);
        cf.setPointSize(fontSize);
        l.caption->setFont(cf);
        QPalette cp = l.caption->palette();
        cp.setColor(QPalette::WindowText, background.lightness() < 128 ? Qt::white : Qt::black);
        l.caption->setPalette(cp);
        l.caption->setGeometry(leftMargin, top, cw, lineHeight);
        QFont vf(kValueFont);
        vf.setPointSize(fontSize);
        const QRect r = l.captionShown ? QRect(leftMargin + cw + gap, top - 1, vw, lineHeight + 2)
                                       : QRect(leftMargin, top - 1, cw + vw + gap, lineHeight + 2);
        for (QWidget *d : std::initializer_list<QWidget *>{l.value, l.gauge, l.led}) {
            d->setFont(vf);
            if (d == l.value)
                l.value->setFixedWidth(r.width());
            d->setGeometry(r);
        }
        l.value->setAlignment((l.captionShown ? Qt::AlignRight : Qt::AlignHCenter) |
                              Qt::AlignVCenter);
    }
    layoutRunning = false;
    layoutDone = true;
    layoutRequested = false;
}

void InfoWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!layoutRunning) {
        layoutRequested = true;
        layoutDone = false;
        layoutLines();
    }
}

void InfoWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), background);
}

void InfoWindow::changeColor(const QColor &color)
{
    background = color;
    SetWindowBGColor(0, static_cast<int32_t>(ui::toWinColor(color)));
    update();
}

void InfoWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *a = menu.addAction(lang2Text(44, "Select background color"));
    a->setObjectName("ChangeColorMenu");
    if (menu.exec(event->globalPos()) == a) {
        const QColor c = QColorDialog::getColor(background, this, noAmpersand(lang2Text(44)));
        if (c.isValid())
            changeColor(c);
    }
}

QString InfoWindow::captionText(int line) const
{
    return line >= 0 && line < count ? lines[line].caption->text() : QString();
}

QString InfoWindow::valueText(int line) const
{
    return line >= 0 && line < count ? lines[line].value->text() : QString();
}

QWidget *InfoWindow::display(int line) const
{
    if (line < 0 || line >= count)
        return nullptr;
    const Line &l = lines[line];
    for (QWidget *d : std::initializer_list<QWidget *>{l.value, l.gauge, l.led})
        if (!d->isHidden())
            return d;
    return nullptr;
}

// Stores window 0's geometry in percent of the main window's area and
// whether it comes back at the next start: only when it was open while the
// program closed.
void InfoWindow::storeGeometry()
{
    QWidget *frame = parentWidget() ? parentWidget() : this;
    QWidget *area = frame->parentWidget();
    if (!area || area->width() <= 0 || area->height() <= 0)
        return;
    auto clampPercent = [](double v) { return std::clamp(v, 0.0, 100.0); };
    const double l = clampPercent(frame->x() * 100.0 / area->width());
    const double t = clampPercent(frame->y() * 100.0 / area->height());
    const double w = clampPercent(frame->width() * 100.0 / area->width());
    const double h = clampPercent(frame->height() * 100.0 / area->height());
    UpdateWindowInfo(0, l, t, w, h);
    Settings settings(platform::installationSection());
    const QumaWin *main = mainWindow();
    settings.writeBool("SpecForm\\Spec0Visible", main && main->state().programClosing);
    settings.writeString("Specform\\Spec0X", base::formatFixed(l, 3));
    settings.writeString("Specform\\Spec0Y", base::formatFixed(t, 3));
    settings.writeString("Specform\\Spec0XW", base::formatFixed(w, 3));
    settings.writeString("Specform\\Spec0YW", base::formatFixed(h, 3));
}

void InfoWindow::closeEvent(QCloseEvent *event)
{
    if (!closing)
        storeGeometry();
    closing = true;
    timer->stop();
    freeLines();
    SetWindowVisible(0, false);
    QWidget::closeEvent(event);
}

QWidget *openInformationWindow(QWidget *mainWindow, const std::string &configDirectory)
{
    auto *area = mainWindow->findChild<QMdiArea *>();
    if (!area)
        return nullptr;
    auto *form = new InfoWindow(configDirectory);
    QMdiSubWindow *sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The geometry in percent of the main window's area that the core keeps
    // for window 0.
    double l = 0, t = 0, w = 0, h = 0;
    GetWindowInfo(0, &l, &t, &w, &h);
    const QSize client = area->viewport()->size();
    if (w > 0 && h > 0)
        sub->setGeometry(static_cast<int>(std::lround(client.width() * l / 100)),
                         static_cast<int>(std::lround(client.height() * t / 100)),
                         static_cast<int>(client.width() * w / 100),
                         static_cast<int>(client.height() * h / 100));
    else
        sub->resize(360, 260);
    SetWindowVisible(0, true);
    sub->show();
    form->initForm();
    form->refr();
    return sub;
}

} // namespace shell
