#pragma once
// The object model that scripts see as "winQUMA": devices (ports), spectra
// with their ROI, integration and peak-check helpers, spectrum windows,
// utilities and the outside input form. Every member is a Q_PROPERTY or a
// Q_INVOKABLE method, so that both engines reach it through the meta-object
// system; a class's methods are declared in the order of their dispatch ids
// (1, 2, ...), which the completion lists show in reverse.
//
// Nothing is cached: every property read asks the core library again. The
// numbers a script sets are checked where they are used (port, spectrum and
// window 1..64, channels inside the spectrum, ROI 0..128); a bad one raises
// an error in the script instead of reaching the core.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

namespace platform {
class Module;
}

namespace script {

class TDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Acquisition READ acquisition WRITE setAcquisition)
    Q_PROPERTY(int AcquisitionMode READ acquisitionMode WRITE setAcquisitionMode)
    Q_PROPERTY(double BaseLineLength READ baseLineLength WRITE setBaseLineLength)
    Q_PROPERTY(int CoarseGain READ coarseGain WRITE setCoarseGain)
    Q_PROPERTY(double CompensationAmplitude READ compensationAmplitude WRITE setCompensationAmplitude)
    Q_PROPERTY(double CompensationDecay READ compensationDecay WRITE setCompensationDecay)
    Q_PROPERTY(double FineGain READ fineGain WRITE setFineGain)
    Q_PROPERTY(int HV READ hv WRITE setHv)
    Q_PROPERTY(int HVLimit READ hvLimit WRITE setHvLimit)
    Q_PROPERTY(int LLD READ lld WRITE setLld)
    Q_PROPERTY(int NoiseLevel READ noiseLevel WRITE setNoiseLevel)
    Q_PROPERTY(int Number READ number WRITE setNumber)
    Q_PROPERTY(int PresetMode READ presetMode WRITE setPresetMode)
    Q_PROPERTY(double PZExternal READ pzExternal WRITE setPzExternal)
    Q_PROPERTY(double PZInternal READ pzInternal WRITE setPzInternal)
    Q_PROPERTY(QString SerialNumber READ serialNumber)
    Q_PROPERTY(double ShapingTime READ shapingTime WRITE setShapingTime)
    Q_PROPERTY(double TimeSinceLastStabilisation READ timeSinceLastStabilisation)
    Q_PROPERTY(double TopLength READ topLength WRITE setTopLength)
    Q_PROPERTY(int ULD READ uld WRITE setUld)

public:
    explicit TDevice(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE void ActivateStabilisation(int Schedule);
    Q_INVOKABLE void EnableAutoTransfer(int On);
    Q_INVOKABLE double GetPresetTime();
    Q_INVOKABLE int LoadVelkrinActSpec();
    Q_INVOKABLE int LoadVelkrinAllSpecs();
    Q_INVOKABLE int LoadVelkrinTopSpec();
    Q_INVOKABLE void PresetCounts(int Counts);
    Q_INVOKABLE void PresetLiveTime(double Seconds);
    Q_INVOKABLE void PresetMaximumCounts(int Counts);
    Q_INVOKABLE void PresetRealTime(double Seconds);
    Q_INVOKABLE void ResetService();
    Q_INVOKABLE void SetHWPileUpRejection(int On);
    Q_INVOKABLE void SetPulser(int On);
    Q_INVOKABLE void SetStabilisationParameter(int Left, int Right, int Centroid);
    Q_INVOKABLE void TaskSwitch(int Value);

    int acquisition() const;
    void setAcquisition(int v);
    int acquisitionMode() const;
    void setAcquisitionMode(int v);
    double baseLineLength() const;
    void setBaseLineLength(double v);
    int coarseGain() const;
    void setCoarseGain(int v);
    double compensationAmplitude() const;
    void setCompensationAmplitude(double v);
    double compensationDecay() const;
    void setCompensationDecay(double v);
    double fineGain() const;
    void setFineGain(double v);
    int hv() const;
    void setHv(int v);
    int hvLimit() const;
    void setHvLimit(int v);
    int lld() const;
    void setLld(int v);
    int noiseLevel() const;
    void setNoiseLevel(int v);
    int number() const { return port; }
    void setNumber(int v) { port = v; }
    int presetMode() const;
    void setPresetMode(int v);
    double pzExternal() const;
    void setPzExternal(double v);
    double pzInternal() const;
    void setPzInternal(double v);
    QString serialNumber() const;
    double shapingTime() const;
    void setShapingTime(double v);
    double timeSinceLastStabilisation() const;
    double topLength() const;
    void setTopLength(double v);
    int uld() const;
    void setUld(int v);

private:
    bool zemxThresholds() const; // card letters E, L and P keep LLD and ULD apart
    int port = 1;
};

