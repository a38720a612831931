// The field lists of the data-input form: one row definition per line.
#include <cmath>

#include "base/numtext.h"
#include "interpreter/datainput.h"
#include "interpreter/text.h"

namespace kordel::datainput {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line; a word that starts with '"' runs to the next '"', a
// word that starts with '[' to the next ']'.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        if (line[i] == '[') {
            // A list runs to its ']' and may hold blanks.
            const size_t end = line.find(']', i + 1);
            const size_t stop = end == std::string_view::npos ? line.size() : end + 1;
            out.emplace_back(line.substr(i, stop - i));
            i = stop;
        } else if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            out.emplace_back(line.substr(
                i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            const size_t start = i;
            while (i < line.size() && !blank(line[i]))
                ++i;
            out.emplace_back(line.substr(start, i - start));
        }
    }
    return out;
}

std::optional<double> option(const std::vector<std::string> &w, std::string_view key)
{
    for (const std::string &word : w) {
        if (!text::istartsWith(word, key))
            continue;
        double v = 0;
        if (base::parseDouble(std::string_view(word).substr(key.size()), v) && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

bool hasFlag(std::string_view flags, char f) { return flags.find(f) != std::string_view::npos; }

} // namespace

std::vector<std::string> listItems(std::string_view word)
{
    std::vector<std::string> out;
    const size_t open = word.find('[');
    if (open == std::string_view::npos)
        return out;
    const size_t close = word.find(']', open + 1);
    std::string_view inner = word.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    while (!inner.empty()) {
        const size_t comma = inner.find(',');
        const std::string_view item = text::trimmed(inner.substr(0, comma));
        if (!item.empty())
            out.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        inner.remove_prefix(comma + 1);
    }
    return out;
}

FieldList parseFieldList(std::string_view content)
{
    FieldList list;
    while (!content.empty()) {
        const size_t eol = content.find('\n');
        std::string_view line = content.substr(0, eol);
        content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string> w = words(line);
        if (w.size() < 2)
            continue;
        ++list.definitionLines;
        const std::string flags = w.size() > 2 ? text::upper(w[2]) : std::string();
        if (!hasFlag(flags, 'V') || list.rows.size() >= static_cast<size_t>(kMaxRows))
            continue;
        FieldDefinition d;
        d.label = w[0];
        d.variable = w[1];
        d.changeable = hasFlag(flags, 'C');
        d.required = hasFlag(flags, 'R');
        d.password = hasFlag(flags, 'P');
        d.list = hasFlag(flags, 'B');
        if (w.size() > 3)
            d.extra = w[3];
        d.minimum = option(w, "MIN=");
        d.maximum = option(w, "MAX=");
        list.rows.push_back(std::move(d));
    }
    return list;
}

} // namespace kordel::datainput
