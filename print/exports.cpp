// The C entries of the print module. Each one catches everything: no
// exception crosses into the caller, and a failure answers as the entry's
// failure status with the print state ended cleanly.
#include "include/Qumaprn32.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <QtCore/QFileInfo>

#include "base/cp1252.h"
#include "base/export.h"
#include "platform/trace.h"
#include "print/pagerun.h"
#include "print/plot.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/textprint.h"

using prn::PrintState;

namespace {

std::string arg(const char *text) { return text ? std::string(text) : std::string(); }

// Ends whatever document a failed entry left open, so that GetPrinterBusy
// answers 0 again.
int32_t failed(const char *entry)
{
    platform::SendDebugMessage(std::string("Qumaprn32: ") + entry + " failed");
    try {
        PrintState::instance().closeAppended();
        PrintState::instance().endDocument();
    } catch (...) {
    }
    return QUMAPRN_NO_PRINTER;
}

} // namespace

QUMA_EXPORT int32_t PrintSpectrum(int32_t Window, int32_t Width, int32_t Height, int32_t Left,
                                  int32_t Top, int32_t GridMode)
{
    try {
        PrintState &state = PrintState::instance();
        if (!state.available())
            return QUMAPRN_NO_PRINTER;
        prn::applyGridMode(GridMode);
        state.closeAppended();
        if (!state.beginDocument(QStringLiteral("Spectrum Plot")))
            return QUMAPRN_NO_PRINTER;
        prn::drawPlot(state.canvas(), {.window = Window,
                                       .width = Width,
                                       .height = Height,
                                       .left = Left,
                                       .top = Top,
                                       .dateFlag = true,
                                       .titleEnd = {}});
        state.endDocument();
        return QUMAPRN_OK;
    } catch (...) {
        return failed("PrintSpectrum");
    }
}

namespace {

// A plot drawn into the appended document (begun when none is open).
int32_t appendPlot(const prn::PlotRequest &request, int32_t gridMode)
{
    PrintState &state = PrintState::instance();
    if (!state.available())
        return QUMAPRN_NO_PRINTER;
    prn::applyGridMode(gridMode);
    if (!state.openAppended(QStringLiteral("Spectrum Plot")))
        return QUMAPRN_NO_PRINTER;
    prn::drawPlot(state.canvas(), request);
    return QUMAPRN_OK;
}

} // namespace

QUMA_EXPORT int32_t PrintSpectrumAppended(int32_t Window, int32_t Width, int32_t Height,
                                          int32_t Left, int32_t Top, int32_t GridMode)
{
    try {
        return appendPlot({.window = Window,
                           .width = Width,
                           .height = Height,
                           .left = Left,
                           .top = Top,
                           .dateFlag = false,
                           .titleEnd = {}},
                          GridMode);
    } catch (...) {
        return failed("PrintSpectrumAppended");
    }
}

QUMA_EXPORT int32_t PrintSpectrumPage(int32_t Window, int32_t Width, int32_t Height, int32_t Left,
                                      int32_t Top, int32_t GridMode, const char *PageText)
{
    try {
        return appendPlot({.window = Window,
                           .width = Width,
                           .height = Height,
                           .left = Left,
                           .top = Top,
                           .dateFlag = true,
                           .titleEnd = base::fromCp1252(arg(PageText))},
                          GridMode);
    } catch (...) {
        return failed("PrintSpectrumPage");
    }
}

QUMA_EXPORT void CloseAppendedPrint(void)
{
    try {
        PrintState::instance().closeAppended();
    } catch (...) {
        failed("CloseAppendedPrint");
    }
}

QUMA_EXPORT int32_t PrintText(double X, double Y, double Size, int32_t Bold, int32_t Underline,
                              const char *Text)
{
    try {
        return prn::printText(X, Y, Size, Bold != 0, Underline != 0, arg(Text))
                   ? QUMAPRN_OK
                   : QUMAPRN_NO_PRINTER;
    } catch (...) {
        return failed("PrintText");
    }
}

QUMA_EXPORT int32_t FormFeed(void)
{
    try {
        PrintState &state = PrintState::instance();
        if (!state.available() || !state.openAppended(QStringLiteral("Spectrum Plot")))
            return QUMAPRN_NO_PRINTER;
        state.newPage();
        return QUMAPRN_OK;
    } catch (...) {
        return failed("FormFeed");
    }
}

QUMA_EXPORT int32_t SetupPrinter(void)
{
    try {
        return PrintState::instance().setupPrinter();
    } catch (...) {
        failed("SetupPrinter");
        return 0;
    }
}

