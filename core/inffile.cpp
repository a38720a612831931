#include "core/inffile.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include <unistd.h>

#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"

namespace core::inf {

namespace {

constexpr int32_t kFound = 0;
constexpr int32_t kNoKey = 21;
constexpr int32_t kNotWritten = 22;

bool isStringFormat(std::string_view format)
{
    return format.size() == 2 && format[0] == '%' && (format[1] == 'S' || format[1] == 's');
}

} // namespace

InfRecord split(std::string_view text)
{
    InfRecord r;
    const size_t b1 = text.find(' ');
    r.field = std::string(text.substr(0, b1));
    if (b1 == std::string_view::npos)
        return r;
    const std::string_view rest = text.substr(b1 + 1);
    const size_t b2 = rest.find(' ');
    r.format = std::string(rest.substr(0, b2));
    if (b2 == std::string_view::npos)
        return r;
    const std::string_view value = rest.substr(b2 + 1);
    r.value = std::string(value.substr(0, value.find(' ')));
    return r;
}

bool isRecordOf(std::string_view text, std::string_view key)
{
    const std::string_view field = text.substr(0, text.find(' '));
    return field.size() == key.size() + 1 && field[0] == '$' && field.substr(1) == key;
}

std::string unquoted(const InfRecord &r)
{
    std::string v = r.value;
    if (isStringFormat(r.format) && !v.empty() && v.front() == '"') {
        v.erase(0, 1);
        if (!v.empty() && v.back() == '"')
            v.pop_back();
    }
    return v;
}

std::string replacement(const InfRecord &r, std::string_view value)
{
    std::string v(value);
    if (isStringFormat(r.format) && (v.empty() || v.front() != '"'))
        v = "\"" + v + "\"";
    std::string text = r.field + " " + r.format + " " + v;
    text.resize(kTextSize, ' ');
    return text + "\r\n";
}

std::optional<InfRecord> find(std::istream &in, std::string_view key)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 255)
            line.resize(255);
        if (isRecordOf(line, key)) {
            InfRecord r = split(line);
            r.value = unquoted(r);
            return r;
        }
    }
    return std::nullopt;
}

int32_t readLine(int fd, std::string_view key, std::string &value, std::string &format)
{
    value.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return kNoKey;
    std::string content;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
    std::istringstream in(content);
    const auto r = find(in, key);
    if (!r)
        return kNoKey;
    value = r->value;
    format = r->format;
    return kFound;
}

int32_t writeLine(int fd, std::string_view key, std::string_view value)
{
    for (off_t at = 0;; at += kRecordSize) {
        char record[kRecordSize];
        const ssize_t n = ::pread(fd, record, sizeof record, at);
        if (n <= 0)
            return kNoKey;
        const std::string_view text = base::trimmedRight(
            std::string_view(record, static_cast<size_t>(n)), base::kControlsAndBlank);
        if (!isRecordOf(text, key))
            continue;
        const std::string bytes = replacement(split(text), value);
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
        return written == static_cast<ssize_t>(kRecordSize) ? kFound : kNotWritten;
    }
}

} // namespace core::inf

QUMA_EXPORT int32_t ReadINFLine(const unsigned char *Key, unsigned char *Value, int32_t ValueHigh,
                                int32_t *F, unsigned char *Format, int32_t FormatHigh)
{
    return core::acq::guarded<int32_t>(21, [&]() -> int32_t {
        if (!Key || !F)
            return 21;
        std::string value, format;
        const int32_t result = core::inf::readLine(*F, base::getShortString(Key), value, format);
        auto put = [](unsigned char *dest, int32_t high, const std::string &text) {
            if (dest && high >= 0)
                base::putShortString(dest, std::min<size_t>(size_t(high), 255), text);
        };
        put(Value, ValueHigh, value);
        if (result == 0)
            put(Format, FormatHigh, format);
        return result;
    });
}

QUMA_EXPORT int32_t WriteINFLine(const unsigned char *Key, const unsigned char *Line,
                                 int32_t Handle)
{
    return core::acq::guarded<int32_t>(22, [&]() -> int32_t {
        if (!Key || !Line)
            return 21;
        return core::inf::writeLine(Handle, base::getShortString(Key), base::getShortString(Line));
    });
}
