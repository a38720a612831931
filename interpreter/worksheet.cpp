// The worksheet object: reading a workbook's active sheet (the zip container
// and its XML parts), writing a new workbook whole, and changing a kept one
// in place.
#include "interpreter/worksheet.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/classiclocale.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/savetarget.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"
#include "interpreter/xlsxparts.h"

namespace kordel {
namespace {

namespace fs = std::filesystem;

// Columns searched in the first row for an item.
constexpr int32_t kMaxColumns = 1001;
// The limits of a worksheet.
constexpr int32_t kMaxRow = 1048576;
constexpr int32_t kMaxColumn = 16384;

// The two-decimal number format of written values. The format as first
// given, "#0,00", is written with a decimal comma; in the workbook's own
// notation the comma groups thousands, so that format would show 10.5 as 011.
constexpr const char *kDefaultValueFormat = "#0.00";

const char *const kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
const char *const kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char *const kCalcChainType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

// What a workbook's temporary file adds to its name, and what the zip
// library adds to the name of the file it writes a container to.
constexpr const char *kTemporaryEnd = ".tmp.xlsx";
constexpr size_t kZipTemporaryEnd = 7; // ".XXXXXX"

// The temporary file beside a workbook: its name and kTemporaryEnd, the
// name cut (before a character of its UTF-8) so that the zip library's own
// temporary of it still fits the longest name a file system takes.
std::string temporaryBeside(const std::string &path)
{
    const fs::path file(path);
    std::string name = file.filename().string();
    const size_t room = NAME_MAX - std::strlen(kTemporaryEnd) - kZipTemporaryEnd;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return (file.parent_path() / (name + kTemporaryEnd)).string();
}

// The temporary file beside a workbook is the workbook's own: what stands
// under its name is written over only where it is a regular file its user
// may write (one left by a save cut short). Anything else stays, and nothing
// is written: a FIFO would hold the procedure, a link would lead the write
// to another file and then be renamed in place of the workbook, a read-only
// file or a folder is no leftover of ours. why says what was found.
bool temporaryMayBeWritten(const std::string &tmp, std::string &why)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(tmp, ec);
    if (!fs::exists(st))
        return true;
    if (fs::is_symlink(st)) {
        why = tmp + " is a symbolic link, not a regular file";
        return false;
    }
    return base::saveTarget(tmp, why).has_value();
}

struct ZipCloser {
    zip_t *zip;
    ~ZipCloser()
    {
        if (zip)
            zip_discard(zip);
    }
};

// One part of the zip container; nullopt when it is missing or unreadable.
std::optional<std::string> zipPart(zip_t *zip, const std::string &name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > kMaxWorkbookBytes)
        return std::nullopt;
    zip_file_t *f = zip_fopen(zip, name.c_str(), 0);
    if (!f)
        return std::nullopt;
    std::string data(size_t(st.size), '\0');
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size))
        return std::nullopt;
    return data;
}

// The size of every part together, uncompressed, as the container states it.
uint64_t unpackedSize(zip_t *zip)
{
    uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return UINT64_MAX;
        total += st.size;
        if (total > kMaxWorkbookBytes)
            break;
    }
    return total;
}

QString attribute(const QXmlStreamReader &r, QStringView name)
{
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

QByteArray bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The workbook's relationships: (id, type, part name below the root).
struct Relation {
    QString id, type;
    std::string part;
};

std::vector<Relation> relations(const std::string &rels)
{
    std::vector<Relation> out;
    QXmlStreamReader r(bytes(rels));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"Relationship")
            continue;
        const QString target = attribute(r, u"Target");
        const std::string part =
            target.startsWith(u'/') ? target.mid(1).toStdString() : "xl/" + target.toStdString();
        out.push_back({attribute(r, u"Id"), attribute(r, u"Type"), part});
    }
    return out;
}

