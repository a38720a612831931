// Edits of workbook parts in place. The parts are read with Qt's XML stream
// reader over the decoded text, whose character offsets mark where each
// element starts and ends; an edit replaces or inserts text at such places
// and copies everything else unchanged.
#include "interpreter/xlsxparts.h"

#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>

namespace kordel::xlsx {
namespace {

constexpr int32_t kMaxRow = 1048576;
constexpr int32_t kMaxColumn = 16384;

// One replacement in a text: `length` characters at `at` become `text`.
struct Edit {
    qsizetype at;
    qsizetype length;
    QString text;
};

// Applies edits that do not overlap, from the last to the first; at one
// place an insertion comes in front of a replacement.
QString applied(QString s, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        return a.at != b.at ? a.at > b.at : a.length > b.length;
    });
    for (const Edit &e : edits)
        s.replace(e.at, e.length, e.text);
    return s;
}

QString attribute(const QXmlStreamReader &r, QStringView name)
{
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

bool hasAttribute(const QXmlStreamReader &r, QStringView name)
{
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == name)
            return true;
    return false;
}

// A start tag with attribute `name` set to `value` (replaced, or added in
// front of the tag's end).
QString withAttribute(QString tag, const QString &name, const QString &value)
{
    const QRegularExpression re("(\\s)" + QRegularExpression::escape(name) +
                                "\\s*=\\s*(\"[^\"]*\"|'[^']*')");
    const QString set = name + "=\"" + value + "\"";
    const QRegularExpressionMatch m = re.match(tag);
    if (m.hasMatch())
        return tag.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + set);
    const qsizetype end = tag.endsWith(u"/>") ? tag.size() - 2 : tag.size() - 1;
    tag.insert(end, " " + set);
    return tag;
}

QString withoutAttribute(QString tag, const QString &name)
{
    const QRegularExpression re("\\s" + QRegularExpression::escape(name) +
                                "\\s*=\\s*(\"[^\"]*\"|'[^']*')");
    return tag.remove(re);
}

// "B12" -> (12, 2); false for another text.
bool parseCell(QStringView ref, CellAt &at)
{
    qsizetype i = 0;
    int32_t column = 0;
    while (i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z') {
        column = column * 26 + (ref[i].unicode() - u'A' + 1);
        if (column > kMaxColumn)
            return false;
        ++i;
    }
    bool ok = false;
    const int32_t row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1 || row > kMaxRow)
        return false;
    at = {row, column};
    return true;
}

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string toUtf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Where the parts of a worksheet stand in its text.
struct SheetCellPlace {
    int32_t column = 0;
    qsizetype start = 0, end = 0;
    OldCell old;
};

struct SheetRowPlace {
    int32_t row = 0;
    qsizetype start = 0, tagEnd = 0, end = 0;
    bool selfClosing = false;
    std::vector<SheetCellPlace> cells;
    std::vector<std::pair<qsizetype, qsizetype>> others; // other children (extLst)
};

struct SheetPlaces {
    qsizetype dataStart = -1, dataTagEnd = -1, dataEnd = -1; // dataEnd: where </sheetData> starts
    bool dataSelfClosing = false;
    qsizetype dimensionStart = -1, dimensionEnd = -1;
    QString dimensionRef;
    std::vector<SheetRowPlace> rows;
};

