#pragma once
// TSpectrum3DForm: the sub-spectra of one spectrum as a surface, channels
// across, sub-spectrum numbers in depth, counts as height. It stands in for
// the 2-D window of a window number whose display mode is 1 and keeps the
// same place in the main window's area.
//
// The selected channel and sub-spectrum ranges are reduced to at most 64 x 64
// bins holding the largest count of each (surface3d.h). A refresh tick every
// 2 s (while the core permits refreshing) reads the port's state, refills the
// grid and redraws the chart into a cached image. Range buttons along three
// sides narrow the ranges while held (Shift for bigger steps); the mouse
// moves the cursor (left button) or turns the surface (middle button), the
// arrow keys move the cursor too.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "app/display/surface3d.h"

class QLabel;
class QMenu;
class QToolButton;
class QPrinter;

namespace display {

class TSpectrum3DForm : public QWidget {
public:
    explicit TSpectrum3DForm(int window, QWidget *parent = nullptr);
    ~TSpectrum3DForm() override;

    // Called once right after creation by the main window.
    void Initialize(int window, int spectrum);
    // The scroll-bar flag of the window number as the main window keeps it.
    void setScrollBars(bool on);
    // The main window's print command: the chart is printed on the next tick.
    void requestPrint() { PrintRequest = true; }
    // Private window messages addressed to this window number (scroll bars).
    bool handleMessage(uint32_t msg, int64_t wParam, int64_t lParam);
    // One refresh tick (Timer1 runs it every 2 s).
    void Timer1Timer();
    // The popup menu of the chart.
    QMenu *Spectrum3DMenuPopup();

    // State, for the main window and tests.
    int windowNumber() const { return WindowNumber; }
    int spectrumNumber() const { return SpectrumNumber; }
    int xl() const { return XL; }
    int xr() const { return XR; }
    int zl() const { return ZL; }
    int zr() const { return ZR; }
    const SurfaceGrid &grid() const { return Grid; }
    const QImage &image() const { return ChartImage; }
    bool scrollBars() const { return ScrollBars; }
    bool logarithmic() const { return YMode == 1; }
    QWidget *chart() const { return Chart; }
    // Chart position of a grid point (bins of channel and sub-spectrum of the
    // last fill) at the height of a count.
    QPointF chartPoint(int channel, int sub, double count) const;
    void setCursorPosition(int channel, int sub);
    // An arrow key moves the cursor by a bin (ten with Shift).
    void moveCursorByKey(int key, bool shift);
    int cursorChannel() const { return CursorChannel; }
    int cursorSub() const { return CursorSub; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Button {
        XLBLeft,
        XLBRight,
        XRBLeft,
        XRBRight,
        YUBUp,
        YUBDown,
        YDBUp,
        YDBDown,
        ZLBLeft,
        ZLBRight,
        ZRBLeft,
        ZRBRight,
        ButtonCount
    };

    void buildControls();
    void layoutBars();
    void CheckBars();
    void placement();
    void UpdatePercValues();
    QSize hostClientSize() const;
    void applyYMode();
    void readTexts();
    void updateCaption();
    void FillDataMatrix();
    void render();
    void renderTo(QPainter &p, const QRect &area, bool printing);
    void drawWalls(QPainter &p, const Projection &proj);
    void drawAnnotation(QPainter &p, const Projection &proj, const QRect &area, bool printing);
    void printChart();
    void buttonPressed(Button b);
    void buttonReleased(Button b);
    void AxisTimerTimer();
    void XLRBUpdate();
    void YLRBUpdate();
    void ZLRBUpdate();
    void resetRanges();
    double axisLow() const;
    double axisHigh() const;
    void chooseBackground();
    QString langText(int index) const;
    QString lang2Text(int index) const;

    int WindowNumber = 0;
    int SpectrumNumber = 0;
    int Channels = 0, SubSpectra = 0;
    int XL = 0, XR = 0, ZL = 0, ZR = 0;
    int XMin = 0, XMax = 0, ZMin = 0, ZMax = 0;
    SurfaceGrid Grid;
    View3D View;
    int CursorChannel = 0, CursorSub = 0;

    // Height axis: automatic limits follow the grid.
    int YMode = -1;
    bool YAutoMax = true, YAutoMin = true;
    double YAxisMin = 0, YAxisMax = 10;

    std::array<bool, ButtonCount> Pressed{};
    bool ShiftDown = false;
    bool MovingCursor = false, Rotating = false, RightDown = false;
    QPoint LastMouse;
    bool ScrollBars = true;
    bool Closing = false;
    bool FirstPlacement = true;
    bool PrintRequest = false;
    QPoint RememberedPos{-1, -1};
    QSize RememberedClient;
    int BGColour = 0xFFFFFF;

    std::string Comment, XUnit, YUnit, SpectrumName;
    std::string CaptionKey;
    std::string ModeText;
    bool ShowTitle = false;

    QImage ChartImage;
    QTimer Timer1, AxisTimer;
    QWidget *XRange = nullptr;
    QWidget *YRange = nullptr;
    QWidget *ZRange = nullptr;
    QWidget *Chart = nullptr;
    QLabel *XLabel = nullptr;
    QLabel *YLabel = nullptr;
    QLabel *ValueLabel = nullptr;
    QLabel *AcqStatePanel = nullptr;
    QToolButton *YLinLogButton = nullptr;
    std::array<QToolButton *, ButtonCount> Buttons{};
    QToolButton *XLBAutoleft = nullptr;
    QToolButton *XRBAutoRight = nullptr;
    QToolButton *YRangeAutomax = nullptr;
    QToolButton *ZRangeAutomax = nullptr;
};

} // namespace display
