#pragma once
// The transfer window (TArdimexForm): reads what the Trovenik handheld holds
// (spectra, dose-rate log, alarm log) into a temporary folder, previews it,
// moves chosen files into the destination folder, erases the instrument's
// spectra, opens a spectrum in the main program, and posts N42 files to the
// reach-back server.
#include "programs/transfer/corelink.h"
#include "programs/transfer/dialogue.h"
#include "programs/transfer/reachback.h"
#include "programs/transfer/settings.h"

#include "platform/bus.h"
#include "platform/module.h"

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
class QTemporaryDir;
class QTimer;
class QToolButton;

namespace ui {
class DialogHost;
}

namespace transfer {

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
    QString destinationFolder() const { return destination; }
    bool sending() const { return poster != nullptr; }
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
    QString text(int number, const char *fallback = "") const;
    QString text2(int number, const char *fallback = "") const;
    int message(const QString &text, const QString &caption, uint32_t flags);
    void error(const QString &text);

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
    bool hasN42(const QString &name) const;
    bool moveOne(const QString &fileName);
    void launchMainProgram(const QString &file);
    void checkPosting();
    void selectFirst(QListWidget *list);

    CoreLink &core;
    std::unique_ptr<platform::Module> language;
    std::unique_ptr<ui::DialogHost> dialogs;
    std::unique_ptr<QTemporaryDir> temporary;
    platform::TargetId busTarget = 0;
    CancelFlags flags;
    settings::Reachback reachback;
    QString destination;
    std::string serial = "0";
    int64_t recordCounter = 0;
    bool reading = false;
    bool selecting = false; // the program changes a selection
    std::unique_ptr<Poster> poster;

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
