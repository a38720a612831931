#pragma once
// The preview window of page templates: the operator pages through the
// pages, prints them with a second template, or double-clicks a selectable
// line to hand its text back to the caller. One window at a time.
#include <QImage>
#include <QWidget>
#include <string>

#include "print/pagelang.h"

class QProgressBar;
class QPushButton;
class QToolButton;

namespace prn {

struct PreviewRequest {
    int width = 0; // % of the screen; 0 keeps the last one
    int height = 0;
    std::string caption, templateName, valueFile, printTemplate;
};

class ScreenForm : public QWidget {
public:
    ScreenForm(const PreviewRequest &request, int windowWidth, int pageAreaHeight);
    ~ScreenForm() override;

    int pageShown() const { return shown; }
    int pageCount() const { return pages; }
    // Builds the shown page into the page image and shows it.
    void buildPage();
    const QImage &pageImage() const { return image; }

    QToolButton *pageDownButton = nullptr; // previous page
    QToolButton *pageUpButton = nullptr;   // next page
    QPushButton *printButton = nullptr;
    QPushButton *exitButton = nullptr;
    QProgressBar *progressBar = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void closeEvent(QCloseEvent *) override;

private:
    void layoutControls();
    page::RunResult runTemplate(page::Pass pass);
    page::RunResult runTemplatePass(page::Pass pass);
    void previousPage();
    void nextPage();
    void printPages();

    PreviewRequest req;
    QWidget *mainPanel = nullptr;
    QImage image;
    int shown = 1;
    int pages = 1;
    int pageHeight = 0;
    int mouseY = -1;
    bool selectable = false;
    bool hoverRunning = false;
    bool dirty = true;
};

// The exports' side: opens the window (a status of include/Qumaprn32.h).
int showFormattedPage(const PreviewRequest &request);
bool screenBusy();
ScreenForm *screenForm();
// The double-clicked text of the last preview and whether there was one.
bool doubleClicked(std::string &text);

} // namespace prn
