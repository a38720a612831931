#include "platform/ui.h"

#include <QtCore/QDebug>

#include <atomic>

namespace platform {

namespace {
std::atomic<Ui *> g_ui{nullptr};

// A text of a box as the log keeps it: a long one (a script's, say) with
// its first 1024 bytes and its length.
std::string logged(const std::string &text)
{
    constexpr size_t kLogged = 1024;
    if (text.size() <= kLogged)
        return text;
    return text.substr(0, kLogged) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string optionalText(const std::optional<std::string> &s)
{
    return s ? "\"" + *s + "\"" : std::string("cancel");
}
} // namespace

std::vector<int> messageBoxButtons(uint32_t flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int defaultButton(uint32_t flags)
{
    const auto buttons = messageBoxButtons(flags);
    const size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

class HeadlessProgress : public Progress {
public:
    HeadlessProgress(HeadlessUi &owner, std::string caption, int cancelAt)
        : owner(owner), caption(std::move(caption)), cancelAt(cancelAt)
    {
    }
    ~HeadlessProgress() override { owner.addLog("progress|" + caption + "|end"); }

    bool update(int position, const std::string &text) override
    {
        if (!isCancelled && cancelAt >= 0 && position >= cancelAt) {
            isCancelled = true;
            owner.addLog("progress|" + caption + "|" + text + "|" + std::to_string(position) +
                         " -> cancel");
        }
        return !isCancelled;
    }
    bool cancelled() const override { return isCancelled; }

private:
    HeadlessUi &owner;
    std::string caption;
    int cancelAt;
    bool isCancelled = false;
};

void HeadlessUi::addLog(std::string line)
{
    qInfo("ui: %s", line.c_str());
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
}

int HeadlessUi::messageBox(const std::string &text, const std::string &caption, uint32_t flags)
{
    int answer = defaultButton(flags);
    {
        std::lock_guard lock(mutex);
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
    }
    addLog("messageBox|" + caption + "|" + text + "|" + std::to_string(flags) + " -> " +
           std::to_string(answer));
    return answer;
}

std::optional<std::string> HeadlessUi::question(const std::string &caption,
                                                const std::string &prompt,
                                                const std::string &defaultValue)
{
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex);
        if (!texts.empty()) {
            answer = texts.front();
            texts.pop_front();
        }
    }
    addLog("question|" + caption + "|" + logged(prompt) + "|" + logged(defaultValue) + " -> " +
           optionalText(answer));
    return answer;
}

std::optional<std::string> HeadlessUi::openFileName(const FileDialog &dialog)
{
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex);
        if (!fileNames.empty()) {
            answer = fileNames.front();
            fileNames.pop_front();
        }
    }
    addLog("openFileName|" + dialog.title + "|" + dialog.fileName + "|" + dialog.filter + " -> " +
           optionalText(answer));
    return answer;
}

std::optional<std::string> HeadlessUi::saveFileName(const FileDialog &dialog)
{
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex);
        if (!fileNames.empty()) {
            answer = fileNames.front();
            fileNames.pop_front();
        }
    }
    addLog("saveFileName|" + dialog.title + "|" + dialog.fileName + "|" + dialog.filter + " -> " +
           optionalText(answer));
    return answer;
}

std::optional<std::vector<bool>> Ui::checkList(const std::string &, const std::vector<CheckItem> &,
                                               const std::string &)
{
    return std::nullopt;
}

std::optional<std::vector<bool>> HeadlessUi::checkList(const std::string &caption,
                                                       const std::vector<CheckItem> &items,
                                                       const std::string &)
{
    addLog("checklist|" + caption + "|" + std::to_string(items.size()) + " -> cancel");
    return std::nullopt;
}

std::unique_ptr<Progress> HeadlessUi::progress(const std::string &caption, int maximum)
{
    int cancelAt = -1;
    {
        std::lock_guard lock(mutex);
        if (!progressCancels.empty()) {
            cancelAt = progressCancels.front();
            progressCancels.pop_front();
        }
    }
    addLog("progress|" + caption + "|" + std::to_string(maximum));
    return std::make_unique<HeadlessProgress>(*this, caption, cancelAt);
}

void HeadlessUi::queueAnswer(int id)
{
    std::lock_guard lock(mutex);
    answers.push_back(id);
}

void HeadlessUi::queueText(std::optional<std::string> text)
{
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
}

void HeadlessUi::queueFileName(std::optional<std::string> path)
{
    std::lock_guard lock(mutex);
    fileNames.push_back(std::move(path));
}

void HeadlessUi::cancelProgressAt(int position)
{
    std::lock_guard lock(mutex);
    progressCancels.push_back(position);
}

std::vector<std::string> HeadlessUi::log() const
{
    std::lock_guard lock(mutex);
    return lines;
}

void HeadlessUi::clearLog()
{
    std::lock_guard lock(mutex);
    lines.clear();
}

HeadlessUi &headlessUi()
{
    static HeadlessUi h;
    return h;
}

void installUi(Ui *u) { g_ui.store(u, std::memory_order_release); }

Ui &ui()
{
    Ui *u = g_ui.load(std::memory_order_acquire);
    return u ? *u : headlessUi();
}

} // namespace platform
