// Record files of procedures and variables, and FIFO files.
#include "interpreter/recordfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/numtext.h"
#include "base/paths.h"
#include "interpreter/handler.h"
#include "interpreter/text.h"

namespace kordel::records {
namespace {

bool preadAll(int fd, void *buf, size_t n, int64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<char *>(buf) + done, n - done, offset + done);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool pwriteAll(int fd, const void *buf, size_t n, int64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            ::pwrite(fd, static_cast<const char *>(buf) + done, n - done, offset + done);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Text of one raw record as readRecord returns it.
std::string recordText(const char *raw, size_t maxLen)
{
    size_t end = kRecordBytes;
    while (end > 0 && (raw[end - 1] == '\r' || raw[end - 1] == '\n' || raw[end - 1] == ' '))
        --end;
    const void *nul = std::memchr(raw, '\0', end);
    if (nul)
        end = static_cast<size_t>(static_cast<const char *>(nul) - raw);
    size_t begin = 0;
    while (begin < end && raw[begin] == ' ')
        ++begin;
    return std::string(raw + begin, std::min(end - begin, maxLen));
}

// The whole file as records (variable files are small; one read).
std::vector<char> readAll(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0)
        return {};
    std::vector<char> buf(static_cast<size_t>(st.st_size) / kRecordBytes * kRecordBytes);
    if (!buf.empty() && !preadAll(fd, buf.data(), buf.size(), 0))
        return {};
    return buf;
}

// True when the record text matches "name " at its start, ignoring case.
bool matchesName(std::string_view recordText, std::string_view name)
{
    if (recordText.size() < name.size())
        return false;
    if (!text::iequals(recordText.substr(0, name.size()), name))
        return false;
    return recordText.size() == name.size() || recordText[name.size()] == ' ';
}

// The 1-based number and text of the first record that matches "name ",
// kNotFound (dest empty) when none does.
int32_t firstMatch(const std::vector<std::string> &texts, std::string_view name, std::string &dest,
                   size_t maxLen)
{
    dest.clear();
    for (size_t i = 0; i < texts.size(); ++i)
        if (matchesName(texts[i], name)) {
            dest = texts[i].substr(0, maxLen);
            return static_cast<int32_t>(i + 1);
        }
    return kNotFound;
}

std::vector<std::string> splitWords(std::string_view line, size_t max)
{
    std::vector<std::string> words;
    std::string rest(text::trimLeft(line));
    std::string w;
    while (words.size() < max && kordel::getNextToken(rest, w))
        words.push_back(w);
    return words;
}

std::string quotedIfString(std::string_view format, std::string_view value)
{
    if (text::iequals(format, "%S") && (value.empty() || value.front() != '"'))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

std::string joinRecord(std::string_view name, std::string_view format, std::string_view value)
{
    std::string r;
    r.reserve(name.size() + format.size() + value.size() + 2);
    r.append(name).append(" ").append(format).append(" ").append(value);
    return r;
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
public:
    explicit FileLock(int fd) : fd(fd), locked(::flock(fd, LOCK_EX) == 0) {}
    ~FileLock()
    {
        if (locked)
            ::flock(fd, LOCK_UN);
    }
    bool ok() const { return locked; }

private:
    int fd;
    bool locked;
};

// The record texts of the variable files of running tasks, kept in memory:
// a task's variable file is written only through this library, whose writes
// reach the file at once and update the copy, so lookups need not read the
// file again. Descriptors that are not kept are read at every lookup.
struct Cache {
    std::mutex mutex;
    std::unordered_map<int, std::vector<std::string>> files;
};

Cache &cache()
{
    static Cache c;
    return c;
}

std::vector<std::string> readTexts(int fd)
{
    const std::vector<char> all = readAll(fd);
    std::vector<std::string> texts;
    texts.reserve(all.size() / kRecordBytes);
    for (size_t i = 0; i + kRecordBytes <= all.size(); i += kRecordBytes)
        texts.push_back(recordText(all.data() + i, kLineMax));
    return texts;
}

// Runs fn on the record texts of a file (read with the maximum kLineMax).
template <typename Fn>
bool withRecords(int fd, Fn &&fn)
{
    if (fd < 0)
        return false;
    Cache &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        const auto it = c.files.find(fd);
        if (it != c.files.end()) {
            fn(static_cast<const std::vector<std::string> &>(it->second));
            return true;
        }
    }
    fn(static_cast<const std::vector<std::string> &>(readTexts(fd)));
    return true;
}

// After a write of record `index`: the kept copy follows the file.
void noteWrite(int fd, int64_t index, const char *raw)
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.files.find(fd);
    if (it == c.files.end())
        return;
    std::vector<std::string> &texts = it->second;
    if (texts.size() <= static_cast<size_t>(index))
        texts.resize(static_cast<size_t>(index) + 1);
    texts[static_cast<size_t>(index)] = recordText(raw, kLineMax);
}

} // namespace

