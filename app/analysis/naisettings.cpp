#include "app/analysis/naisettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <charconv>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"

namespace analysis {

namespace {

constexpr size_t kWordTable = 22;
constexpr size_t kShortValue = 120;
constexpr size_t kLongValue = 255;

class Words {
public:
    explicit Words(std::vector<std::string> w) : words(std::move(w)) {}

    // The value of the first word that contains 'option', or nothing.
    std::optional<std::string> find(std::string_view option, size_t maxLength) const
    {
        for (const std::string &w : words) {
            if (w.empty())
                continue;
            const size_t at = w.find(option);
            if (at == std::string::npos)
                continue;
            std::string value = w.substr(at + option.size(), maxLength);
            if (!value.empty() && value.front() == '"') {
                value.erase(0, 1);
                if (!value.empty() && value.back() == '"')
                    value.pop_back();
            }
            return value;
        }
        return std::nullopt;
    }
    bool has(std::string_view option) const { return find(option, kLongValue).has_value(); }

private:
    std::vector<std::string> words;
};

struct NotANumber {
    std::string option;
};

std::optional<double> toDouble(const std::string &text)
{
    double v = 0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

std::optional<int> toInt(const std::string &text)
{
    std::string_view t = text;
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return std::nullopt;
    return v;
}

template <typename T>
void readNumber(const Words &words, const char *option, size_t maxLength, T &dest)
{
    const std::optional<std::string> value = words.find(option, maxLength);
    if (!value)
        return;
    std::optional<T> n;
    if constexpr (std::is_same_v<T, double>)
        n = toDouble(*value);
    else
        n = toInt(*value);
    if (!n)
        throw NotANumber{std::string(option, std::char_traits<char>::length(option) - 1)};
    dest = *n;
}

std::string directory(void (*get)(char *))
{
    char buffer[1024] = {0};
    get(buffer);
    // The core's name (code page 1252) of a folder, named on the file
    // system in UTF-8.
    return base::fileSystemName(std::string(buffer).substr(0, 120));
}

} // namespace

std::vector<std::string> najcalcWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (words.size() < kWordTable) {
        const size_t blank = line.find(' ', start);
        words.emplace_back(line.substr(
            start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos)
            break;
        start = blank + 1;
    }
    return words;
}

NaiParse parseNajcalcLine(std::string_view line)
{
    NaiParse p;
    NaiSettings &s = p.settings;
    const Words words(najcalcWords(line));
    try {
        if (words.has("-c"))
            s.runMode = NaiMode::Calibration;
        if (words.has("-q"))
            s.runMode = NaiMode::QualityCheck;
        readNumber(words, "-w=", kShortValue, s.energyTolerance);
        readNumber(words, "-e=", kShortValue, s.coverageFactor);
        readNumber(words, "-b=", kLongValue, s.backgroundSpectrum);
        if (s.runMode == NaiMode::Normal) {
            s.writeDecayDates = words.has("-a");
            s.minAcquisitionTime = words.has("-t");
            s.useConvolution = words.has("-g");
            readNumber(words, "-g=", kLongValue, s.convolutionSpectrum);
        }
        const bool hasSpectrum = words.has("-s=");
        readNumber(words, "-s=", kLongValue, s.spectrumNumber);
        if (!hasSpectrum) {
            p.outcome = NaiParse::Outcome::MissingOption;
            p.option = "-s";
            return p;
        }
        if (s.runMode != NaiMode::Calibration) {
            const std::optional<std::string> table = words.find("-d=", kShortValue);
            if (!table) {
                p.outcome = NaiParse::Outcome::MissingOption;
                p.option = "-d";
                return p;
            }
            s.tableName = *table;
            if (const std::optional<std::string> f = words.find("-f=", kLongValue)) {
                const std::optional<double> v = toDouble(*f);
                s.activityDivisor = v && *v != 0 ? *v : 1.0;
            }
        }
        if (s.runMode == NaiMode::QualityCheck) {
            const std::optional<std::string> file = words.find("-p=", kShortValue);
            if (!file) {
                p.outcome = NaiParse::Outcome::MissingOption;
                p.option = "-p";
                return p;
            }
            s.parameterFile = *file;
        }
        if (s.runMode == NaiMode::Calibration)
            s.tableName = words.find("-d=", kShortValue).value_or("");
    } catch (const NotANumber &e) {
        p.outcome = NaiParse::Outcome::ConversionError;
        p.option = e.option;
    }
    return p;
}

NaiParse ParseNajcalcCommandLine(const char *line)
{
    const std::string text = line ? line : "";
    NaiParse p = parseNajcalcLine(text);
    // The result file of the run goes first, so that a caller never reads
    // the previous run's values.
    const std::string config = directory(GetCONFIGDirectory);
    if (p.settings.runMode == NaiMode::Normal)
        std::remove((config + "/NAJCRES.TXT").c_str());
    else if (p.settings.runMode == NaiMode::QualityCheck &&
             (p.outcome == NaiParse::Outcome::Complete || p.option == "-p"))
        std::remove((config + "/NAJQRES.TXT").c_str());
    if (p.outcome == NaiParse::Outcome::MissingOption)
        showNajcError(167, p.option);
    return p;
}

void showNajcError(int text, const std::string &added)
{
    const char *fallback = text == 167 ? "Wrong parameter!" : text == 137 ? "Error" : "";
    const std::string message = base::toCp1252(shell::langText(text, fallback)) + " " + added;
    auto waitWhile = [](auto cond, qint64 limitMs) {
        QElapsedTimer t;
        t.start();
        while (cond() && (limitMs < 0 || t.elapsed() < limitMs))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    waitWhile([] { return GetShowBusy() == 1; }, 10000);
    if (GetShowBusy() == 1)
        return;
    ShowError(message.c_str());
    waitWhile([] { return ReturnMsgResult() == -1; }, -1);
}

} // namespace analysis
