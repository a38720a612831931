#pragma once
// TSpectrumForm: the two-dimensional view of one spectrum, window number
// 1..64. Everything it shows comes from the core library: the window record
// (spectrum number, Y mode, grid, geometry, cursor, markers, text window,
// meter and alarm settings, margins) and the spectrum record (channels,
// sub-spectra, ROIs, calibration, names, presets).
//
// Drawing. A refresh pass (Refr) reads that state into a display model
// (spectrummodel.h), which SpectrumRenderer draws into a cached picture
// (spectrum columns, axes, labels, texts, frame); paintEvent shows the
// picture and draws the cursor, the markers and the middle-button selection
// over it, so moving the cursor never redraws the spectrum.
//
// Files. spectrumform.cpp: creation, texts, the hooks of the menu, keys and
// messages, clipboard and dropped files, meter and alarm, closing;
// spectrumform_pass.cpp: the refresh pass, the layout and the display model;
// spectrumform_cursor.cpp: cursor, markers and ROIs, the range rules, the
// read-outs and the hint, the mouse.
//
// Channels. Within a pass the window holds the core's refresh-active flag,
// and reads each spectrum's channel pointer and length together; every read
// is clamped to that length. The channels of the view are reduced to pixel
// columns by a full minimum/maximum scan, so a one-channel peak shows at
// every zoom.
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "app/display/plotmath.h"
#include "app/display/ratealarm.h"
#include "app/display/spectrummodel.h"
#include "app/display/spectrumrenderer.h"

class QLabel;
namespace ui {
class FramePanel;
}
class QLineEdit;
class QMenu;
class QToolButton;

namespace display {

class MeterPanel;
class NuclideLookup;
class TOverlaySelectForm;

// The popup menu (spectrummenu.h) and the keys and window messages
// (spectruminput.h) are tables of rows that act on the window's state.
class TSpectrumForm : public QWidget {
    friend class SpectrumMenu;
    friend class SpectrumInput;

public:
    // window: the window number 1..64 (what the main window's
    // NewSpectrumWindowNumber holds when it creates the form).
    explicit TSpectrumForm(int window, QWidget *parent = nullptr);
    ~TSpectrumForm() override;

    // Called once right after creation: sets every table to its empty state,
    // tells the core which spectrum the window shows and reads the saved
    // per-window settings.
    void Initialize(int window, int spectrum);
    // One refresh pass; true always (a pass that finds the window busy or
    // closing does nothing).
    bool Refr(int number = 0);
    // The comment line as the plot shows it: the spectrum's comment, or the
    // instrument server's analysis of a networked port.
    const std::string &shownCommentLine() const { return shownComment; }
    // Full recomputation of geometry, layout, scales and drawing.
    void ResizeSpec();
    // Private window messages (and the registered "WINQUMA32") addressed to
    // this window or to -1; false when the message is not for it.
    bool handleMessage(uint32_t msg, int64_t wParam, int64_t lParam);
    void UpdateCardHint();
    void SetLanguageStrings();
    void UpdatePanelMeter();
    void ChannelsToClipBoard();
    void ClipBoardToChannels();
    // Files dropped on the window (the first ".spc" file is loaded into the
    // window's spectrum, after a question when the spectrum holds data).
    void dropFiles(const QStringList &files);
    // The menu of a right click, with its entries' states for the cursor.
    QMenu *SpectrumMenuPopup();

    // The hint text for a mouse position (ROI values, energy calibration), empty when none.
    QString hintTextAt(int x, int y);

