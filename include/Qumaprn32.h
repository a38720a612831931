#pragma once
// Entries of the print module (libQumaprn32.so): spectrum plots, single texts
// and text files on the printer, and page templates on the printer or in the
// preview window. Hosts (the main program, the interpreter, tests) include
// this header and never retype a signature. Every entry runs on the caller's
// thread, which must be the thread of the host's Qt application; a host
// without a Qt GUI application has no printer (status QUMAPRN_NO_PRINTER).
//
// Texts are zero-terminated CP1252. Positions and sizes are percentages of
// the page (0..100); font sizes are thousandths of the page height.
//
// The printing entries answer a status: QUMAPRN_OK when the job ran,
// QUMAPRN_NO_PRINTER when no printer is installed (and none was chosen),
// QUMAPRN_FILE_NOT_FOUND when the text file or template does not exist.
// Nothing is printed on a failure.
#include <stdint.h>

#define QUMAPRN_OK 0
#define QUMAPRN_NO_PRINTER 19
#define QUMAPRN_FILE_NOT_FOUND 9

#ifdef __cplusplus
extern "C" {
#endif

// The plot of spectrum window Window as a document of its own ("Spectrum
// Plot", date and time in its title line). Width, Height, Left, Top place the
// plot on the page (0 = the default area); GridMode 0 none, 1 channel grid,
// 2 energy grid, other values keep the previous grid.
int32_t PrintSpectrum(int32_t Window, int32_t Width, int32_t Height, int32_t Left, int32_t Top,
                      int32_t GridMode);
// The same plot drawn into the appended document (begun when none is open).
int32_t PrintSpectrumAppended(int32_t Window, int32_t Width, int32_t Height, int32_t Left,
                              int32_t Top, int32_t GridMode);
// The same plot in the appended document with the title line of
// PrintSpectrum (the date and time after the name), followed by PageText
// (such as "Page 2 of 3"; NULL or empty for none): the heading of a page of
// several plots.
int32_t PrintSpectrumPage(int32_t Window, int32_t Width, int32_t Height, int32_t Left,
                          int32_t Top, int32_t GridMode, const char *PageText);
// Ends the appended document.
void CloseAppendedPrint(void);
// One text at (X, Y) % of the page in the appended document (begun when none
// is open); Size in thousandths of the page height; Bold and Underline count
// when not 0. The text is cut to 200 characters.
int32_t PrintText(double X, double Y, double Size, int32_t Bold, int32_t Underline,
                  const char *Text);
// A new page of the appended document (begun when none is open).
int32_t FormFeed(void);
// The printer set-up dialog; remembers the printer then selected and answers
// its index (0 without printers).
int32_t SetupPrinter(void);
// Font name and size factor for the next PrintTextFile (the name also for
// PrintText). A factor of 0 means 1.
void SetTextFileFont(const char *Name, double SizeFactor);
// Prints a text file with a title and a subtitle (empty = none) as a
// document of its own.
int32_t PrintTextFile(const char *FileName, const char *Title, const char *SubTitle);
// 1 while a document is open on the printer, else 0.
int32_t GetPrinterBusy(void);
// The file the last document began went to when the printer is a file (a
// PDF), into Dest (256 bytes: at most 255 characters, CP1252, and the
// terminator); 1 then, 0 when it went to a printer or none was begun.
int32_t GetPrintedFile(char *Dest);
// The file the next document goes to when the printer is a file (a PDF):
// copied into Dest (Size bytes with the terminating zero, CP1252); answers
// its whole length, 0 when the next document goes to a printer.
int32_t GetPrintFile(char *Dest, int32_t Size);
// A page that the host draws itself, as a document of its own on the printer
// of the set-up (or its file choice): Draw is called once with the page's
// QPainter (as Painter), the page's size in device pixels and Context.
// Landscape not 0 turns this one page to landscape. QUMAPRN_NO_PRINTER, and
// Draw is not called, when there is no printer or the document cannot begin.
typedef void (*QumaPrnDrawPage)(void *Context, void *Painter, int32_t Width, int32_t Height);
int32_t PrintDrawing(const char *Title, int32_t Landscape, QumaPrnDrawPage Draw, void *Context);

// Runs the page template of the configuration directory with its value file
// (empty = none) on the printer.
int32_t PrintFormattedPage(const char *Template, const char *ValueFile);
// Opens the preview window of the template (Width and Height in % of the
// screen, 0 keeps the last ones) and returns at once; a PrintTemplate that is
// not empty shows the window's Print button. Ignored while a preview is open
// (QUMAPRN_OK); QUMAPRN_FILE_NOT_FOUND when the template does not exist.
int32_t ShowFormattedPage(int32_t Width, int32_t Height, const char *Caption, const char *Template,
                          const char *ValueFile, const char *PrintTemplate);
// 1 while the preview window is open, else 0.
int32_t GetScreenBusy(void);
// The text of the selectable line last double-clicked in the preview into
// Dest (256 bytes: at most 255 characters and the terminator); 1 when a
// double-click chose a line in the last preview, else 0.
int32_t GetDBLClickString(char *Dest);

#ifdef __cplusplus
}
#endif