QUMA_EXPORT void SetTextFileFont(const char *Name, double SizeFactor)
{
    try {
        std::string name = arg(Name);
        if (name.size() > 255)
            name.resize(255);
        PrintState::instance().textFontName = name;
        PrintState::instance().textSizeFactor =
            SizeFactor > 0 && SizeFactor <= 100 ? SizeFactor : 0;
    } catch (...) {
    }
}

QUMA_EXPORT int32_t PrintTextFile(const char *FileName, const char *Title, const char *SubTitle)
{
    try {
        switch (prn::printTextFile(arg(FileName), arg(Title), arg(SubTitle))) {
        case prn::FileStatus::Printed:
            return QUMAPRN_OK;
        case prn::FileStatus::Missing:
            return QUMAPRN_FILE_NOT_FOUND;
        case prn::FileStatus::NoPrinter:
            break;
        }
        return QUMAPRN_NO_PRINTER;
    } catch (...) {
        return failed("PrintTextFile");
    }
}

QUMA_EXPORT int32_t GetPrinterBusy(void)
{
    try {
        return PrintState::instance().printing() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

QUMA_EXPORT int32_t GetPrintedFile(char *Dest)
{
    try {
        const QString file = PrintState::instance().lastFile();
        if (!Dest || file.isEmpty())
            return 0;
        std::string text = base::toCp1252(file);
        text.resize(std::min<size_t>(text.size(), 255));
        std::memcpy(Dest, text.c_str(), text.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}

QUMA_EXPORT int32_t GetPrintFile(char *Dest, int32_t Size)
{
    try {
        const QString file = PrintState::instance().nextFile();
        if (file.isEmpty())
            return 0;
        const std::string text = base::toCp1252(QFileInfo(file).absoluteFilePath());
        if (Dest && Size > 0) {
            const size_t n = std::min(text.size(), static_cast<size_t>(Size) - 1);
            std::memcpy(Dest, text.data(), n);
            Dest[n] = 0;
        }
        return static_cast<int32_t>(text.size());
    } catch (...) {
        return 0;
    }
}

QUMA_EXPORT int32_t PrintDrawing(const char *Title, int32_t Landscape, QumaPrnDrawPage Draw,
                                 void *Context)
{
    try {
        PrintState &state = PrintState::instance();
        if (!Draw || !state.available())
            return QUMAPRN_NO_PRINTER;
        state.closeAppended();
        if (!state.beginDocument(base::fromCp1252(arg(Title).substr(0, 255)), Landscape != 0))
            return QUMAPRN_NO_PRINTER;
        const prn::Canvas page = state.canvas();
        Draw(Context, page.painter, page.pageWidth, page.pageHeight);
        state.endDocument();
        return QUMAPRN_OK;
    } catch (...) {
        return failed("PrintDrawing");
    }
}

QUMA_EXPORT int32_t PrintFormattedPage(const char *Template, const char *ValueFile)
{
    try {
        return prn::printFormattedPage(arg(Template).substr(0, 300), arg(ValueFile).substr(0, 300));
    } catch (...) {
        return failed("PrintFormattedPage");
    }
}

QUMA_EXPORT int32_t ShowFormattedPage(int32_t Width, int32_t Height, const char *Caption,
                                      const char *Template, const char *ValueFile,
                                      const char *PrintTemplate)
{
    try {
        prn::PreviewRequest request;
        request.width = Width;
        request.height = Height;
        request.caption = arg(Caption).substr(0, 300);
        request.templateName = arg(Template).substr(0, 300);
        request.valueFile = arg(ValueFile).substr(0, 300);
        request.printTemplate = arg(PrintTemplate).substr(0, 300);
        return prn::showFormattedPage(request);
    } catch (...) {
        platform::SendDebugMessage("Qumaprn32: ShowFormattedPage failed");
        if (prn::ScreenForm *form = prn::screenForm())
            form->deleteLater();
        return QUMAPRN_NO_PRINTER;
    }
}

QUMA_EXPORT int32_t GetScreenBusy(void)
{
    try {
        return prn::screenBusy() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

QUMA_EXPORT int32_t GetDBLClickString(char *Dest)
{
    try {
        std::string text;
        const bool chosen = prn::doubleClicked(text);
        if (Dest) {
            const size_t n = std::min<size_t>(text.size(), 255);
            std::memcpy(Dest, text.data(), n);
            Dest[n] = 0;
        }
        return chosen ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
