#pragma once
// Writes small Paradox tables with pxlib itself, as fixtures of the import.
// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pxfixture {

struct Field {
    const char *name;
    char type; // pxfNumber, pxfAlpha, pxfLogical
    int length;
};

// A value of a record: nothing (blank), a number, a text or a flag.
using Value = std::variant<std::monostate, double, std::string, bool>;

// The fields of the editor's tables, in their order (ActivityLimit last).
inline std::vector<Field> nuclideFields(bool withLimit = true, int nameLength = 10)
{
    std::vector<Field> f = {{"Peakenergy", pxfNumber, 8},       {"Nuclidename", pxfAlpha, nameLength},
                            {"HLT", pxfNumber, 8},              {"HLTTemp", pxfNumber, 8},
                            {"DecayProbability", pxfNumber, 8}, {"DetectorEfficiency", pxfNumber, 8},
                            {"Test", pxfLogical, 1}};
    if (withLimit)
        f.push_back({"ActivityLimit", pxfNumber, 8});
    return f;
}

inline bool write(const std::string &path, const std::vector<Field> &fields,
                  const std::vector<std::vector<Value>> &records)
{
    PX_boot();
    pxdoc_t *doc = PX_new();
    if (!doc)
        return false;
    auto *defs = static_cast<pxfield_t *>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "fields"));
    int size = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        defs[i].px_fname = PX_strdup(doc, fields[i].name);
        defs[i].px_ftype = fields[i].type;
        defs[i].px_flen = fields[i].length;
        defs[i].px_fdc = 0;
        size += fields[i].length;
    }
    if (PX_create_file(doc, defs, int(fields.size()), path.c_str(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        return false;
    }
    PX_set_tablename(doc, "nuclides");
    std::vector<char> buffer(static_cast<size_t>(size));
    for (const auto &record : records) {
        std::memset(buffer.data(), 0, buffer.size());
        int at = 0;
        for (size_t i = 0; i < fields.size() && i < record.size(); ++i) {
            char *data = buffer.data() + at;
            const Value &v = record[i];
            if (const double *d = std::get_if<double>(&v))
                PX_put_data_double(doc, data, fields[i].length, *d);
            else if (const std::string *s = std::get_if<std::string>(&v))
                PX_put_data_alpha(doc, data, fields[i].length, const_cast<char *>(s->c_str()));
            else if (const bool *b = std::get_if<bool>(&v))
                PX_put_data_byte(doc, data, fields[i].length, *b ? 1 : 0);
            at += fields[i].length;
        }
        if (PX_put_record(doc, buffer.data()) < 0) {
            PX_close(doc);
            PX_delete(doc);
            return false;
        }
    }
    PX_close(doc);
    PX_delete(doc);
    return true;
}

} // namespace pxfixture
