#pragma once
// The information window (window number 0): one display line per line of the
// template "Info.txt" in the configuration directory, each a caption and a
// live value from the core library (clock, chronometers, GPS fix, weight,
// shared variables, spectrum channels) shown as text, percentage gauge or
// lamp. It refreshes every second, rebuilds itself when the template
// changes and fits its fonts to its size.
//
// Template: line 1 is the window caption; every further line holds a caption
// token and a field token (a token ends at a blank; one that begins with '"'
// runs to the next '"' that is followed by a blank or ends the line). A line
// with fewer than two tokens is skipped; a caption "@" hides the caption.
// At most 31 display lines are read; further lines are ignored.
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace ui {
class LedPanel;
}

namespace shell {

inline constexpr int kInfoLines = 31;

// The caption and field tokens of a template line; nothing when the line
// holds fewer than two tokens.
std::optional<std::pair<std::string, std::string>> infoTokens(const std::string &line);

// The value of a field token.
struct InfoValue {
    enum class Kind { Text, Gauge, Led };
    Kind kind = Kind::Text;
    std::string text;  // Text
    int percent = 0;   // Gauge: 0..100
    bool green = true; // Gauge: within its alarm level
    bool on = false;   // Led
    // Text written on every pass, not only when it differs (clock values).
    bool always = false;
};
// Evaluates a field token; nothing when the field cannot be evaluated (a
// malformed number, a format that does not fit its value, a chronometer
// other than 0 or 1): the line then keeps what it shows.
std::optional<InfoValue> evaluateInfoField(const std::string &token);

// A shared variable's format text is used only when it holds exactly one
// conversion of the allowed letters (and no '*'); "%%" is no conversion.
bool singleConversion(const std::string &format, const std::string &letters);

class InfoWindow : public QWidget {
    Q_OBJECT
public:
    // Reads the template of the configuration directory (with its trailing
    // separator).
    explicit InfoWindow(const std::string &configDirectory, QWidget *parent = nullptr);
    ~InfoWindow() override;

    void initForm();
    // One refresh pass.
    void refr();
    // The timer's job: rebuilds when the template changed, else refreshes.
    void timerTick();
    // Sets the colour and stores it as window 0's background colour.
    void changeColor(const QColor &color);

    int lineCount() const { return count; }
    QString captionText(int line) const;
    QString valueText(int line) const;
    QWidget *display(int line) const; // the one shown of value, gauge and lamp
    int fontPointSize() const { return fontSize; }

    // The smallest font the fitting may choose.
    static constexpr int kMinimumFontSize = 6;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Line {
        QLabel *caption = nullptr;
        QLabel *value = nullptr;
        QProgressBar *gauge = nullptr;
        ui::LedPanel *led = nullptr;
        bool captionShown = true;
    };
    struct Stamp {
        qint64 time = 0, size = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp readStamp() const;
    void storeGeometry();
    void freeLines();
    void layoutLines();
    void measure(int &captionWidth, int &valueWidth, int &textHeight) const;
    void updateLine(int i, const std::string &caption, const std::string &field);

    std::string templatePath;
    Stamp stamp;
    std::array<Line, kInfoLines> lines{};
    int count = 0;
    int fontSize = 8;
    int lastCaptionWidth = -1, lastValueWidth = -1;
    bool closing = false, refreshing = false, reloading = false;
    bool layoutRequested = true, layoutDone = false, layoutRunning = false;
    QTimer *timer = nullptr;
    QColor background;
};

// Opens the information window as window 0 in the main window's area (its
// sub-window, deleted when closed); nothing without an area.
QWidget *openInformationWindow(QWidget *mainWindow, const std::string &configDirectory);

} // namespace shell