    // State, for the main window and tests.
    int windowNumber() const { return WindowNumber; }
    int spectrumNumber() const { return SpectrumNumber; }
    // The sub-spectrum the window draws (of its own spectrum).
    int shownSubSpectrum() const { return SubSpectrumNumber; }
    int firstChannel() const { return FirstChannel; }
    int lastChannel() const { return LastChannel; }
    double yMin() const { return YMin; }
    double yMax() const { return YMax; }
    bool autoMax() const { return AutoMax; }
    double cursorChannel() const { return CursorChannel; }
    QRect plotRect() const
    {
        return QRect(QPoint(PlotLeft, PlotTop), QPoint(PlotRight, PlotBottom));
    }
    double pixelsPerChannel() const { return Renderer.pixelsPerChannel(); }
    const QImage &image() const { return Renderer.image(); }
    // The last pass drew the picture again (false: it was still right).
    bool pictureDrawn() const { return PictureChanged; }
    // The last drawing cleared only what the previous one had put inside the
    // plot (the spectrum's columns and texts), not the whole inside.
    bool lastPassInPlace() const { return Renderer.lastPassInPlace(); }
    // The last drawing followed a new Y range alone (the axis and the columns' rows).
    bool lastPassRescaled() const { return Renderer.lastPassRescaled(); }
    QString cardHint() const;
    bool isClosing() const { return Closing; }
    bool scrollBars() const { return ScrollBars; }
    const RateAlarm &rateAlarm() const { return *Alarm; }
    double meterRate() const { return LastRate; }
    int meterMode() const { return MeterMode; } // 0 none, 1 count rate, 2 refresh rate
    const std::vector<int> &overlayList() const { return OverlayList; }
    void setOverlayList(std::vector<int> list) { OverlayList = std::move(list); }
    // Column x of a channel in the current view.
    int channelColumn(double channel) const;

    // The close path: save settings, stop timers, leave the core's flags
    // clear. closeEvent runs it; the main window's shutdown sets
    // host().programClosing first so that "Visible" is saved true.
    void saveSettings();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pass steps
    void readTextWindow();
    void checkBars();
    void applyGeometry(bool newValues);
    void UpdatePercValues();
    void readPortState();
    void updateCaption();
    void readServerAnalysis();
    void layout();
    void placeChildren(int meterW);
    void CheckFontSize();
    int fittingFontSize(const QString &widest) const;
    QString widestYLabel() const;
    void refitFontToYRange();
    void drawPicture(bool resize);
    bool prepareSpectrum(int spec, int overlayWindow, bool survey, Decimation &out,
                         bool &lengthChanged);
    PlotLayout plotLayout() const;
    std::vector<RoiDraw> gatherRois();
    std::vector<FunctionPoint> functionPoints() const;
    void updateReadouts();
    std::string realTimeText() const;
    std::string minMaxText() const;
    void readTimesIfDue();
    void CalcMinMaxAvrValues(const ChannelSnapshot &data, int mcsChannels);
    // Runs use on the channels (and ROI words) of the layout in place, read
    // where they lie with no resize in between; use must not call the
    // driver. False when there are none or the layout kept changing.
    bool readInLayout(int spec, const std::function<void(const ChannelSnapshot &)> &use);
    // A copy of the counts of channels from..to, made in one layout.
    ChannelSnapshot snapshot(int spec, int32_t from, int32_t to);
    double functionValue(double channel) const;

    // Commands shared by the menu, the keys and the messages
    bool countsShown() const; // the Y read-out can show gross counts (no function alone)
    bool fullView() const;
    void toggleMeterMode(int mode);
    void toggleScrollBars();
    void setScrollBars(bool on);
    void toggleEditMode();
    void requestTextZoom(int zoom);
    void requestWindowZoom(int zoom);
    QWidget *frame() const; // the MDI frame around the window, or the window

    // Range rules and steps
    void XLRBUpdate();
    void XUDBUpdate();
    void clampYRange();
    void KeyCursorUpdate();
    void XAxisTimerTimer();
    void setView(int first, int last);
    void fullRange();
    void adoptYMode(int mode);