std::optional<std::string> partOfType(const std::vector<Relation> &rels, const char *type)
{
    for (const Relation &r : rels)
        if (r.type == QLatin1StringView(type))
            return r.part;
    return std::nullopt;
}

// The texts of every <si> of the shared strings (code page 1252).
std::vector<std::string> sharedStrings(const std::string &xml)
{
    std::vector<std::string> out;
    QXmlStreamReader r(bytes(xml));
    QString current;
    bool inItem = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            inItem = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && inItem) {
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"si") {
            out.push_back(base::toCp1252(current));
            inItem = false;
        }
    }
    return out;
}

// A finite number as the shortest text that reads back the same.
std::string numberValue(double d)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

} // namespace

std::string columnName(int32_t column) { return xlsx::columnLetters(column); }

Worksheet::Worksheet() : valueFormat_(kDefaultValueFormat)
{
    trace("In Create");
    trace("Create done");
}

Worksheet::~Worksheet()
{
    if (open_ && !close())
        trace("Worksheet not saved: " + path_);
}

int Worksheet::open(const std::string &path, bool keep, const std::string &sheetName)
{
    if (open_)
        return 47;
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec) && !fs::create_directories(dir, ec))
        return 10;
    // The workbook a link leads to is the one read and replaced (the link
    // stays); a name that stands for no regular file (a FIFO, a device) is
    // neither removed, read nor replaced.
    std::string why;
    const std::optional<base::SaveTarget> target = base::saveTarget(path, why);
    if (!target) {
        trace("Workbook not opened: " + why);
        return 27;
    }
    path_ = target->path;
    cells.clear();
    changed_.clear();
    existing_ = false;
    if (fs::exists(path_, ec) && !keep)
        fs::remove(path_, ec);
    if (fs::exists(path_, ec)) {
        if (!read())
            return 27;
        existing_ = true;
    } else {
        sheetName_ = sheetName.empty() ? "Sheet1" : sheetName.substr(0, 31);
        if (!writeNew())
            return 27;
    }
    open_ = true;
    // The first empty cell of column 1 (at least row 2) takes the next data set.
    int32_t m = 0;
    while (true) {
        const auto it = cells.find({m + 1, 1});
        if (it == cells.end() || it->second.text.empty())
            break;
        ++m;
    }
    currentRow_ = std::max(m + 1, 2);
    return 0;
}

