#pragma once
// Dialog hooks for libraries that run without widgets. The host installs its
// Ui (the main program shows Qt dialogs); without one, a process-wide
// HeadlessUi answers and logs every call.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Message box styles and results, with the Windows values.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONSTOP = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;
inline constexpr uint32_t MB_SERVICE_NOTIFICATION = 0x200000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The buttons a style shows, in order, and the one its MB_DEFBUTTONn selects.
std::vector<int> messageBoxButtons(uint32_t flags);
int defaultButton(uint32_t flags);

// Open and save dialogs. The filter uses the "Text|*.ext|Text|*.a;*.b" form.
struct FileDialog {
    std::string title{};
    std::string initialDir{};
    std::string filter{};
    std::string fileName{};   // proposed name
    std::string defaultExt{}; // without the dot
};

// One check box of a list that the operator ticks.
struct CheckItem {
    std::string text{};
    bool checked = false;
};

// A progress window; closed when destroyed.
class Progress {
public:
    virtual ~Progress() = default;
    // Shows the position (0..maximum) and text; false once the operator cancelled.
    virtual bool update(int position, const std::string &text) = 0;
    virtual bool cancelled() const = 0;
};

class Ui {
public:
    virtual ~Ui() = default;
    // Returns the ID* of the button pressed.
    virtual int messageBox(const std::string &text, const std::string &caption, uint32_t flags) = 0;
    // Asks for a line of text; nullopt when cancelled.
    virtual std::optional<std::string> question(const std::string &caption,
                                                const std::string &prompt,
                                                const std::string &defaultValue) = 0;
    // Chosen file (absolute path, in code page 1252 as the other texts here),
    // nullopt when cancelled.
    virtual std::optional<std::string> openFileName(const FileDialog &dialog) = 0;
    virtual std::optional<std::string> saveFileName(const FileDialog &dialog) = 0;
    virtual std::unique_ptr<Progress> progress(const std::string &caption, int maximum) = 0;
    // Shows the items as check boxes with OK and a cancel button (its text
    // given); the ticks in the items' order after OK, nullopt when
    // cancelled. A Ui without such a dialog cancels.
    virtual std::optional<std::vector<bool>> checkList(const std::string &caption,
                                                       const std::vector<CheckItem> &items,
                                                       const std::string &cancelText);
};

// Answers without showing anything and logs every call (to the log kept in
// memory and to Qt's info log). Answers come from queues filled by the caller;
// when a queue is empty: message boxes press their default button (OK),
// questions and file dialogs are cancelled, progress is never cancelled.
class HeadlessUi : public Ui {
public:
    int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override;
    std::optional<std::string> question(const std::string &caption, const std::string &prompt,
                                        const std::string &defaultValue) override;
    std::optional<std::string> openFileName(const FileDialog &dialog) override;
    std::optional<std::string> saveFileName(const FileDialog &dialog) override;
    std::unique_ptr<Progress> progress(const std::string &caption, int maximum) override;
    std::optional<std::vector<bool>> checkList(const std::string &caption,
                                               const std::vector<CheckItem> &items,
                                               const std::string &cancelText) override;

    void queueAnswer(int id);                            // next message box
    void queueText(std::optional<std::string> text);     // next question
    void queueFileName(std::optional<std::string> path); // next open or save dialog
    // The next progress window reports a cancel once its position reaches `position`.
    void cancelProgressAt(int position);

    // One line per call: "<kind>|<caption>|<text>|<details> -> <answer>".
    std::vector<std::string> log() const;
    void clearLog();

private:
    void addLog(std::string line);

    mutable std::mutex mutex;
    std::deque<int> answers;
    std::deque<std::optional<std::string>> texts;
    std::deque<std::optional<std::string>> fileNames;
    std::deque<int> progressCancels;
    std::vector<std::string> lines;
    friend class HeadlessProgress;
};

// Installs the process-wide Ui; nullptr restores the built-in HeadlessUi.
// The caller keeps ownership.
void installUi(Ui *u);
Ui &ui();
// The built-in answerer (in use while no other Ui is installed).
HeadlessUi &headlessUi();

} // namespace platform