class TRoi : public QObject {
    Q_OBJECT
    Q_PROPERTY(double Centroid READ centroid)
    Q_PROPERTY(double LeftMargin READ leftMargin)
    Q_PROPERTY(double RightMargin READ rightMargin)

public:
    explicit TRoi(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE int CheckCursorInRoi(int Channel);
    Q_INVOKABLE void MakeRoi(double Energy, double Width);

    double centroid() const { return centre; }
    double leftMargin() const { return left; }
    double rightMargin() const { return right; }
    int spec = 1;

private:
    double centre = 0, left = 0, right = 0;
};

class TIntegrate : public QObject {
    Q_OBJECT
    Q_PROPERTY(double Back READ back)
    Q_PROPERTY(double Centroid READ centroid)
    Q_PROPERTY(double FWHM READ fwhm)
    Q_PROPERTY(double Gros READ gros)
    Q_PROPERTY(double Net READ net)

public:
    explicit TIntegrate(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE void Calculate(double Left, double Right);
    Q_INVOKABLE void SetBGIntegrationChannels(int Channels);

    double back() const { return background; }
    double centroid() const { return centre; }
    double fwhm() const { return width; }
    double gros() const { return gross; }
    double net() const { return netArea; }
    int spec = 1;

private:
    double background = 0, centre = 0, width = 0, gross = 0, netArea = 0;
};

class TCheckPeak : public QObject {
    Q_OBJECT
    Q_PROPERTY(double FineGain READ fineGain)
    Q_PROPERTY(double Offset READ offset)

public:
    explicit TCheckPeak(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE int Calculate(double Energy1, double Energy2);

    double fineGain() const { return gain; }
    double offset() const { return shift; }
    int spec = 1;

private:
    double gain = 0, shift = 0;
};

class TSpectrum : public QObject {
    Q_OBJECT
    Q_PROPERTY(script::TCheckPeak *CheckPeak READ checkPeak CONSTANT)
    Q_PROPERTY(QString Comment READ comment WRITE setComment)
    Q_PROPERTY(double DeadTime READ deadTime WRITE setDeadTime)
    Q_PROPERTY(script::TIntegrate *Integrate READ integrate CONSTANT)
    Q_PROPERTY(int Length READ length WRITE setLength)
    Q_PROPERTY(double LiveTime READ liveTime WRITE setLiveTime)
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Number READ number WRITE setNumber)
    Q_PROPERTY(QString Path READ path WRITE setPath)
    Q_PROPERTY(double RealTime READ realTime WRITE setRealTime)
    Q_PROPERTY(script::TRoi *Roi READ roi CONSTANT)
    Q_PROPERTY(QString StartDateTime READ startDateTime)
    Q_PROPERTY(QString StopDateTime READ stopDateTime)
    Q_PROPERTY(int SubSpectra READ subSpectra WRITE setSubSpectra)

public:
    explicit TSpectrum(QObject *parent);

    Q_INVOKABLE void Add(int Source);
    Q_INVOKABLE double ChannelToEnergy(double Channel);
    Q_INVOKABLE void Clear();
    Q_INVOKABLE void DeleteAllRois();
    Q_INVOKABLE void DeleteRoi(int Roi);
    Q_INVOKABLE void EnergyCalibration(double Channel1, double Channel2, double Channel3,
                                       double Channel4, double Energy1, double Energy2,
                                       double Energy3, double Energy4);
    Q_INVOKABLE double EnergyToChannel(double Energy);
    Q_INVOKABLE void Multiply(double Factor);
    Q_INVOKABLE double NetLiveCPS(int Left, int Right);
    Q_INVOKABLE double NetRealCPS(int Left, int Right);
    Q_INVOKABLE void PeakSearch(double Value);
    Q_INVOKABLE void Save(const QString &FileName);
    Q_INVOKABLE void SetSpectrumLeftMargin(int Channel);
    Q_INVOKABLE void SetSpectrumRightMargin(int Channel);
    Q_INVOKABLE void SetXLabelChannel();
    Q_INVOKABLE void SetXLabelEnergy();
    Q_INVOKABLE void SmoothSpectrum();
    Q_INVOKABLE void Subtract(int Source);
    Q_INVOKABLE void TimeCalibration(int Seconds, const QString &Start);