bool Worksheet::read()
{
    int error = 0;
    zip_t *zip = zip_open(path_.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return false;
    ZipCloser closer{zip};
    auto refuse = [&](const std::string &why) {
        writeLog("KORDEL", "Workbook refused: " + path_ + ": " + why);
        return false;
    };
    if (unpackedSize(zip) > kMaxWorkbookBytes)
        return refuse("its parts hold more than " + std::to_string(kMaxWorkbookBytes >> 20) +
                      " MiB");

    // The workbook's sheet in front (its active tab) and the part that holds it.
    const auto workbook = zipPart(zip, "xl/workbook.xml");
    const auto rels = zipPart(zip, "xl/_rels/workbook.xml.rels");
    if (!workbook || !rels)
        return false;
    int activeTab = 0;
    std::vector<std::pair<QString, QString>> sheets; // name, relation id
    {
        QXmlStreamReader r(bytes(*workbook));
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement())
                continue;
            if (r.name() == u"workbookView")
                activeTab = std::max(0, attribute(r, u"activeTab").toInt());
            else if (r.name() == u"sheet")
                sheets.emplace_back(attribute(r, u"name"), attribute(r, u"id"));
        }
        if (r.hasError() || sheets.empty())
            return false;
    }
    if (activeTab >= int(sheets.size()))
        activeTab = 0;
    sheetName_ = base::toCp1252(sheets[size_t(activeTab)].first);
    const std::vector<Relation> relationList = relations(*rels);
    sheetPart_.clear();
    for (const Relation &r : relationList)
        if (r.id == sheets[size_t(activeTab)].second)
            sheetPart_ = r.part;
    if (sheetPart_.empty())
        return false;
    const auto sheet = zipPart(zip, sheetPart_);
    if (!sheet)
        return false;
    const std::optional<std::string> stringsPart = partOfType(relationList, kSharedStringsType);
    const auto strings = stringsPart ? zipPart(zip, *stringsPart) : std::nullopt;
    const std::vector<std::string> shared =
        strings ? sharedStrings(*strings) : std::vector<std::string>{};

    // Only the first row (the items) and the first column (the filled rows)
    // are kept; every cell is counted.
    int64_t count = 0;
    QXmlStreamReader r(bytes(*sheet));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"c")
            continue;
        if (++count > kMaxWorkbookCells)
            return refuse("its sheet holds more than " + std::to_string(kMaxWorkbookCells) +
                          " cells");
        const std::optional<xlsx::CellAt> place =
            xlsx::parseCellName(attribute(r, u"r").toStdString());
        if (!place)
            return false;
        const xlsx::CellAt at = *place;
        const QString type = attribute(r, u"t");
        QString value;
        bool hasValue = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == u"c")
                break;
            if (r.isStartElement() && (r.name() == u"v" || r.name() == u"t")) {
                value += r.readElementText();
                hasValue = true;
            }
        }
        if (!hasValue || (at.first != 1 && at.second != 1))
            continue;
        WorksheetCell cell;
        if (type == u"s") {
            bool ok = false;
            const qlonglong index = value.toLongLong(&ok);
            if (!ok || index < 0 || size_t(index) >= shared.size())
                return false;
            cell.text = shared[size_t(index)];
        } else {
            cell.text = base::toCp1252(value);
            double d = 0;
            if (type != u"str" && type != u"inlineStr" && type != u"e" &&
                base::parseDouble(cell.text, d))
                cell.number = d;
        }
        cells[at] = cell;
    }
    return !r.hasError();
}