void keepInMemory(int fd)
{
    if (fd < 0)
        return;
    std::vector<std::string> texts = readTexts(fd);
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.files[fd] = std::move(texts);
}

void forget(int fd)
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.files.erase(fd);
}

namespace {

int64_t modifiedNs(const struct stat &st)
{
    return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

void ProcedureLines::refresh(int fd)
{
    if (!loaded_)
        return;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size != size_ || modifiedNs(st) != modifiedNs_)
        loaded_ = false;
}

void ProcedureLines::load(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size > kMaxKeptLines * int64_t(kRecordBytes))
        return;
    // Taken before the read: a change while reading shows at the next refresh.
    size_ = st.st_size;
    modifiedNs_ = modifiedNs(st);
    const std::vector<char> all = readAll(fd);
    texts_.clear();
    texts_.reserve(all.size() / kRecordBytes);
    for (size_t i = 0; i + kRecordBytes <= all.size(); i += kRecordBytes)
        texts_.push_back(recordText(all.data() + i, kLineMax));
    loaded_ = true;
}

bool ProcedureLines::line(int fd, int64_t index, std::string &dest)
{
    if (!loaded_)
        load(fd);
    if (!loaded_)
        return readRecord(fd, index, dest);
    if (index < 0 || index >= int64_t(texts_.size()))
        return false;
    dest = texts_[size_t(index)];
    return true;
}

int32_t ProcedureLines::searchLine(int fd, std::string_view name, std::string &dest)
{
    if (!loaded_)
        load(fd);
    if (!loaded_)
        return searchAndReadLine(fd, name, dest);
    return firstMatch(texts_, name, dest, kLineMax);
}

bool readRecord(int fd, int64_t index, std::string &dest, size_t maxLen)
{
    char raw[kRecordBytes];
    if (fd < 0 || index < 0 || !preadAll(fd, raw, sizeof raw, index * int64_t(kRecordBytes)))
        return false;
    dest = recordText(raw, maxLen);
    return true;
}

bool writeRecord(int fd, int64_t index, std::string_view textLine)
{
    if (fd < 0 || index < 0 || textLine.size() > kRecordText)
        return false;
    char raw[kRecordBytes];
    std::memset(raw, ' ', kRecordText);
    std::memcpy(raw, textLine.data(), textLine.size());
    raw[126] = '\r';
    raw[127] = '\n';
    if (!pwriteAll(fd, raw, sizeof raw, index * int64_t(kRecordBytes))) {
        forget(fd); // the file may hold part of the record now
        return false;
    }
    noteWrite(fd, index, raw);
    return true;
}

int64_t recordCount(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 0;
    return st.st_size / int64_t(kRecordBytes);
}

int32_t searchAndReadLine(int fd, std::string_view name, std::string &dest, size_t maxLen)
{
    dest.clear();
    int32_t line = kNotFound;
    withRecords(fd, [&](const std::vector<std::string> &texts) {
        line = firstMatch(texts, name, dest, maxLen);
    });
    return line;
}

int32_t formatKind(std::string_view format)
{
    const std::string f = text::upper(format);
    if (f.size() != 2)
        return 1;
    switch (f[1]) {
    case 'B':
        return 6;
    case 'C':
        return 5;
    case 'D':
        return 3;
    case 'F':
        return 2;
    case 'S':
        return 4;
    default:
        return 1;
    }
}

namespace {
int32_t readValue(int fd, std::string_view name, std::string &dest, size_t maxLen, int depth)
{
    dest.clear();
    std::string lookup(name);
    if (lookup.find("$$") != std::string::npos) {
        if (depth >= kMaxIndirection)
            return kNotFound;
        std::string inner = lookup;
        inner.erase(inner.find('$'), 1);
        std::string v;
        if (readValue(fd, inner, v, 255, depth + 1) == kNotFound)
            return kNotFound;
        lookup = "$" + v;
    }
    std::string line;
    if (searchAndReadLine(fd, lookup, line) == kNotFound)
        return kNotFound;
    const std::vector<std::string> w = splitWords(line, 3);
    const int32_t kind = formatKind(w.size() >= 2 ? w[1] : std::string());
    if (w.size() < 3)
        return -kind;
    dest = w[2].substr(0, maxLen);
    return kind;
}
} // namespace