// The places of the rows and cells of a sheet; nullopt for a text this code
// does not splice (see oldCells).
std::optional<SheetPlaces> placesOf(const QString &s)
{
    SheetPlaces p;
    QXmlStreamReader r(s);
    int depth = 0, dataDepth = -1, dimensionDepth = -1;
    SheetRowPlace *row = nullptr;
    SheetCellPlace *cell = nullptr;
    int32_t lastRow = 0, lastColumn = 0;
    qsizetype otherStart = -1;
    int otherDepth = -1;
    while (!r.atEnd()) {
        const qsizetype before = r.characterOffset();
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QStringView name = r.name();
            if (otherDepth >= 0 || (cell && depth > dataDepth + 2)) {
                if (cell && name == u"f")
                    cell->old.formula = true;
                continue;
            }
            if (dataDepth < 0 && dimensionDepth < 0 && name == u"dimension") {
                dimensionDepth = depth;
                p.dimensionStart = before;
                p.dimensionRef = attribute(r, u"ref");
            } else if (dataDepth < 0 && name == u"sheetData") {
                dataDepth = depth;
                p.dataStart = before;
                p.dataTagEnd = r.characterOffset();
            } else if (dataDepth >= 0 && depth == dataDepth + 1 && name == u"row") {
                bool ok = false;
                const int32_t n = attribute(r, u"r").toInt(&ok);
                if (!ok || n <= lastRow || n > kMaxRow)
                    return std::nullopt;
                lastRow = n;
                lastColumn = 0;
                p.rows.push_back({n, before, r.characterOffset(), 0, false, {}, {}});
                row = &p.rows.back();
            } else if (row && depth == dataDepth + 2 && name == u"c") {
                CellAt at;
                if (!parseCell(attribute(r, u"r"), at) || at.first != row->row ||
                    at.second <= lastColumn)
                    return std::nullopt;
                lastColumn = at.second;
                SheetCellPlace c;
                c.column = at.second;
                c.start = before;
                if (hasAttribute(r, u"s")) {
                    bool ok = false;
                    c.old.style = attribute(r, u"s").toInt(&ok);
                    if (!ok || c.old.style < 0)
                        return std::nullopt;
                }
                c.old.sharedText = attribute(r, u"t") == u"s";
                row->cells.push_back(c);
                cell = &row->cells.back();
            } else if (row && depth == dataDepth + 2) {
                otherDepth = depth;
                otherStart = before;
            } else if (dataDepth >= 0 && depth == dataDepth + 1) {
                return std::nullopt; // no other children of sheetData
            }
        } else if (r.isEndElement()) {
            const qsizetype after = r.characterOffset();
            if (otherDepth == depth) {
                row->others.emplace_back(otherStart, after);
                otherDepth = -1;
            } else if (cell && depth == dataDepth + 2) {
                cell->end = after;
                cell = nullptr;
            } else if (row && depth == dataDepth + 1) {
                row->end = after;
                row->selfClosing = before == row->tagEnd;
                row = nullptr;
            } else if (depth == dataDepth) {
                p.dataEnd = before;
                p.dataSelfClosing = before == p.dataTagEnd;
                dataDepth = -2; // done; a second sheetData is not looked at
            } else if (depth == dimensionDepth) {
                p.dimensionEnd = after;
                dimensionDepth = -2;
            }
            --depth;
        }
    }
    if (r.hasError() || p.dataStart < 0 || p.dataEnd < 0)
        return std::nullopt;
    // The places must be where the text has the elements' starts.
    for (const SheetRowPlace &row : p.rows) {
        if (!QStringView(s).mid(row.start).startsWith(u"<"))
            return std::nullopt;
        for (const SheetCellPlace &c : row.cells)
            if (!QStringView(s).mid(c.start).startsWith(u"<"))
                return std::nullopt;
    }
    return p;
}

QString cellText(CellAt at, const NewCell &c)
{
    QString out = "<c r=\"" + QString::fromStdString(cellName(at)) + "\"";
    if (c.style >= 0)
        out += " s=\"" + QString::number(c.style) + "\"";
    switch (c.kind) {
    case NewCell::Kind::Number:
        out += "><v>" + fromUtf8(c.value) + "</v></c>";
        break;
    case NewCell::Kind::SharedText:
        out += " t=\"s\"><v>" + fromUtf8(c.value) + "</v></c>";
        break;
    case NewCell::Kind::InlineText:
        out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + fromUtf8(escapeText(c.value)) +
               "</t></is></c>";
        break;
    }
    return out;
}

// The dimension reference that covers `ref` and the cells.
QString widened(const QString &ref, const std::map<CellAt, NewCell> &cells)
{
    CellAt low{kMaxRow + 1, kMaxColumn + 1}, high{0, 0};
    auto take = [&](CellAt at) {
        low = {std::min(low.first, at.first), std::min(low.second, at.second)};
        high = {std::max(high.first, at.first), std::max(high.second, at.second)};
    };
    const QStringList parts = ref.split(u':');
    for (const QString &part : parts) {
        CellAt at;
        if (parseCell(part, at))
            take(at);
    }
    for (const auto &[at, cell] : cells)
        take(at);
    if (low == high)
        return QString::fromStdString(cellName(low));
    return QString::fromStdString(cellName(low) + ":" + cellName(high));
}

} // namespace

std::string columnLetters(int32_t column)
{
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), char('A' + (column - 1) % 26));
    return s;
}

std::string cellName(CellAt at) { return columnLetters(at.second) + std::to_string(at.first); }

std::optional<CellAt> parseCellName(std::string_view name)
{
    CellAt at;
    if (!parseCell(fromUtf8(name), at))
        return std::nullopt;
    return at;
}

std::string withoutRelations(std::string_view rels, std::string_view type)
{
    QString s = fromUtf8(rels);
    const QRegularExpression re("<Relationship\\s[^>]*Type\\s*=\\s*[\"']" +
                                QRegularExpression::escape(fromUtf8(type)) + "[\"'][^>]*/>");
    s.remove(re);
    return toUtf8(s);
}

