// The worksheet object: reading a workbook's cells (the zip container and its
// XML parts, values only) and writing the workbook back.
#include "interpreter/worksheet.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/numtext.h"
#include "base/paths.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/text.h"

namespace kordel {
namespace {

namespace fs = std::filesystem;

// Columns searched in the first row for an item.
constexpr int32_t kMaxColumns = 1001;
// The limits of a worksheet.
constexpr int32_t kMaxRow = 1048576;
constexpr int32_t kMaxColumn = 16384;

// One part of the zip container; nullopt when it is missing.
std::optional<QByteArray> zipPart(zip_t *zip, const char *name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (256u << 20))
        return std::nullopt;
    zip_file_t *f = zip_fopen(zip, name, 0);
    if (!f)
        return std::nullopt;
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size))
        return std::nullopt;
    return data;
}

// "B12" -> (12, 2); false for another text.
bool cellReference(QStringView ref, int32_t &row, int32_t &column)
{
    int i = 0;
    column = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z') {
        column = column * 26 + (ref[i].unicode() - u'A' + 1);
        if (column > kMaxColumn)
            return false;
        ++i;
    }
    bool ok = false;
    row = ref.mid(i).toInt(&ok);
    return i > 0 && ok && row >= 1 && row <= kMaxRow;
}

// The texts of every <si> of the shared strings.
std::vector<std::string> sharedStrings(const QByteArray &xml)
{
    std::vector<std::string> out;
    QXmlStreamReader r(xml);
    std::string current;
    bool inItem = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            inItem = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && inItem) {
            current += r.readElementText().toStdString();
        } else if (r.isEndElement() && r.name() == u"si") {
            out.push_back(current);
            inItem = false;
        }
    }
    return out;
}

// Attribute of the current element.
QString attribute(const QXmlStreamReader &r, QStringView name)
{
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

} // namespace

std::string columnName(int32_t column)
{
    std::string s;
    while (column > 0) {
        const int32_t d = (column - 1) % 26;
        s.insert(s.begin(), char('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

Worksheet::Worksheet()
{
    trace("In Create");
    trace("Create done");
}

Worksheet::~Worksheet()
{
    if (open_ && !close())
        trace("Worksheet not saved: " + path_);
}

int Worksheet::open(const std::string &fileName, bool keep, const std::string &sheetName)
{
    if (open_)
        return 47;
    std::string path = base::toSlashes(fileName);
    if (path.find('/') == std::string::npos)
        path = base::joinPath(programDirectory(), path);
    else
        path = base::resolvePath(path);
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec))
        return 10;
    path_ = path;
    cells.clear();
    if (fs::exists(path_, ec) && !keep)
        fs::remove(path_, ec);
    if (fs::exists(path_, ec)) {
        if (!read())
            return 27;
    } else {
        sheetName_ = sheetName.empty() ? "Sheet1" : sheetName.substr(0, 31);
        if (!write())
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
    struct Closer {
        zip_t *z;
        ~Closer() { zip_discard(z); }
    } closer{zip};

    // The workbook's sheet in front (its active tab) and the part that holds it.
    const auto workbook = zipPart(zip, "xl/workbook.xml");
    const auto rels = zipPart(zip, "xl/_rels/workbook.xml.rels");
    if (!workbook || !rels)
        return false;
    int activeTab = 0;
    std::vector<std::pair<QString, QString>> sheets; // name, relation id
    {
        QXmlStreamReader r(*workbook);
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
    sheetName_ = sheets[size_t(activeTab)].first.toStdString();
    QString target;
    {
        QXmlStreamReader r(*rels);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"Relationship" &&
                attribute(r, u"Id") == sheets[size_t(activeTab)].second)
                target = attribute(r, u"Target");
        }
    }
    if (target.isEmpty())
        return false;
    const std::string part =
        target.startsWith(u'/') ? target.mid(1).toStdString() : "xl/" + target.toStdString();
    const auto sheet = zipPart(zip, part.c_str());
    if (!sheet)
        return false;
    const auto strings = zipPart(zip, "xl/sharedStrings.xml");
    const std::vector<std::string> shared =
        strings ? sharedStrings(*strings) : std::vector<std::string>{};

    QXmlStreamReader r(*sheet);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"c")
            continue;
        int32_t row = 0, column = 0;
        if (!cellReference(attribute(r, u"r"), row, column))
            return false;
        const QString type = attribute(r, u"t");
        std::string value;
        bool hasValue = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == u"c")
                break;
            if (r.isStartElement() && (r.name() == u"v" || r.name() == u"t")) {
                value += r.readElementText().toStdString();
                hasValue = true;
            }
        }
        if (!hasValue)
            continue;
        WorksheetCell cell;
        if (type == u"s") {
            int64_t index = -1;
            if (!base::parseInt(value, index) || index < 0 || size_t(index) >= shared.size())
                return false;
            cell.text = shared[size_t(index)];
        } else if (type == u"str" || type == u"inlineStr" || type == u"e") {
            cell.text = value;
        } else {
            double d = 0;
            cell.text = value;
            if (base::parseDouble(value, d))
                cell.number = d;
        }
        cells[{row, column}] = cell;
    }
    return !r.hasError();
}

bool Worksheet::write() const
{
    // Written beside the file and renamed over it, so that a failed write
    // leaves the old workbook whole.
    const std::string tmp = path_ + ".tmp.xlsx";
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    lxw_workbook *wb = workbook_new_opt(tmp.c_str(), &options);
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName_.c_str());
    if (!ws) {
        workbook_close(wb);
        std::error_code ec;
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
                format_set_num_format(f, cell.numberFormat.c_str());
            }
            format = f;
        }
        const lxw_row_t row = lxw_row_t(at.first - 1);
        const lxw_col_t col = lxw_col_t(at.second - 1);
        if (cell.number)
            worksheet_write_number(ws, row, col, *cell.number, format);
        else
            worksheet_write_string(ws, row, col, cell.text.c_str(), format);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    std::error_code ec;
    fs::rename(tmp, path_, ec);
    return !ec;
}

bool Worksheet::close()
{
    if (!open_)
        return true;
    open_ = false;
    return write();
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
        if (base::parseDouble(value, d) && value.find('$') == std::string::npos)
            cell.number = d;
        cells[{row, column}] = cell;
    }
    trace("Inserted Item=" + item + " Val=" + value + " at " + std::to_string(row) + "," +
          std::to_string(column));
    return 0;
}

int Worksheet::importFile(const std::string &fileName)
{
    std::string path = base::toSlashes(fileName);
    if (path.find('/') == std::string::npos)
        path = base::joinPath(programDirectory(), path);
    path = base::resolvePath(path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 9;
    int result = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::string rest(text::trimmed(line));
        if (!rest.empty() && rest.back() == '\r')
            rest = std::string(text::trimmed(rest.substr(0, rest.size() - 1)));
        std::string name, value;
        if (!getNextToken(rest, name))
            continue;
        if (!getNextToken(rest, value)) {
            std::string next;
            if (std::getline(in, next)) {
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