int32_t searchAndReadValue(int fd, std::string_view name, std::string &dest, size_t maxLen)
{
    return readValue(fd, name, dest, maxLen, 0);
}

bool fitsRecord(std::string_view name, std::string_view format, std::string_view value)
{
    return name.size() + format.size() + quotedIfString(format, value).size() + 2 <= kRecordText;
}

int32_t searchAndWriteValue(int fd, std::string_view value, std::string_view name)
{
    std::vector<std::string> texts;
    withRecords(fd, [&](const std::vector<std::string> &all) { texts = all; });
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string &t = texts[i];
        if (!matchesName(t, name))
            continue;
        const std::vector<std::string> w = splitWords(t, 2);
        if (w.size() < 2)
            continue; // a record without format is passed over
        const std::string record = joinRecord(w[0], w[1], quotedIfString(w[1], value));
        if (!writeRecord(fd, static_cast<int64_t>(i), record))
            return kNotFound;
        return static_cast<int32_t>(i + 1);
    }
    return kNotFound;
}

int32_t addSearchAndWriteValue(int fd, std::string_view value, std::string_view format,
                               std::string_view name)
{
    if (fd < 0)
        return kNotFound;
    const int32_t written = searchAndWriteValue(fd, value, name);
    if (written != kNotFound)
        return written;
    const int64_t count = recordCount(fd);
    int64_t position = 0;
    if (count > 0) {
        int64_t last = count - 1;
        std::string t;
        while (last >= 0 && readRecord(fd, last, t) && text::trimmed(t).empty())
            --last;
        if (last < 0)
            return kNotFound; // a file of blank records only is left alone
        position = last + 1;
    }
    std::string fmt(format);
    if (fmt.empty()) {
        std::string_view probe = value;
        if (!probe.empty() && (probe.front() == '<' || probe.front() == '>'))
            probe.remove_prefix(1);
        fmt = text::isFloat(probe) ? "%f" : "%s";
    }
    std::string v(value);
    if (text::iequals(fmt, "%S") && (v.empty() || v.front() != '"'))
        v = "\"" + v + "\"";
    return writeRecord(fd, position, joinRecord(name, fmt, v)) ? 1 : kNotFound;
}