std::string withoutOverride(std::string_view contentTypes, std::string_view partName)
{
    QString s = fromUtf8(contentTypes);
    const QRegularExpression re("<Override\\s[^>]*PartName\\s*=\\s*[\"']" +
                                QRegularExpression::escape(fromUtf8(partName)) + "[\"'][^>]*/>");
    s.remove(re);
    return toUtf8(s);
}

std::string escapeText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += "&quot;";
            continue;
        default:
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            static const char digits[] = "0123456789ABCDEF";
            out += "_x00";
            out += digits[u >> 4];
            out += digits[u & 15];
            out += '_';
            continue;
        }
        // A text that looks like an escape keeps its underscore.
        if (c == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHex(utf8[i + 2]) &&
            isHex(utf8[i + 3]) && isHex(utf8[i + 4]) && isHex(utf8[i + 5]) && utf8[i + 6] == '_') {
            out += "_x005F_";
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<std::map<CellAt, OldCell>> oldCells(std::string_view sheetXml,
                                                  const std::set<CellAt> &at)
{
    const std::optional<SheetPlaces> places = placesOf(fromUtf8(sheetXml));
    if (!places)
        return std::nullopt;
    std::map<CellAt, OldCell> out;
    for (const SheetRowPlace &row : places->rows)
        for (const SheetCellPlace &c : row.cells)
            if (at.count({row.row, c.column}))
                out[{row.row, c.column}] = c.old;
    return out;
}

std::optional<std::string> putCells(std::string_view sheetXml,
                                    const std::map<CellAt, NewCell> &cells)
{
    const QString s = fromUtf8(sheetXml);
    const std::optional<SheetPlaces> places = placesOf(s);
    if (!places)
        return std::nullopt;
    // The new cells by row.
    std::map<int32_t, std::map<int32_t, const NewCell *>> byRow;
    for (const auto &[at, cell] : cells)
        byRow[at.first][at.second] = &cell;

    auto newRow = [&](int32_t row, const std::map<int32_t, const NewCell *> &rowCells) {
        QString out = "<row r=\"" + QString::number(row) + "\">";
        for (const auto &[column, cell] : rowCells)
            out += cellText({row, column}, *cell);
        return out + "</row>";
    };

    std::vector<Edit> edits;
    QString rowsAtEnd;
    auto pending = byRow.begin();
    for (const SheetRowPlace &row : places->rows) {
        // New rows above this one go in front of it.
        QString above;
        for (; pending != byRow.end() && pending->first < row.row; ++pending)
            above += newRow(pending->first, pending->second);
        if (!above.isEmpty())
            edits.push_back({row.start, 0, above});
        if (pending == byRow.end() || pending->first != row.row)
            continue;
        // This row changes: its start tag (without the spans hint, which may
        // no longer hold), its cells merged with the new ones, its other children.
        QString tag = withoutAttribute(s.mid(row.start, row.tagEnd - row.start), "spans");
        if (row.selfClosing)
            tag = tag.left(tag.size() - 2).trimmed() + ">";
        QString text = tag;
        auto next = pending->second.begin();
        for (const SheetCellPlace &c : row.cells) {
            for (; next != pending->second.end() && next->first < c.column; ++next)
                text += cellText({row.row, next->first}, *next->second);
            if (next != pending->second.end() && next->first == c.column) {
                text += cellText({row.row, c.column}, *next->second);
                ++next;
            } else {
                text += s.mid(c.start, c.end - c.start);
            }
        }
        for (; next != pending->second.end(); ++next)
            text += cellText({row.row, next->first}, *next->second);
        for (const auto &[start, end] : row.others)
            text += s.mid(start, end - start);
        text += "</row>";
        edits.push_back({row.start, row.end - row.start, text});
        ++pending;
    }
    for (; pending != byRow.end(); ++pending)
        rowsAtEnd += newRow(pending->first, pending->second);
    if (!rowsAtEnd.isEmpty()) {
        if (places->dataSelfClosing)
            edits.push_back({places->dataStart, places->dataTagEnd - places->dataStart,
                             "<sheetData>" + rowsAtEnd + "</sheetData>"});
        else
            edits.push_back({places->dataEnd, 0, rowsAtEnd});
    }
    if (places->dimensionStart >= 0 && places->dimensionEnd > places->dimensionStart) {
        const QString tag =
            s.mid(places->dimensionStart, places->dimensionEnd - places->dimensionStart);
        edits.push_back({places->dimensionStart, tag.size(),
                         withAttribute(tag, "ref", widened(places->dimensionRef, cells))});
    }
    return toUtf8(applied(s, std::move(edits)));
}

std::optional<SharedStrings> SharedStrings::parse(std::string_view xml)
{
    SharedStrings out;
    out.xml_ = std::string(xml);
    const QString s = fromUtf8(xml);
    QXmlStreamReader r(s);
    int depth = 0, itemDepth = -1;
    bool sst = false, plain = true;
    int runs = 0;
    QString text;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (r.name() != u"sst")
                    return std::nullopt;
                sst = true;
            } else if (depth == 2 && r.name() == u"si") {
                itemDepth = depth;
                plain = true;
                runs = 0;
                text.clear();
            } else if (itemDepth >= 0 && depth == 3 && r.name() == u"t") {
                ++runs;
                text += r.readElementText();
                --depth;
            } else if (itemDepth >= 0) {
                plain = false; // rich text or phonetic runs: not looked up
            }
        } else if (r.isEndElement()) {
            if (depth == itemDepth) {
                if (plain && runs == 1)
                    out.index_.emplace(toUtf8(text), out.count_);
                ++out.count_;
                itemDepth = -1;
            }
            --depth;
        }
    }
    if (r.hasError() || !sst)
        return std::nullopt;
    return out;
}