bool Worksheet::writeNew() const
{
    // The workbook writer formats the numbers of its XML with printf: in the
    // C locale, so that they do not follow the process's ("10,5").
    const base::InClassicLocale numbers;
    // Written beside the file and renamed over it, so that a failed write
    // leaves the old workbook whole.
    const std::string tmp = temporaryBeside(path_);
    if (std::string why; !temporaryMayBeWritten(tmp, why)) {
        trace("Workbook not written: " + why);
        return false;
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    lxw_workbook *wb = workbook_new_opt(tmp.c_str(), &options);
    if (!wb)
        return false;
    std::error_code ec;
    lxw_worksheet *ws = workbook_add_worksheet(wb, base::cp1252ToUtf8(sheetName_).c_str());
    if (!ws) {
        workbook_close(wb);
        fs::remove(tmp, ec);
        return false;
    }
    std::map<std::string, lxw_format *> formats;
    for (const auto &[at, cell] : cells) {
        lxw_format *format = nullptr;
        if (!cell.numberFormat.empty()) {
            lxw_format *&f = formats[cell.numberFormat];
            if (!f) {
                f = workbook_add_format(wb);
                format_set_num_format(f, base::cp1252ToUtf8(cell.numberFormat).c_str());
            }
            format = f;
        }
        const lxw_row_t row = lxw_row_t(at.first - 1);
        const lxw_col_t col = lxw_col_t(at.second - 1);
        if (cell.number)
            worksheet_write_number(ws, row, col, *cell.number, format);
        else
            worksheet_write_string(ws, row, col, base::cp1252ToUtf8(cell.text).c_str(), format);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, path_, ec);
    return !ec;
}

// The kept workbook with the procedure's cells: the sheet part gets the
// cells, the shared strings their texts, the styles their number formats;
// every other part is copied as it was. The container is written through a
// temporary file that replaces the workbook only once it is complete
// (zip_close), so a failed update leaves the old workbook whole.
bool Worksheet::update() const
{
    if (changed_.empty())
        return true;
    // The zip library writes the container beside the file under its name
    // and kZipTemporaryEnd: a name too long for that is updated as a copy
    // under a shorter name, which then replaces it.
    if (fs::path(path_).filename().string().size() + kZipTemporaryEnd <= NAME_MAX)
        return updateAt(path_);
    const std::string work = temporaryBeside(path_);
    if (std::string why; !temporaryMayBeWritten(work, why)) {
        trace("Workbook not written: " + why);
        return false;
    }
    std::error_code ec;
    bool ok = fs::copy_file(path_, work, fs::copy_options::overwrite_existing, ec) && !ec &&
              updateAt(work);
    if (ok) {
        fs::rename(work, path_, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(work, ec);
    return ok;
}

bool Worksheet::updateAt(const std::string &file) const
{
    int error = 0;
    zip_t *zip = zip_open(file.c_str(), 0, &error);
    if (!zip)
        return false;
    ZipCloser closer{zip};
    const auto rels = zipPart(zip, "xl/_rels/workbook.xml.rels");
    const auto sheet = zipPart(zip, sheetPart_);
    if (!rels || !sheet)
        return false;
    const std::vector<Relation> relationList = relations(*rels);

    std::optional<xlsx::SharedStrings> strings;
    const std::optional<std::string> stringsPart = partOfType(relationList, kSharedStringsType);
    if (stringsPart) {
        const auto xml = zipPart(zip, *stringsPart);
        if (!xml || !(strings = xlsx::SharedStrings::parse(*xml)))
            return false;
    }
    std::optional<xlsx::Styles> styles;
    const std::optional<std::string> stylesPart = partOfType(relationList, kStylesType);
    if (stylesPart) {
        const auto xml = zipPart(zip, *stylesPart);
        if (!xml || !(styles = xlsx::Styles::parse(*xml)))
            return false;
    } else {
        trace("Workbook without styles: values are written without their number format");
    }

    const auto old = xlsx::oldCells(*sheet, changed_);
    if (!old)
        return false;
    std::map<xlsx::CellAt, xlsx::NewCell> put;
    int refsAdded = 0;
    bool formulaReplaced = false;
    for (const xlsx::CellAt &at : changed_) {
        const WorksheetCell &cell = cells.at(at);
        const auto o = old->find(at);
        const xlsx::OldCell was = o == old->end() ? xlsx::OldCell{} : o->second;
        xlsx::NewCell n;
        if (cell.number && std::isfinite(*cell.number)) {
            n.kind = xlsx::NewCell::Kind::Number;
            n.value = numberValue(*cell.number);
        } else if (strings) {
            n.kind = xlsx::NewCell::Kind::SharedText;
            n.value = std::to_string(strings->indexOf(base::cp1252ToUtf8(cell.text)));
        } else {
            n.kind = xlsx::NewCell::Kind::InlineText;
            n.value = base::cp1252ToUtf8(cell.text);
        }
        n.style = was.style;
        if (!cell.numberFormat.empty() && styles)
            n.style = styles->formatFor(was.style, base::cp1252ToUtf8(cell.numberFormat));
        refsAdded += int(n.kind == xlsx::NewCell::Kind::SharedText) - int(was.sharedText);
        formulaReplaced = formulaReplaced || was.formula;
        put.emplace(at, n);
    }
    const std::optional<std::string> newSheet = xlsx::putCells(*sheet, put);
    if (!newSheet)
        return false;

    // The new texts of the parts stay alive until the container is written.
    std::vector<std::unique_ptr<std::string>> texts;
    auto replace = [&](const std::string &part, std::string text) {
        texts.push_back(std::make_unique<std::string>(std::move(text)));
        const zip_int64_t index = zip_name_locate(zip, part.c_str(), 0);
        zip_source_t *source =
            zip_source_buffer(zip, texts.back()->data(), texts.back()->size(), 0);
        if (index < 0 || !source)
            return false;
        if (zip_file_replace(zip, zip_uint64_t(index), source, 0) != 0) {
            zip_source_free(source);
            return false;
        }
        return true;
    };
    if (!replace(sheetPart_, *newSheet))
        return false;
    if (strings && strings->changed() && !replace(*stringsPart, strings->xml(refsAdded)))
        return false;
    if (styles && styles->changed() && !replace(*stylesPart, styles->xml()))
        return false;
    // A formula overwritten by a value would leave the calculation chain
    // naming a cell without one; spreadsheets rebuild the chain when it is gone.
    const std::optional<std::string> chain = partOfType(relationList, kCalcChainType);
    if (formulaReplaced && chain) {
        const auto types = zipPart(zip, "[Content_Types].xml");
        const zip_int64_t index = zip_name_locate(zip, chain->c_str(), 0);
        if (!types || index < 0 || zip_delete(zip, zip_uint64_t(index)) != 0 ||
            !replace("xl/_rels/workbook.xml.rels", xlsx::withoutRelations(*rels, kCalcChainType)) ||
            !replace("[Content_Types].xml", xlsx::withoutOverride(*types, "/" + *chain)))
            return false;
    }
    closer.zip = nullptr;
    if (zip_close(zip) != 0) {
        trace("Workbook not written: " + std::string(zip_strerror(zip)));
        zip_discard(zip);
        return false;
    }
    return true;
}

bool Worksheet::close()
{
    if (!open_)
        return true;
    open_ = false;
    return existing_ ? update() : writeNew();
}

int Worksheet::insertItem(const std::string &item, const std::string &value, int32_t row,
                          int32_t column)
{
    if (!open_)
        return 27;
    if (row == 0 || column == 0) {
        column = 0;
        for (int32_t c = 1; c <= kMaxColumns; ++c) {
            const auto it = cells.find({1, c});
            if (it == cells.end() || it->second.text.empty()) {
                cells[{1, c}] = WorksheetCell{item, std::nullopt, {}};
                changed_.insert({1, c});
                column = c;
                break;
            }
            if (text::iequals(it->second.text, item)) {
                column = c;
                break;
            }
        }
        row = currentRow_;
    }
    if (column >= 1 && column <= kMaxColumn && row >= 1 && row <= kMaxRow) {
        // The value is taken as typed input: a number ('.' decimals) becomes
        // a numeric cell, any other text a text cell.
        WorksheetCell cell{value, std::nullopt, valueFormat_};
        double d = 0;
        if (base::parseDouble(value, d) && std::isfinite(d) && value.find('$') == std::string::npos)
            cell.number = d;
        cells[{row, column}] = cell;
        changed_.insert({row, column});
    }
    trace("Inserted Item=" + item + " Val=" + value + " at " + std::to_string(row) + "," +
          std::to_string(column));
    return 0;
}

int Worksheet::importFile(const std::string &path)
{
    // A regular file only: a FIFO would hold the task until a writer came.
    std::optional<std::ifstream> opened = records::openTextFile(path);
    if (!opened)
        return 9;
    std::ifstream &in = *opened;
    int result = 0;
    std::string line;
    while (records::readBoundedLine(in, line, 65536)) {
        std::string rest(text::trimmed(line));
        if (!rest.empty() && rest.back() == '\r')
            rest = std::string(text::trimmed(rest.substr(0, rest.size() - 1)));
        std::string name, value;
        if (!getNextToken(rest, name))
            continue;
        if (!getNextToken(rest, value)) {
            std::string next;
            if (records::readBoundedLine(in, next, 65536)) {
                if (!next.empty() && next.back() == '\r')
                    next.pop_back();
                value = std::string(text::trimmed(next));
            }
        }
        trace("Name=" + name + " Val=" + value);
        result = insertItem(name, value, 0, 0);
        trace("After Insert");
        if (result != 0)
            break;
        trace("At end of while");
    }
    if (result == 0 && in.bad())
        result = 27;
    incrementRow();
    return result;
}

} // namespace kordel
