#pragma once
// The module-wide print state: the printer with its documents, the chosen
// printer, the appended document and the text font of the text exports.
// Everything runs on the thread of the host's Qt application.
#include <QFont>
#include <QString>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;

namespace prn {

// Where a drawing goes: the printer's current page or the preview's page
// image. Sizes are device pixels of that output.
struct Canvas {
    QPainter *painter = nullptr;
    int pageWidth = 0;
    int pageHeight = 0;
    bool preview = false;
    bool landscape = false;
};

// Sets the font of a painter so that a line of text (ascent plus descent) is
// `height` pixels high, as the system's font heights are meant.
void setFontHeight(QPainter &painter, const QString &family, int height, bool bold = false,
                   bool underline = false);
// The family that stands for a font name of the system ("Arial" and "MS
// LineDraw" have no file of that name here).
QString fontFamily(const QString &name);

class PrintState {
public:
    static PrintState &instance();

    // False when there is no printer to print on: no Qt GUI application, or
    // no printer installed and no file output chosen.
    bool available() const;
    // Selects the printer (the chosen one, else the default), sets the
    // document's title and begins it; false when it could not be begun. A
    // landscape document turns the page for itself only: its end gives the
    // printer back the orientation it had.
    bool beginDocument(const QString &title, bool landscape = false);
    void newPage();
    // Ends the document (also when it was begun elsewhere); no effect when
    // none is open.
    void endDocument();
    bool printing() const;
    Canvas canvas() const;
    QPainter *painter() const { return painterPtr.get(); }

    // The appended document of PrintSpectrumAppended, PrintText, FormFeed
    // and page runs on the printer.
    bool appendedOpen = false;
    // Begins the appended document when none is open; false without printer.
    bool openAppended(const QString &title);
    void closeAppended();

    // The printer set-up dialog; answers the index then selected. What an
    // accepted dialog chose (the printer or the PDF file, and the options) is
    // kept in the settings and comes back at the next start, as an installed
    // printer stays.
    int setupPrinter();
    // Every following document is written to this PDF file (the file choice
    // of the set-up dialog); an empty path returns to the printers. Not kept.
    void printToPdf(const QString &path);
    // The state as the module has it when it is loaded: no document, and the
    // printer of the kept set-up (tests start a new process's state with it).
    void reload();
    QString pdfFile() const { return pdfPath; }
    // The PDF file the next document begins in; empty for a printer.
    QString nextFile() const;
    // The file the last document begun went to; empty for a printer.
    QString lastFile() const { return lastOutput; }

    // Text font of SetTextFileFont.
    std::string textFontName;
    double textSizeFactor = 0;

private:
    PrintState();
    QPrinter &printer();
    void loadSetup();
    void storeSetup() const;
    QString nextPdfFromEnvironment() const;
    void restoreOrientation();

    std::unique_ptr<QPrinter> printerPtr;
    QString lastOutput;
    std::unique_ptr<QPainter> painterPtr;
    bool printerChosen = false;
    std::optional<int> orientationBefore; // of a landscape document while it is open
    QString chosenName; // the printer of the set-up, empty for the default one
    QString pdfPath;
};

} // namespace prn
