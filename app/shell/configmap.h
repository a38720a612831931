#pragma once
// The configuration map: the chain port -> spectrum -> spectrum window as
// three columns of panels joined by shaded lines, painted into an image in a
// scroll area. The operator drags a port panel onto another to exchange the
// two instruments' places, drags from a spectrum panel onto a window panel
// to show that spectrum there, clicks a window panel to open or close the
// window, and saves the port order as the core library's port mapping (the
// core writes the file through a temporary file; a failed save is told).
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "include/qumalimits.h"

class QScrollArea;

namespace shell {

class ConfigCanvas;

// The short form of a spectrum name: up to 15 characters whole, a longer one
// as "..." and its last 16 characters.
std::string shortSpectrumName(const std::string &name);
// The energy calibration text of the four coefficients, cubic to constant
// ("E=0.5x+1.2"); empty when all are 0.
std::string calibrationText(double cubic, double quadratic, double linear, double constant);

class ConfigMap : public QWidget {
    Q_OBJECT
public:
    explicit ConfigMap(QWidget *parent = nullptr);
    ~ConfigMap() override;

    struct Panel {
        std::array<QString, 3> lines;
        QString hint;
        int glyph = 0;
        bool exists = false;
        bool red = false; // window panels: the window is open
    };
    enum Column { Ports = 0, Spectra = 1, Windows = 2 };
    struct Line {
        int x1, y1, x2, y2;
    };

    // Rebuilds the whole map from the core (QM_CONFIG_CHANGED).
    void updateAll();
    // Exchanges the instruments of two port positions (a port panel dropped
    // on another).
    void swapPorts(int dragged, int droppedOn);
    // Shows spectrum s in window w (a spectrum dragged onto a window panel).
    void connectSpectrum(int s, int w);
    // Writes the port mapping in the map's order; false (and the operator is
    // told) when the file could not be written. Then the core re-orders its
    // ports and connects network ports, a second apart each.
    bool save();
    // The wait between the steps of Save (tests set 0).
    static void setSaveStepMs(int ms);

    const Panel &panel(Column c, int n) const { return panels[c][n]; }
    int portAt(int position) const { return portMap[position].port; }
    const std::vector<Line> &lines() const { return connections; }
    // Where panel n of a column lies in the map's image.
    static QRect panelRect(Column c, int n);
    ConfigCanvas *canvas() const { return view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ConfigCanvas;
    struct PortRec {
        int port = 0;
        std::string address;
    };
    void buildPortPanels();
    void portUpdate();
    void spectrumUpdate();
    void windowUpdate();
    void visibilityUpdate();
    void setPortGlyph(int n);
    void addLine(Column from, int a, Column to, int b);
    QString lang(int index, const char *fallback) const;

    std::array<std::array<Panel, limits::kSlots>, 3> panels{};
    std::array<PortRec, limits::kSlots> portMap{};
    std::vector<Line> connections;
    int localPorts = -1;
    bool closing = false, updating = false;
    ConfigCanvas *view = nullptr;
    QScrollArea *scroll = nullptr;
    int64_t busTarget = 0;
};

// The map's drawing surface: the background bands, the panels and the lines,
// and the mouse work of dragging.
class ConfigCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ConfigCanvas(ConfigMap *map);
    // Redraws the image from the map.
    void render();
    const QImage &image() const { return picture; }
    // The panel under a point of the map, column and number (0 for none).
    std::pair<int, int> panelAt(const QPoint &p) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    ConfigMap *map;
    QImage picture;
    int hoverColumn = -1, hoverPanel = 0;
    int pressColumn = -1, pressPanel = 0;
    bool dragging = false;
};

// Opens the map (one at a time) over the main window.
ConfigMap *openConfigMap(QWidget *mainWindow);

} // namespace shell