int SharedStrings::indexOf(const std::string &text)
{
    const auto it = index_.find(text);
    if (it != index_.end())
        return it->second;
    const int n = count_ + int(added_.size());
    added_.push_back(text);
    index_.emplace(text, n);
    return n;
}

std::string SharedStrings::xml(int refsAdded) const
{
    if (added_.empty())
        return xml_;
    const QString s = fromUtf8(xml_);
    QXmlStreamReader r(s);
    qsizetype tagStart = -1, tagEnd = -1, end = -1;
    int depth = 0;
    while (!r.atEnd()) {
        const qsizetype before = r.characterOffset();
        r.readNext();
        if (r.isStartElement() && ++depth == 1) {
            tagStart = before;
            tagEnd = r.characterOffset();
        } else if (r.isEndElement() && depth-- == 1) {
            end = before;
        }
    }
    QString items;
    for (const std::string &t : added_)
        items += "<si><t xml:space=\"preserve\">" + fromUtf8(escapeText(t)) + "</t></si>";
    QString tag = s.mid(tagStart, tagEnd - tagStart);
    tag = withAttribute(tag, "uniqueCount", QString::number(count_ + int(added_.size())));
    const QRegularExpression count("\\scount\\s*=\\s*[\"']([0-9]+)[\"']");
    const QRegularExpressionMatch m = count.match(tag);
    if (m.hasMatch())
        tag = withAttribute(tag, "count",
                            QString::number(std::max(0, m.captured(1).toInt() + refsAdded)));
    std::vector<Edit> edits;
    if (end == tagEnd && tag.endsWith(u"/>")) {
        tag = tag.left(tag.size() - 2).trimmed() + ">";
        edits.push_back({tagStart, tagEnd - tagStart, tag + items + "</sst>"});
    } else {
        edits.push_back({tagStart, tagEnd - tagStart, tag});
        edits.push_back({end, 0, items});
    }
    return toUtf8(applied(s, std::move(edits)));
}

std::optional<Styles> Styles::parse(std::string_view xml)
{
    Styles out;
    out.xml_ = std::string(xml);
    const QString s = fromUtf8(xml);
    QXmlStreamReader r(s);
    int depth = 0, xfsDepth = -1;
    bool sheet = false, cellXfs = false;
    qsizetype xfStart = -1;
    while (!r.atEnd()) {
        const qsizetype before = r.characterOffset();
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) {
                if (r.name() != u"styleSheet")
                    return std::nullopt;
                sheet = true;
            } else if (depth == 2 && r.name() == u"cellXfs") {
                xfsDepth = depth;
                cellXfs = true;
            } else if (depth == 3 && xfsDepth == 2 && r.name() == u"xf") {
                xfStart = before;
            } else if (depth == 3 && r.name() == u"numFmt") {
                bool ok = false;
                const int id = attribute(r, u"numFmtId").toInt(&ok);
                ++out.numFmtCount_;
                if (ok) {
                    out.numFmtIds_.emplace(toUtf8(attribute(r, u"formatCode")), id);
                    out.nextNumFmtId_ = std::max(out.nextNumFmtId_, id + 1);
                }
            }
        } else if (r.isEndElement()) {
            if (depth == 3 && xfStart >= 0) {
                out.xfs_.push_back(toUtf8(s.mid(xfStart, r.characterOffset() - xfStart)));
                xfStart = -1;
            } else if (depth == 2) {
                xfsDepth = -1;
            }
            --depth;
        }
    }
    if (r.hasError() || !sheet || !cellXfs)
        return std::nullopt;
    return out;
}