    // Cursor, markers, ROIs
    void setCursor(double channel, bool store = true);
    void SetSpectrumCursor(int x, int y);
    void setMarker();
    void clearMarkers();
    void MarkTempROI(int from, int to);
    void setRoi();
    void deleteRoiUnderCursor();
    void zoomRoi(int left, int right);
    void nextRoi();
    // "Next Roi" has a ROI to go to.
    bool hasNextRoi() const;
    void updateNuclideLabel(int cursorX);
    // What is painted over the picture: cursor, markers, first channel,
    // pixels per channel and the Ctrl key (the cursor's colour).
    using Overlay = std::array<double, 6>;
    Overlay overlayNow() const;
    std::array<int, 3> overlayColumns(const Overlay &o) const;
    QRegion overlayRegion(const Overlay &o) const;
    QString readoutText() const;
    bool spectrumHoldsData();
    bool askFirst(const QString &text);

    // Meter and alarm
    ProcedureQueue *procedureQueue();
    QSize hostClientSize() const;
    void Timer2Timer();
    double countRate();
    int CheckMeterWidth();
    void setBackgroundColour(int colour);
    QString langText(int index) const;
    QString lang2Text(int index) const;
    void logCommand(const std::string &event);

    static std::string coreText(void (*get)(int32_t, char *), int spec);

    static constexpr int kXBarHeight = 26; // of the range bars
    static constexpr int kYBarWidth = 25;
    static constexpr int kMaxChannel = 4194303; // last channel of the largest spectrum
    static constexpr double kYHighLimit = 2e9;  // counts

    // ---- state (names as the window's model has them) ----
    int WindowNumber = 0;
    int SpectrumNumber = 0;
    int SubSpectrumNumber = 0;
    int SpectrumLength = 0;
    std::vector<uint32_t> ChannelMarks;
    bool TempMarks = false; // ChannelMarks holds a temporary ROI mark

    int FirstChannel = 0, LastChannel = 0;
    double FullFirst = 0, FullLast = 0;
    int YDisplayMode = -1;
    double YMin = 0, YMax = 10;
    double SurveyYMin = 0, SurveyYMax = 10;
    double YLowLimit = -2e9;
    double YMinSpan = 3;
    bool AutoMax = true, AutoMin = true;
    bool GridOn = false, GridOnChannels = true;
    int GridMode = -1;
    int FunctionFlag = 0;
    double CalCubic = 0, CalQuadratic = 0, CalLinear = 1, CalOffset = 0;
    bool Calibrated = false;
    double ChannelsPerColumn = 1;
    bool ShowSurvey = false, EqualScale = false, ShowActualSubSpectrum = false;
    bool ScrollBars = true;
    int TextZoom = 0, WindowZoom = 0;

    int PlotLeft = 0, PlotRight = 1, PlotTop = 0, PlotBottom = 1, PlotWidth = 1, PlotHeight = 1;
    int SurveyTop = 0, SurveyBottom = 0, SurveyHeight = 0;
    int MajorTickX = 1, MinorTickX = 1, MajorTickY = 1, MinorTickY = 1;
    int CanvasFontSize = 8, MarkerRadius = 3;

    Decimation OwnColumns; // of the last drawing: the cursor's mark word

    QColor SeriesColor = Qt::black;
    int BGColor = 0;
    std::vector<int> OverlayList;
    double FunctionCoeff[6] = {};
    std::string Comment, XUnit, YUnit, SpectrumName;
    // The cursor channel at which another spectrum came into the window (a
    // load, a handheld's transfer): no nuclide label there until the cursor
    // moves, as the label answered the place chosen on the spectrum before.
    std::optional<double> NuclideLabelHeldAt;
    std::string shownComment;
    // The instrument-server port's address and instrument (the first Orbalt
    // text) that the caption read; empty for other ports.
    std::string AnalysisAddress, AnalysisServer;
    int TextWindowMode = 0;
    std::string TextFormat; // text with the MCS marker; the value is put in as text
    std::string GpsRest;
    int GpsSpec1 = 0, GpsSpec2 = 0;
    int TextColourValue = -1;
    std::string LastCaptionKey;
    bool PictureChanged = true;     // the last pass drew the picture
    Overlay PaintedOverlay{};       // at the last repaint
    std::array<int, 9> PlacedFor{}; // what the child controls were last placed for

