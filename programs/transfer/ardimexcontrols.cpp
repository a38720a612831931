// The transfer window's controls: their places (the window keeps its fixed
// size), tab order and what each one starts.
#include "programs/transfer/ardimexform.h"

#include "programs/transfer/gradient.h"

#include <QtCore/QTimer>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolButton>

namespace transfer {

void ArdimexForm::makeControls()
{
    title = new GradientCaption(this);
    title->setObjectName("Title");
    title->setGeometry(0, 0, 800, 30);

    previewLabel = new QLabel("Stored files:", this);
    previewLabel->setObjectName("PreviewLabel");
    previewLabel->setGeometry(10, 36, 250, 18);
    previewListBox = new QListWidget(this);
    previewListBox->setObjectName("PreviewListBox");
    previewListBox->setGeometry(10, 56, 250, 246);
    previewLabel->setBuddy(previewListBox);

    downLoadSelectedButton = new QToolButton(this);
    downLoadSelectedButton->setObjectName("DownLoadSelectedButton");
    downLoadSelectedButton->setText(">");
    downLoadSelectedButton->setGeometry(268, 130, 36, 28);
    downloadAllButton = new QToolButton(this);
    downloadAllButton->setObjectName("DownloadAllButton");
    downloadAllButton->setText(">>");
    downloadAllButton->setGeometry(268, 166, 36, 28);

    destinationLabel = new QLabel("Destination PC directory:", this);
    destinationLabel->setObjectName("DestinationLabel");
    destinationLabel->setGeometry(312, 36, 250, 18);
    directoryEdit = new QLineEdit(this);
    directoryEdit->setObjectName("DirectoryEdit");
    directoryEdit->setReadOnly(true);
    directoryEdit->setGeometry(312, 56, 222, 24);
    directorySelectButton = new QToolButton(this);
    directorySelectButton->setObjectName("DirectorySelectButton");
    directorySelectButton->setText("...");
    directorySelectButton->setGeometry(538, 56, 24, 24);
    spectrumListBox = new QListWidget(this);
    spectrumListBox->setObjectName("SpectrumListBox");
    spectrumListBox->setGeometry(312, 84, 250, 218);
    destinationLabel->setBuddy(spectrumListBox);
    for (QListWidget *list : {previewListBox, spectrumListBox}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSortingEnabled(true);
    }

    spectrumImage = new QLabel(this);
    spectrumImage->setObjectName("SpectrumImage");
    spectrumImage->setGeometry(590, 56, kPreviewSize.width(), kPreviewSize.height());
    spectrumImage->setFrameShape(QFrame::Box);

    reachbackBox = new QGroupBox(" Reachback ", this);
    reachbackBox->setObjectName("ReachbackBox");
    reachbackBox->setGeometry(578, 154, 210, 64);
    reachbackConfigurationButton = new QPushButton("Configuration", reachbackBox);
    reachbackConfigurationButton->setObjectName("ReachbackConfigurationButton");
    reachbackConfigurationButton->setGeometry(8, 24, 94, 28);
    reachbackSendDataButton = new QPushButton("Send Data", reachbackBox);
    reachbackSendDataButton->setObjectName("ReachbackSendDataButton");
    reachbackSendDataButton->setGeometry(108, 24, 94, 28);
    reachbackSendDataButton->setEnabled(false);

    checkButton = new QPushButton("Preview", this);
    checkButton->setObjectName("CheckButton");
    checkButton->setGeometry(578, 228, 100, 28);
    clearAllButton = new QPushButton("Clear all", this);
    clearAllButton->setObjectName("ClearAllButton");
    clearAllButton->setGeometry(688, 228, 100, 28);
    cancelDoselogButton = new QPushButton("&Cancel", this);
    cancelDoselogButton->setObjectName("CancelDoselogButton");
    cancelDoselogButton->setGeometry(578, 322, 100, 28);
    cancelDoselogButton->hide();
    quitButton = new QPushButton("&Quit", this);
    quitButton->setObjectName("QuitButton");
    quitButton->setGeometry(688, 322, 100, 28);

    logLabel = new QLabel(this);
    logLabel->setObjectName("logLabel");
    logLabel->setGeometry(10, 306, 552, 16);
    progressBar = new GradientProgress(this);
    progressBar->setObjectName("ProgressBar");
    progressBar->setGeometry(10, 324, 552, 26);

    auto *status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(false);
    status->setGeometry(0, 361, 800, 24);
    const int widths[3] = {260, 100, 150};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(status);
        statusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        statusPanels[i]->setFixedWidth(widths[i]);
        statusPanels[i]->setFrameShape(QFrame::Panel);
        statusPanels[i]->setFrameShadow(QFrame::Sunken);
        status->addWidget(statusPanels[i]);
    }

    reachbackCheckTimer = new QTimer(this);
    reachbackCheckTimer->setObjectName("ReachbackCheckTimer");

    for (QPushButton *b : {checkButton, cancelDoselogButton, clearAllButton, quitButton,
                           reachbackConfigurationButton, reachbackSendDataButton})
        b->setAutoDefault(false);
    downLoadSelectedButton->setEnabled(false);
    downloadAllButton->setEnabled(false);
    setTabOrder(previewListBox, downLoadSelectedButton);
    setTabOrder(downLoadSelectedButton, downloadAllButton);
    setTabOrder(downloadAllButton, directoryEdit);
    setTabOrder(directoryEdit, directorySelectButton);
    setTabOrder(directorySelectButton, spectrumListBox);
    setTabOrder(spectrumListBox, reachbackConfigurationButton);
    setTabOrder(reachbackConfigurationButton, reachbackSendDataButton);
    setTabOrder(reachbackSendDataButton, checkButton);
    setTabOrder(checkButton, clearAllButton);
    setTabOrder(clearAllButton, cancelDoselogButton);
    setTabOrder(cancelDoselogButton, quitButton);

    connect(checkButton, &QPushButton::clicked, this, [this] { checkButtonClick(); });
    connect(clearAllButton, &QPushButton::clicked, this, [this] { clearAllButtonClick(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { close(); });
    connect(cancelDoselogButton, &QPushButton::clicked, this, [this] { flags.logCancel = true; });
    connect(downLoadSelectedButton, &QToolButton::clicked, this, [this] { copySelectedSpectra(); });
    connect(downloadAllButton, &QToolButton::clicked, this, [this] { copyAllSpectra(); });
    connect(directorySelectButton, &QToolButton::clicked, this,
            [this] { directorySelectButtonClick(); });
    connect(reachbackConfigurationButton, &QPushButton::clicked, this,
            [this] { reachbackConfigurationButtonClick(); });
    connect(reachbackSendDataButton, &QPushButton::clicked, this,
            [this] { reachbackSendDataButtonClick(); });
    connect(previewListBox, &QListWidget::itemSelectionChanged, this,
            [this] { previewSelectionChanged(); });
    connect(spectrumListBox, &QListWidget::itemSelectionChanged, this,
            [this] { destinationSelectionChanged(); });
    connect(spectrumListBox, &QListWidget::itemActivated, this, [this] { openDestinationItem(); });
    connect(reachbackCheckTimer, &QTimer::timeout, this, [this] { checkPosting(); });
}

} // namespace transfer