int Styles::formatFor(int base, const std::string &code)
{
    int id = 0;
    if (code != "General") {
        const auto it = numFmtIds_.find(code);
        if (it != numFmtIds_.end()) {
            id = it->second;
        } else {
            id = nextNumFmtId_++;
            numFmtIds_.emplace(code, id);
            addedFormats_.emplace_back(id, code);
        }
    }
    if (base >= int(xfs_.size()))
        base = -1;
    if (base < 0 && id == 0)
        return -1;
    const auto made = made_.find({base, id});
    if (made != made_.end())
        return made->second;
    QString xf;
    if (base < 0) {
        xf = "<xf numFmtId=\"" + QString::number(id) +
             "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    } else {
        // The cell's own format with the number format changed: its font,
        // fill, border and alignment stay.
        const QString old = fromUtf8(xfs_[size_t(base)]);
        const qsizetype tagEnd = old.indexOf(u'>') + 1;
        QString tag = old.left(tagEnd);
        tag = withAttribute(tag, "numFmtId", QString::number(id));
        tag = withAttribute(tag, "applyNumberFormat", "1");
        xf = tag + old.mid(tagEnd);
    }
    const int index = int(xfs_.size() + addedXfs_.size());
    addedXfs_.push_back(toUtf8(xf));
    made_.emplace(std::make_pair(base, id), index);
    return index;
}

std::string Styles::xml() const
{
    if (!changed())
        return xml_;
    const QString s = fromUtf8(xml_);
    QXmlStreamReader r(s);
    int depth = 0;
    qsizetype sheetTagEnd = -1, fmtsTagStart = -1, fmtsTagEnd = -1, fmtsEnd = -1;
    qsizetype xfsTagStart = -1, xfsTagEnd = -1, xfsEnd = -1;
    while (!r.atEnd()) {
        const qsizetype before = r.characterOffset();
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1)
                sheetTagEnd = r.characterOffset();
            else if (depth == 2 && r.name() == u"numFmts")
                fmtsTagStart = before, fmtsTagEnd = r.characterOffset();
            else if (depth == 2 && r.name() == u"cellXfs")
                xfsTagStart = before, xfsTagEnd = r.characterOffset();
        } else if (r.isEndElement()) {
            if (depth == 2 && r.name() == u"numFmts")
                fmtsEnd = before;
            else if (depth == 2 && r.name() == u"cellXfs")
                xfsEnd = before;
            --depth;
        }
    }
    std::vector<Edit> edits;
    // An element with new children: its count and, when it was empty
    // (<x/>), its end tag.
    auto grow = [&](qsizetype tagStart, qsizetype tagEnd, qsizetype end, const QString &name,
                    int count, const QString &children) {
        QString tag =
            withAttribute(s.mid(tagStart, tagEnd - tagStart), "count", QString::number(count));
        if (end == tagEnd && tag.endsWith(u"/>")) {
            tag = tag.left(tag.size() - 2).trimmed() + ">";
            edits.push_back({tagStart, tagEnd - tagStart, tag + children + "</" + name + ">"});
        } else {
            edits.push_back({tagStart, tagEnd - tagStart, tag});
            edits.push_back({end, 0, children});
        }
    };
    if (!addedFormats_.empty()) {
        QString fmts;
        for (const auto &[id, code] : addedFormats_)
            fmts += "<numFmt numFmtId=\"" + QString::number(id) + "\" formatCode=\"" +
                    fromUtf8(escapeText(code)) + "\"/>";
        const int count = numFmtCount_ + int(addedFormats_.size());
        if (fmtsTagStart >= 0)
            grow(fmtsTagStart, fmtsTagEnd, fmtsEnd, "numFmts", count, fmts);
        else // the first child of the style sheet
            edits.push_back(
                {sheetTagEnd, 0,
                 "<numFmts count=\"" + QString::number(count) + "\">" + fmts + "</numFmts>"});
    }
    if (!addedXfs_.empty()) {
        QString xfs;
        for (const std::string &xf : addedXfs_)
            xfs += fromUtf8(xf);
        grow(xfsTagStart, xfsTagEnd, xfsEnd, "cellXfs", int(xfs_.size() + addedXfs_.size()), xfs);
    }
    return toUtf8(applied(s, std::move(edits)));
}

} // namespace kordel::xlsx