    TCheckPeak *checkPeak() const { return peak; }
    TIntegrate *integrate() const { return integration; }
    TRoi *roi() const { return region; }
    QString comment() const;
    void setComment(const QString &v);
    double deadTime() const;
    void setDeadTime(double v);
    int length() const;
    void setLength(int v);
    double liveTime() const;
    void setLiveTime(double v);
    QString name() const;
    void setName(const QString &v);
    int number() const { return spec; }
    void setNumber(int v);
    QString path() const;
    void setPath(const QString &v);
    double realTime() const;
    void setRealTime(double v);
    QString startDateTime() const;
    QString stopDateTime() const;
    int subSpectra() const;
    void setSubSpectra(int v);

private:
    int spec = 1;
    TCheckPeak *peak;
    TIntegrate *integration;
    TRoi *region;
};

class TSpectrumWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(double CursorPosition READ cursorPosition WRITE setCursorPosition)
    Q_PROPERTY(int Number READ number WRITE setNumber)
    Q_PROPERTY(QString XUnit READ xUnit WRITE setXUnit)
    Q_PROPERTY(QString YUnit READ yUnit WRITE setYUnit)

public:
    explicit TSpectrumWindow(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE void AutoScale(int Value);
    Q_INVOKABLE void Close();
    Q_INVOKABLE void DisableScrollBar();
    Q_INVOKABLE void EnableScrollBar();
    Q_INVOKABLE void Load(const QString &FileName);
    Q_INVOKABLE void SetAlarmParameter(bool Flag1, bool Flag2, double Level, const QString &Text1,
                                       const QString &Text2);
    Q_INVOKABLE void SetBGColor(const QString &Colour);
    Q_INVOKABLE void SetMarker(int Marker, int Channel);
    Q_INVOKABLE void SetMeterMode(int Mode);
    Q_INVOKABLE void SetMeterWidth(int Width);
    Q_INVOKABLE void SetSpecTextWindow(int Value, const QString &Text);
    Q_INVOKABLE void SetSpecTextZoom(bool On);
    Q_INVOKABLE void SetWindowFrame(double Value1, double Value2, double Value3, double Value4);
    Q_INVOKABLE void SetWindowFunctionCoeff(double C0, double C1, double C2, double C3, double C4,
                                            double C5);
    Q_INVOKABLE void SetWindowFunctionFlag(int Flag);
    Q_INVOKABLE void SetWindowFunctionPoints(int Point, double X, double Y, double Z);
    Q_INVOKABLE void SetYDisplay(int Mode);
    Q_INVOKABLE void Show();
    Q_INVOKABLE void ShowMinMax(int Value);

    double cursorPosition() const;
    void setCursorPosition(double v);
    int number() const { return window; }
    void setNumber(int v) { window = v; }
    QString xUnit() const;
    void setXUnit(const QString &v);
    QString yUnit() const;
    void setYUnit(const QString &v);

private:
    int window = 1;
};

class TUtils : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString NuclidDataBase READ nuclidDataBase WRITE setNuclidDataBase)
    Q_PROPERTY(int NumberOfPorts READ numberOfPorts)

public:
    explicit TUtils(QObject *parent) : QObject(parent) {}

    Q_INVOKABLE void EnableGaussFit(int On);
    Q_INVOKABLE void EnableMenuBar(const QString &Menu, int On);
    Q_INVOKABLE int GetActualWindow();
    Q_INVOKABLE void SetRefreshRate(int Rate);
    Q_INVOKABLE void SetScreenState(int State);
    Q_INVOKABLE void Wait(int Seconds);

    QString nuclidDataBase() const;
    void setNuclidDataBase(const QString &v);
    int numberOfPorts() const;
};

// The input form of the outside library "QUMASCRIPTINPUT32": loaded once, by
// its absolute path from the program folder, on the first CreateForm;
// released (after CloseForm) with the script's objects.
class TInput : public QObject {
    Q_OBJECT

public:
    explicit TInput(QObject *parent);
    ~TInput() override;

    Q_INVOKABLE void CreateForm(const QString &Text1, const QString &Text2, const QString &Text3);
    Q_INVOKABLE int ShowForm();
    Q_INVOKABLE void AddItem(const QString &Text1, const QString &Text2, const QString &Text3,
                             const QVariant &Value);
    Q_INVOKABLE QVariant GetItemValue(const QString &Name);

private:
    struct Entries;
    std::unique_ptr<platform::Module> library;
    std::unique_ptr<Entries> entries;
    int32_t form = 0;
};

class TwinQUMA : public QObject {
    Q_OBJECT
    Q_PROPERTY(script::TDevice *Device READ device CONSTANT)
    Q_PROPERTY(script::TInput *Input READ input CONSTANT)
    Q_PROPERTY(script::TSpectrum *Spectrum READ spectrum CONSTANT)
    Q_PROPERTY(script::TSpectrumWindow *SpectrumWindow READ spectrumWindow CONSTANT)
    Q_PROPERTY(script::TUtils *Utils READ utils CONSTANT)

public:
    // The tree of a script: Device 1, Spectrum 1 (with its ROI, integration
    // and peak check on spectrum 1), SpectrumWindow 1.
    TwinQUMA();

    Q_INVOKABLE void Close();

    TDevice *device() const { return dev; }
    TInput *input() const { return in; }
    TSpectrum *spectrum() const { return spc; }
    TSpectrumWindow *spectrumWindow() const { return win; }
    TUtils *utils() const { return utl; }

private:
    TDevice *dev;
    TInput *in;
    TSpectrum *spc;
    TSpectrumWindow *win;
    TUtils *utl;
};

// The class name a script and the completion lists know an object by
// ("TDevice"), without the namespace.
QString className(const QMetaObject *meta);

} // namespace script