bool copyBatchVariables(int batchFd, int infFd, std::string_view arguments)
{
    const int64_t count = recordCount(batchFd);
    int64_t i = 0;
    std::string line;
    for (; i < count; ++i)
        if (readRecord(batchFd, i, line) && text::iequals(text::trimmed(line), "VARIABLES"))
            break;
    int64_t out = 0;
    for (++i; i < count; ++i) {
        if (!readRecord(batchFd, i, line))
            break;
        if (text::trimmed(line).empty())
            continue;
        const size_t open = line.find('[');
        if (open == std::string::npos) {
            if (!writeRecord(infFd, out++, "$" + line))
                return false;
            continue;
        }
        // name[n] format v1,v2,...
        const size_t close = line.find(']', open);
        if (close == std::string::npos)
            continue;
        int32_t n = 0;
        if (!base::parseInt32(
                text::trimmed(std::string_view(line).substr(open + 1, close - open - 1)), n) ||
            n < 1)
            continue;
        std::string rest(text::trimLeft(std::string_view(line).substr(close + 1)));
        if (rest.empty())
            continue;
        const std::string name = line.substr(0, open);
        std::string format;
        kordel::getNextToken(rest, format);
        std::vector<std::string> values;
        size_t start = 0;
        while (start <= rest.size()) {
            const size_t comma = rest.find(',', start);
            values.push_back(
                rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        for (int k = 1; k <= n; ++k) {
            const std::string value =
                static_cast<size_t>(k) <= values.size() ? values[k - 1] : std::string();
            if (!writeRecord(infFd, out++,
                             "$" + name + std::to_string(k) + " " + format + " " + value))
                return false;
        }
    }
    // The words of the start line become $%1, $%2, ...
    std::string rest(text::trimLeft(arguments));
    std::string word;
    for (int k = 1; getNextToken(rest, word); ++k) {
        const bool number = text::isFloat(word);
        const std::string name = "$%" + std::to_string(k);
        if (addSearchAndWriteValue(infFd, number ? word : "\"" + word + "\"", number ? "%f" : "%s",
                                   name) == kNotFound)
            break;
    }
    return true;
}

int32_t findLabelLine(int fd, int32_t fromLine, std::string_view label)
{
    const int64_t count = recordCount(fd);
    std::string line;
    for (int64_t i = std::max<int32_t>(fromLine, 0); i < count; ++i)
        if (readRecord(fd, i, line) && text::iequals(text::trimmed(line), label))
            return static_cast<int32_t>(i + 1);
    return kNotFound;
}

int32_t findNextLine(int fd, int32_t fromLine, std::string_view variable)
{
    std::string_view v = variable;
    if (!v.empty() && v.front() == '$')
        v.remove_prefix(1);
    const std::string prefix = "NEXT " + text::upper(v);
    const int64_t count = recordCount(fd);
    std::string line;
    for (int64_t i = std::max<int32_t>(fromLine, 0); i < count; ++i) {
        if (!readRecord(fd, i, line))
            continue;
        const std::string u = text::upper(line);
        if (u.compare(0, prefix.size(), prefix) == 0 &&
            (u.size() == prefix.size() || u[prefix.size()] == ' '))
            return static_cast<int32_t>(i + 1);
    }
    return kNotFound;
}

std::optional<std::ifstream> openTextFile(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return in;
}

bool readBoundedLine(std::istream &in, std::string &line, size_t keep)
{
    line.clear();
    std::streambuf *buf = in.rdbuf();
    bool any = false;
    for (int c; (c = buf->sbumpc()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < keep)
            line.push_back(static_cast<char>(c));
    }
    in.setstate(std::ios::eofbit);
    return any;
}

bool readTextLine(const std::string &fileName, int n, std::string &dest)
{
    if (n < 1)
        return false;
    std::optional<std::ifstream> in = openTextFile(base::resolvePath(fileName));
    if (!in)
        return false;
    std::string line;
    for (int i = 1; i <= n; ++i) {
        if (!readBoundedLine(*in, line, 255))
            return false;
    }
    const size_t cut = line.find_first_of("\r\n");
    dest = cut == std::string::npos ? line : line.substr(0, cut);
    return true;
}

// --- FIFO files ------------------------------------------------------------------------

namespace {

void makeRecord(char *raw, std::string_view textLine)
{
    std::memset(raw, ' ', kFifoText);
    if (!textLine.empty()) // an empty view may have no data pointer at all
        std::memcpy(raw, textLine.data(), std::min(textLine.size(), kFifoText));
    raw[509] = '\0';
    raw[510] = '\r';
    raw[511] = '\n';
}

bool readFifo(int fd, int64_t index, char *raw)
{
    return preadAll(fd, raw, kFifoBytes, index * int64_t(kFifoBytes));
}
} // namespace

bool appendFifoRecord(int fd, std::string_view textLine)
{
    if (fd < 0 || textLine.size() > kFifoText)
        return false;
    FileLock lock(fd);
    if (!lock.ok())
        return false;
    char raw[kFifoBytes];
    int64_t index = 0;
    while (readFifo(fd, index, raw) && raw[0] != ' ')
        ++index;
    makeRecord(raw, textLine);
    return pwriteAll(fd, raw, kFifoBytes, index * int64_t(kFifoBytes));
}

bool popFifoRecord(int fd, std::string &dest)
{
    if (fd < 0)
        return false;
    FileLock lock(fd);
    if (!lock.ok())
        return false;
    char raw[kFifoBytes];
    if (!readFifo(fd, 0, raw) || raw[0] == ' ')
        return false;
    const void *nul = std::memchr(raw, '\0', kFifoText);
    dest.assign(raw, nul ? static_cast<const char *>(nul) - raw : kFifoText);
    char freeRecord[kFifoBytes];
    makeRecord(freeRecord, {});
    if (!pwriteAll(fd, freeRecord, kFifoBytes, 0))
        return false;
    for (int64_t i = 1; readFifo(fd, i, raw) && raw[0] != ' '; ++i) {
        if (!pwriteAll(fd, raw, kFifoBytes, (i - 1) * int64_t(kFifoBytes)) ||
            !pwriteAll(fd, freeRecord, kFifoBytes, i * int64_t(kFifoBytes)))
            return false;
    }
    return true;
}

int32_t countFifoRecords(int fd)
{
    if (fd < 0)
        return 0;
    FileLock lock(fd);
    char raw[kFifoBytes];
    int32_t n = 0;
    while (readFifo(fd, n, raw) && raw[0] != ' ')
        ++n;
    return n;
}

} // namespace kordel::records
