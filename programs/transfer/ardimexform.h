#pragma once
// The transfer window (TArdimexForm), a view over a TransferSession: it
// shows what the Trovenik handheld holds (spectra, dose-rate log, alarm log)
// once the session has read it into a temporary folder, previews it, lets
// the operator move chosen files into the destination folder, erase the
// instrument's spectra, open a spectrum in the main program and post N42
// files to the reach-back server.
#include "programs/transfer/corelink.h"
#include "programs/transfer/dialogue.h"
#include "programs/transfer/reachback.h"
#include "programs/transfer/session.h"
#include "programs/transfer/settings.h"

#include "ui/languagetexts.h"

#include "platform/bus.h"

#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QGroupBox;
class QPushButton;
class QTimer;
class QToolButton;

namespace ui {
class DialogHost;
}

namespace transfer {

// The size of the preview picture of a spectrum or log.
inline constexpr QSize kPreviewSize(185, 89);

class GradientCaption;
class GradientProgress;

class ArdimexForm : public QWidget {
public:
    explicit ArdimexForm(CoreLink &core, QWidget *parent = nullptr);
    ~ArdimexForm() override;

    // What the window's creation does: the language module, the core library
    // (which must be this installation's first process), the settings. False
    // when the program cannot go on; the operator has been told why.
    bool create();
    // The first showing: texts, the destination list, the temporary folder.
    // False when the temporary folder cannot be made (told; the program ends).
    bool prepare();

    // The window's commands.
    void checkButtonClick();
    void copySelectedSpectra();
    void copyAllSpectra();
    void clearAllButtonClick();
    void directorySelectButtonClick();
    void openDestinationItem();
    void reachbackConfigurationButtonClick();
    void reachbackSendDataButtonClick();

    QString temporaryFolder() const;
    QString destinationFolder() const;
    bool sending() const;
    platform::TargetId target() const { return busTarget; }

    // Starts the main program with its arguments; false with the reason
    // when it could not start (tests replace it).
    std::function<bool(const QString &program, const QStringList &arguments, QString &error)>
        startProgram;
    // The waits of the posting threads (tests shorten them).
    PostOptions postOptions;
    int checkIntervalMs = 1000;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString text(const ui::TextId &id) const;
    int message(const QString &text, const QString &caption, uint32_t flags);
    void error(const QString &text);

    void makeControls();
    bool loadLanguage();
    bool loadCore();
    void applyTexts();
    void setDestination(const QString &folder);
    void setReading(bool on);
    void pump();

    void updateArdimexInfo();
    void loadArdimexSpectra();
    void fillList(QListWidget *list, const QString &folder, bool red);
    void previewItem(QListWidget *list, QListWidgetItem *item);
    void clearPreview();
    void destinationSelectionChanged();
    void previewSelectionChanged();
    void updateSendButton();
    void enableMoving();
    QStringList selectedNames(const QListWidget *list) const;
    void launchMainProgram(const QString &file);
    void checkPosting();
    void selectFirst(QListWidget *list);

    CoreLink &core;
    CancelFlags flags;
    TransferSession session;
    std::unique_ptr<ui::LanguageTexts> language;
    std::unique_ptr<ui::DialogHost> dialogs;
    platform::TargetId busTarget = 0;
    settings::Reachback reachback;
    int64_t recordCounter = 0;
    bool reading = false;

    GradientCaption *title = nullptr;
    QLabel *previewLabel = nullptr;
    QListWidget *previewListBox = nullptr;
    QLabel *destinationLabel = nullptr;
    QListWidget *spectrumListBox = nullptr;
    QLineEdit *directoryEdit = nullptr;
    QToolButton *directorySelectButton = nullptr;
    QToolButton *downLoadSelectedButton = nullptr;
    QToolButton *downloadAllButton = nullptr;
    QLabel *spectrumImage = nullptr;
    QPushButton *checkButton = nullptr;
    QPushButton *cancelDoselogButton = nullptr;
    QPushButton *clearAllButton = nullptr;
    QPushButton *quitButton = nullptr;
    QLabel *logLabel = nullptr;
    GradientProgress *progressBar = nullptr;
    QLabel *statusPanels[3] = {};
    QGroupBox *reachbackBox = nullptr;
    QPushButton *reachbackConfigurationButton = nullptr;
    QPushButton *reachbackSendDataButton = nullptr;
    QTimer *reachbackCheckTimer = nullptr;
};

} // namespace transfer