    // Cached port values (read on alternate passes)
    bool Alternate = false;
    int PresetMode = 0, Service4 = 0, Service3 = 0, Service1 = 0, AcqMode = 0;
    double PresetTime = 0;
    int64_t PresetCount = 0;
    bool Networked = false;
    std::string SimulationFile;
    double RefreshPeriod = 0;
    qint64 LastPassMs = 0;
    double ShownRealTime = 0, ShownLiveTime = 0;
    qint64 NextTimeReadMs = 0;
    bool ShowRealTime = false, ShowLiveTime = false, ShowMinMaxAvr = false;
    double MinValue = 0, MaxValue = 0, AvrValue = 0;

    bool Closing = false;
    bool FirstPass = true;
    bool ResizePending = true, ResizeRunning = false, ResizeDone = false;
    bool FontCheck = true;
    // The widest Y label text the canvas font was last fitted to.
    QString FontFittedTo;
    bool MoveEnded = false, Moving = false;
    QPoint LastSeenPos{-1, -1};

    // Cursor and mouse
    double CursorChannel = 0, PendingCursor = 0, PreviousCursor = 0;
    double ClickRow = 0;
    double Marker0 = -1, Marker1 = -1;
    int YCursorMode = 0;
    bool LabelChannel = true, LabelChannelSaved = true, XLabelAsDate = false;
    bool EditMode = false;
    bool CtrlDown = false, ShiftDown = false;
    bool LeftDragging = false, MiddleDragging = false, Panning = false;
    int MarkStart = 0, MarkEnd = 0;
    int ZoomStartChannel = 0, ZoomEndChannel = 0, ZoomStartX = 0, ZoomEndX = 0;
    int PanX = 0, MouseX = 0, MouseY = 0;
    bool XLBLeft = false, XLBRight = false, XRBLeft = false, XRBRight = false;
    bool XUBUp = false, XUBDown = false, XDBUp = false, XDBDown = false;
    int CursorStepDirection = 0;
    bool Active = false, JustActivated = false;
    bool TabDrivesNextRoi = false; // the Tab key held drives "Next Roi"
    double LastShownCursor = -1;
    QRectF RequestedBounds;
    std::vector<double> FunctionColumn;
    int CurrentRoi = 0;
    bool PeakUnderCursor = false;
    int PeakLeft = 0, PeakRight = 0;
    bool OverlayChooserOpen = false;
    bool TextZoomRequested = false;
    uint32_t CursorMark = 0;

    int MeterMode = 0;
    double LastLiveTime = 0, LastGrossSum = 0, GrossSum = 0, LastRate = 0;
    int AppliedMeterWidth = -1;
    std::string NuclideTableName;

    SpectrumRenderer Renderer;
    QTimer Timer2, XAxisTimer, InfoWindowTimer;
    ui::FramePanel *TextWindow = nullptr;    // auto-sizing text
    ui::FramePanel *AcqStatePanel = nullptr;
    QLabel *NuclideBevel = nullptr;
    QWidget *XRange = nullptr;
    QWidget *YRange = nullptr;
    QLabel *XLabel = nullptr;
    QLabel *YLabel = nullptr;
    QLineEdit *YValueEdit = nullptr;
    QToolButton *YModeButton = nullptr;
    MeterPanel *Meter = nullptr;
    QString CardHintText;
    std::unique_ptr<NuclideLookup> Nuclides;
    std::unique_ptr<AlarmSound> Sound;
    std::unique_ptr<RateAlarm> Alarm;
    QPointer<TOverlaySelectForm> OverlayChooser;
};

} // namespace display
