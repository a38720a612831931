// The data-input form without its window: field lists, rows, checks and the
// write-back into the variable file.
#include "interpreter/datainput.h"

#include <cmath>

#include "base/numtext.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"

namespace kordel::datainput {
namespace {

std::optional<double> number(std::string_view s)
{
    double v = 0;
    if (!text::isFloat(s, &v))
        return std::nullopt;
    return v;
}

std::string unquoted(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

std::string fixed(double v, int decimals) { return base::formatFixed(v, decimals); }

// Reads a variable's value for showing: strings without their quotes.
int32_t readVariable(const KordelTask &task, const std::string &name, std::string &value)
{
    const int32_t kind = searchAndReadValue(task, name, value);
    value = unquoted(value);
    return kind;
}

} // namespace

bool Form::build(const KordelTask &task, const FieldList &list, std::string &missing)
{
    rows_.clear();
    for (const FieldDefinition &d : list.rows) {
        Row r;
        r.definition = d;
        r.label = d.label;
        std::string shown;
        if (!d.label.empty() && d.label.front() == '$' &&
            readVariable(task, d.label, shown) != KindNotFound)
            r.label = shown;
        std::string value;
        const int32_t kind = readVariable(task, insertDollar(d.variable), value);
        if (kind == KindNotFound) {
            missing = d.variable;
            rows_.clear();
            return false;
        }
        r.kind = std::abs(kind);
        r.enabled = d.changeable;
        if (r.kind == KindBool) {
            r.control = Control::Check;
            if (text::iequals(value, "TRUE"))
                r.checked = true;
            else if (text::iequals(value, "FALSE"))
                r.checked = false;
            else
                r.checked = number(value).value_or(0) != 0;
            int32_t group = 0;
            if (base::parseInt32(d.extra, group))
                r.group = group;
        } else if (d.list) {
            r.control = Control::List;
            r.enabled = true;
            r.editableList = d.changeable;
            if (!r.editableList && !value.empty())
                r.items.push_back(value);
            for (const std::string &item : listItems(d.extra)) {
                std::string v = item;
                std::string fromVariable;
                if (readVariable(task, insertDollar(item), fromVariable) > 0)
                    v = fromVariable;
                bool known = false;
                for (const std::string &i : r.items)
                    known |= i == v;
                if (!known)
                    r.items.push_back(v);
            }
            r.text = r.editableList ? value : (r.items.empty() ? std::string() : r.items.front());
        } else if (r.kind == KindFloat || r.kind == KindInteger) {
            r.control = Control::Number;
            r.floatFormat = r.kind == KindFloat;
            // A stored text that is no number is shown as it is: it must be
            // corrected before the form is confirmed, never taken as 0.
            const auto v = number(value);
            r.text = v ? fixed(*v, r.floatFormat ? 5 : 0) : value;
        } else {
            r.control = Control::Text;
            r.maxLength = r.kind == KindChar ? 1 : 60;
            r.text = value.substr(0, r.maxLength);
        }
        rows_.push_back(std::move(r));
    }
    return true;
}

bool Form::anyChangeable() const
{
    for (const Row &r : rows_)
        if (r.definition.changeable)
            return true;
    return false;
}

void Form::setChecked(int row, bool checked)
{
    Row &r = rows_.at(row);
    r.checked = checked;
    if (!checked || r.group <= 0)
        return;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (static_cast<int>(i) != row && rows_[i].control == Control::Check &&
            rows_[i].group == r.group)
            rows_[i].checked = false;
}

std::string Form::limitHint(int row, bool below) const
{
    const Row &r = rows_.at(row);
    const double limit =
        below ? r.definition.minimum.value_or(0) : r.definition.maximum.value_or(0);
    return std::string(below ? "X<" : "X>") + fixed(limit, r.floatFormat ? 5 : 0);
}

std::string Form::clampOnLeave(int row)
{
    Row &r = rows_.at(row);
    if (r.control != Control::Number)
        return {};
    const auto v = number(r.text);
    if (!v)
        return {};
    const int decimals = r.floatFormat ? 5 : 0;
    if (r.definition.minimum && *v < *r.definition.minimum) {
        r.text = fixed(*r.definition.minimum, decimals);
        return limitHint(row, true);
    }
    if (r.definition.maximum && *v > *r.definition.maximum) {
        r.text = fixed(*r.definition.maximum, decimals);
        return limitHint(row, false);
    }
    return {};
}

Finding Form::validate() const
{
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row &r = rows_[i];
        const int row = static_cast<int>(i);
        if (r.control == Control::Check)
            continue;
        if (r.control == Control::Number && r.enabled) {
            const auto v = number(r.text);
            if (!v)
                return {row, Problem::NotANumber};
            if (r.definition.minimum && *v < *r.definition.minimum)
                return {row, Problem::BelowMinimum};
            if (r.definition.maximum && *v > *r.definition.maximum)
                return {row, Problem::AboveMaximum};
        }
        if (r.definition.required && text::trimmed(r.text).empty())
            return {row, Problem::RequiredEmpty};
    }
    return {};
}

std::string Form::valueOf(int row) const
{
    const Row &r = rows_.at(row);
    return r.control == Control::Check ? (r.checked ? "1" : "0") : r.text;
}

bool Form::write(KordelTask &task, std::string &failedLabel) const
{
    struct Pending {
        const Row *row;
        std::string variable, value, previous;
    };
    std::vector<Pending> pending;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row &r = rows_[i];
        // Passwords are never kept in the variable file.
        if (r.definition.password || !(r.definition.changeable || r.control == Control::List))
            continue;
        Pending p{&r, insertDollar(r.definition.variable), valueOf(static_cast<int>(i)), {}};
        std::string record, name, format;
        if (task.Sink != VariableSink::File ||
            records::searchAndReadLine(task.InfHandle, p.variable, record) == records::kNotFound ||
            !getNextToken(record, name) || !getNextToken(record, format) ||
            !records::fitsRecord(p.variable, format, p.value)) {
            failedLabel = r.label;
            return false;
        }
        searchAndReadValue(task, p.variable, p.previous);
        pending.push_back(std::move(p));
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (searchAndWriteValue(task, pending[i].value, pending[i].variable) != records::kNotFound)
            continue;
        failedLabel = pending[i].row->label;
        for (size_t k = 0; k < i; ++k)
            searchAndWriteValue(task, unquoted(pending[k].previous), pending[k].variable);
        return false;
    }
    return true;
}

} // namespace kordel::datainput
