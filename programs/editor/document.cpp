#include "programs/editor/document.h"

#include "programs/editor/filestore.h"
#include "programs/editor/textfile.h"

#include "base/strings.h"

#include <QtCore/QFileInfo>

#include <iterator>

namespace editor {

namespace {

constexpr int kModeCount = 5;

constexpr FileKind kKinds[] = {
    {".KDB", "*.kdb *.KDB", text::kBatch, Mode::Batch, Mode::Batch, true, true},
    {".INF", "*.inf *.INF", text::kTempFile, Mode::Batch, Mode::Batch, true, false},
    {".DEF", "*.def *.DEF", text::kMenuDefinition, Mode::Menu, Mode::Menu, false, true},
    {".GTB", "*.gtb *.GTB", text::kGainTable, Mode::Text, Mode::Text, false, false},
    {".SPC", "*.spc *.SPC", text::kSpectrum, Mode::Text, Mode::Text, false, false},
    {".TXT", "*.txt *.var *.dat *.TXT *.VAR *.DAT", text::kTextFile, Mode::Text, Mode::Text,
     false, true},
    {".VBS", "*.vbs *.VBS", MainText{0, "VBScript"}, Mode::VBScript, Mode::Text, false, true},
    {".JS", "*.js *.JS", MainText{0, "JScript"}, Mode::JScript, Mode::Text, false, true},
};

// The filter's first pattern is "*" + the extension in lower case, and "*" +
// the extension in upper case is one of its patterns.
constexpr bool patternsLeadWithExtension(const FileKind &k)
{
    const std::string_view p = k.patterns;
    const std::string_view e = k.extension;
    auto patternAt = [&](std::size_t at, bool upper) {
        if (at + e.size() + 1 > p.size() || p[at] != '*')
            return false;
        if (at + e.size() + 1 < p.size() && p[at + e.size() + 1] != ' ')
            return false;
        for (std::size_t i = 0; i < e.size(); ++i) {
            const char c = e[i];
            const char want = (!upper && c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            if (p[at + 1 + i] != want)
                return false;
        }
        return true;
    };
    if (!patternAt(0, false))
        return false;
    for (std::size_t at = 0; at < p.size(); ++at)
        if ((at == 0 || p[at - 1] == ' ') && patternAt(at, true))
            return true;
    return false;
}

// Every extension well formed, unique and leading its filter; record files
// are procedure files; each mode has exactly one kind that names its new
// files, and that kind opens from the dialog in the mode.
constexpr bool kindsAreSound()
{
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const FileKind &k = kKinds[i];
        if (!base::upperDotted(k.extension) || !patternsLeadWithExtension(k) || !*k.filter.english)
            return false;
        if (k.records && (k.dialogMode != Mode::Batch || k.commandLineMode != Mode::Batch))
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kKinds[j].extension == k.extension)
                return false;
    }
    for (int m = 0; m < kModeCount; ++m) {
        int named = 0;
        for (const FileKind &k : kKinds)
            named += k.newFile && int(k.dialogMode) == m;
        if (named != 1)
            return false;
    }
    return true;
}

static_assert(int(Mode::JScript) + 1 == kModeCount, "the modes are 0 to 4");
static_assert(kindsAreSound(), "file kinds: extensions well formed, unique and leading their "
                               "filter; record kinds are procedure files; one new-file kind a mode");

QString upperSuffix(const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot).toUpper();
}

QString latin(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

std::span<const FileKind> fileKinds() { return kKinds; }

const FileKind *kindOf(const QString &name)
{
    const QString suffix = upperSuffix(name);
    for (const FileKind &k : kKinds)
        if (suffix == latin(k.extension))
            return &k;
    return nullptr;
}

Mode modeOf(const QString &name, Reach reach)
{
    const FileKind *k = kindOf(name);
    if (!k)
        return Mode::Text;
    return reach == Reach::Dialog ? k->dialogMode : k->commandLineMode;
}

bool isRecordName(const QString &name)
{
    const FileKind *k = kindOf(name);
    return k && k->records;
}

QString newFileName(Mode mode)
{
    for (const FileKind &k : kKinds)
        if (k.newFile && k.dialogMode == mode)
            return QLatin1Char('*') + latin(k.extension);
    return QStringLiteral("*.TXT");
}

int filterIndexOf(const QString &name)
{
    const FileKind *k = kindOf(name);
    return k ? int(k - kKinds) : -1;
}

QString nameToSave(QString typed, int filterIndex)
{
    if (!QFileInfo(typed).suffix().isEmpty() || filterIndex < 0 ||
        filterIndex >= int(std::size(kKinds)))
        return typed;
    if (typed.endsWith(QLatin1Char('.')))
        typed.chop(1);
    return typed + latin(kKinds[std::size_t(filterIndex)].extension);
}

bool Document::unnamed() const
{
    return folder.isEmpty() || path.isEmpty() || path.contains(QLatin1Char('*'));
}

std::optional<QStringList> Document::load(const QString &file, Reach reach, QString &error)
{
    path = QFileInfo(file).absoluteFilePath();
    folder = QFileInfo(path).absolutePath();
    loadedTime.reset();
    encoding = TextEncoding::Cp1252;
    std::optional<QStringList> lines;
    if (isRecordName(path)) {
        fileMode = Mode::Batch;
        lines = readRecordFile(path, error);
    } else if (const std::optional<QByteArray> bytes = readFile(path, error)) {
        lines = textLines(*bytes);
        encoding = encodingOf(*bytes);
    }
    if (!lines)
        return std::nullopt;
    fileMode = modeOf(path, reach);
    readOnlyFile = isReadOnly(path);
    loadedTime = modificationTime(path);
    return lines;
}

bool Document::save(const QString &file, const QStringList &lines, QString &error)
{
    const bool written = isRecordName(file) ? writeRecordFile(file, lines, error)
                                            : writeFile(file, textBytes(lines, encoding), error);
    if (!written)
        return false;
    path = QFileInfo(file).absoluteFilePath();
    folder = QFileInfo(path).absolutePath();
    // The watch is off after a save; opening a file starts it again.
    loadedTime.reset();
    return true;
}

void Document::startNew(Mode m)
{
    path = newFileName(m);
    fileMode = m;
    encoding = TextEncoding::Cp1252;
    // A new file is always writable, whatever the file before was.
    readOnlyFile = false;
    loadedTime.reset();
}

void Document::clear()
{
    encoding = TextEncoding::Cp1252;
    path.clear();
    folder.clear();
    readOnlyFile = false;
    loadedTime.reset();
}

std::optional<QDateTime> Document::changedOnDisk() const
{
    if (!loadedTime)
        return std::nullopt;
    const std::optional<QDateTime> now = modificationTime(path);
    if (!now || *now == *loadedTime)
        return std::nullopt;
    return now;
}

} // namespace editor
