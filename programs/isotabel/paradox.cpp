#include "programs/isotabel/paradox.h"

#include "programs/isotabel/apart.h"
#include "programs/isotabel/paradoxcheck.h"

#include "base/paths.h"
#include "base/readtarget.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "nucdb/nuclidetable.h"

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace isotabel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kNameLength = 10;

void bootOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { PX_boot(); });
}

// pxlib reports errors through a handler; the last message is kept.
void keepError(pxdoc_t *, int, const char *msg, void *data)
{
    if (data && msg)
        *static_cast<std::string *>(data) = msg;
}

struct Doc {
    pxdoc_t *doc = nullptr;
    std::string message;
    Doc()
    {
        bootOnce();
        doc = PX_new3(keepError, nullptr, nullptr, nullptr, &message);
    }
    ~Doc()
    {
        if (doc) {
            PX_close(doc);
            PX_delete(doc);
        }
    }
};

enum Field { Energy, Name, Hlt, HltTemp, Probability, Efficiency, Test, Limit, FieldCount };

// A number of any of the numeric field kinds; nothing for a blank value.
std::optional<double> numberOf(pxdoc_t *doc, const pxfield_t &f, char *data)
{
    switch (f.px_ftype) {
    case pxfNumber:
    case pxfCurrency: {
        double v = 0;
        return PX_get_data_double(doc, data, f.px_flen, &v) > 0 ? std::optional(v) : std::nullopt;
    }
    case pxfLong:
    case pxfAutoInc: {
        long v = 0;
        return PX_get_data_long(doc, data, f.px_flen, &v) > 0 ? std::optional(double(v))
                                                                : std::nullopt;
    }
    case pxfShort: {
        short v = 0;
        return PX_get_data_short(doc, data, f.px_flen, &v) > 0 ? std::optional(double(v))
                                                                 : std::nullopt;
    }
    case pxfLogical: {
        char v = 0;
        return PX_get_data_byte(doc, data, f.px_flen, &v) > 0 ? std::optional(double(v != 0))
                                                                : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> textOf(pxdoc_t *doc, const pxfield_t &f, char *data)
{
    if (f.px_ftype != pxfAlpha)
        return std::nullopt;
    char *value = nullptr;
    if (PX_get_data_alpha(doc, data, f.px_flen, &value) <= 0 || !value)
        return std::nullopt;
    std::string s = value;
    doc->free(doc, value);
    return s;
}

} // namespace

namespace {

// The whole file, or nothing with why (a file larger than the import reads
// is not read).
std::optional<std::vector<unsigned char>> fileBytes(const std::string &path, size_t limit,
                                                    std::string &error)
{
    // Only a regular file, opened without waiting (base/readtarget.h).
    const int fd = base::openReadTarget(path, error);
    if (fd < 0)
        return std::nullopt;
    // Sized by the file, never beyond the limit (one byte more shows a
    // larger file).
    struct stat st {};
    const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    std::vector<unsigned char> bytes(size > 0 ? std::min(size_t(size), limit + 1) : 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

// A table as bytes through the child's pipe: counts and lengths as 32-bit
// numbers, each optional value behind a flag byte.
class Packer {
public:
    std::string out;
    void u32(uint32_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void text(const std::string &s)
    {
        u32(uint32_t(s.size()));
        out += s;
    }
    void number(const std::optional<double> &v)
    {
        out += char(v ? 1 : 0);
        if (v)
            out.append(reinterpret_cast<const char *>(&*v), sizeof(double));
    }
};

class Unpacker {
public:
    explicit Unpacker(const std::string &in) : in(in) {}
    bool ok = true;
    uint32_t u32()
    {
        uint32_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    std::string text()
    {
        const uint32_t n = u32();
        if (!ok || n > in.size() - at) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
    std::optional<double> number()
    {
        char flag = 0;
        take(&flag, 1);
        if (!ok || !flag)
            return std::nullopt;
        double v = 0;
        take(&v, sizeof v);
        return ok ? std::optional(v) : std::nullopt;
    }
    bool atEnd() const { return ok && at == in.size(); }

private:
    void take(void *to, size_t n)
    {
        if (!ok || n > in.size() - at) {
            ok = false;
            return;
        }
        std::memcpy(to, in.data() + at, n);
        at += n;
    }
    const std::string &in;
    size_t at = 0;
};

std::string pack(const ParadoxTable &t)
{
    Packer p;
    p.u32(uint32_t(t.fields.size()));
    for (const std::string &f : t.fields)
        p.text(f);
    p.u32(t.hasActivityLimit ? 1 : 0);
    p.u32(uint32_t(t.lines.size()));
    for (const ParadoxLine &l : t.lines) {
        p.u32(uint32_t(l.record));
        p.number(l.peakEnergy);
        p.u32(l.nuclideName ? 1 : 0);
        if (l.nuclideName)
            p.text(*l.nuclideName);
        for (const auto *v : {&l.hlt, &l.hltTemp, &l.decayProbability, &l.detectorEfficiency,
                              &l.activityLimit})
            p.number(*v);
        p.number(l.test ? std::optional<double>(*l.test ? 1 : 0) : std::nullopt);
    }
    return p.out;
}

bool unpack(const std::string &bytes, ParadoxTable &t)
{
    Unpacker u(bytes);
    t = {};
    const uint32_t fields = u.u32();
    for (uint32_t i = 0; u.ok && i < fields; ++i)
        t.fields.push_back(u.text());
    t.hasActivityLimit = u.u32() != 0;
    const uint32_t lines = u.u32();
    for (uint32_t i = 0; u.ok && i < lines; ++i) {
        ParadoxLine l;
        l.record = int(u.u32());
        l.peakEnergy = u.number();
        if (u.u32())
            l.nuclideName = u.text();
        for (auto *v : {&l.hlt, &l.hltTemp, &l.decayProbability, &l.detectorEfficiency,
                        &l.activityLimit})
            *v = u.number();
        if (const auto test = u.number())
            l.test = *test != 0;
        t.lines.push_back(std::move(l));
    }
    return u.atEnd();
}

} // namespace

bool isParadoxTable(const std::string &path)
{
    std::string ignored;
    const auto bytes = fileBytes(path, 0x58, ignored);
    return bytes && looksLikeParadoxTable(*bytes);
}

bool readParadoxTable(const std::string &path, ParadoxTable &table, std::string &error,
                      int limitMs)
{
    table = {};
    const auto bytes = fileBytes(path, kMaxParadoxBytes, error);
    if (!bytes)
        return false;
    // What the checks refuse needs no child.
    if (const std::string problem = paradoxTableProblem(*bytes); !problem.empty()) {
        error = "not a Paradox table that can be read: " + problem;
        return false;
    }
    const ApartResult r = runApart(
        [&] {
            ParadoxTable t;
            std::string why;
            const bool ok = parseParadoxTable(*bytes, t, why);
            return std::string(1, ok ? 'T' : 'E') + (ok ? pack(t) : why);
        },
        limitMs, bytes->size() * 8 + (1u << 20));
    if (!r.ok) {
        error = "the Paradox table could not be read: " + r.error;
        return false;
    }
    if (r.bytes.empty() || r.bytes[0] != 'T') {
        error = r.bytes.empty() ? std::string("the Paradox table could not be read")
                                : r.bytes.substr(1);
        return false;
    }
    if (!unpack(r.bytes.substr(1), table)) {
        table = {};
        error = "the Paradox table could not be read: its reader gave damaged records";
        return false;
    }
    return true;
}

bool parseParadoxTable(std::span<const unsigned char> bytes, ParadoxTable &table,
                       std::string &error)
{
    table = {};
    if (const std::string problem = paradoxTableProblem(bytes); !problem.empty()) {
        error = "not a Paradox table that can be read: " + problem;
        return false;
    }
    Doc d;
    if (!d.doc) {
        error = "out of memory";
        return false;
    }
    // pxlib reads the bytes that passed the checks, not the file again.
    std::unique_ptr<FILE, int (*)(FILE *)> stream(
        ::fmemopen(const_cast<unsigned char *>(bytes.data()), bytes.size(), "rb"), &std::fclose);
    if (!stream || PX_open_fp(d.doc, stream.get()) < 0) {
        error = "not a Paradox table" + (d.message.empty() ? std::string() : " (" + d.message + ")");
        return false;
    }
    const pxhead_t *h = d.doc->px_head;
    if (!h || (h->px_filetype != pxfFileTypIndexDB && h->px_filetype != pxfFileTypNonIndexDB)) {
        error = "not a Paradox table";
        return false;
    }
    // The file's text fields are in its code page; names arrive as UTF-8.
    PX_set_targetencoding(d.doc, "UTF-8");

    const int count = PX_get_num_fields(d.doc);
    pxfield_t *fields = PX_get_fields(d.doc);
    static const char *const names[FieldCount] = {
        "peakenergy",         "nuclidename", "hlt",  "hlttemp", "decayprobability",
        "detectorefficiency", "test",        "activitylimit"};
    int column[FieldCount];
    int offset[FieldCount];
    std::fill(std::begin(column), std::end(column), -1);
    int at = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = fields[i].px_fname ? fields[i].px_fname : "";
        table.fields.push_back(name);
        for (int k = 0; k < FieldCount; ++k)
            if (column[k] < 0 && base::lower(name) == names[k]) {
                column[k] = i;
                offset[k] = at;
            }
        at += fields[i].px_flen;
    }
    if (column[Energy] < 0 || column[Name] < 0) {
        error = "no field Peakenergy or Nuclidename: not a nuclide table";
        return false;
    }
    table.hasActivityLimit = column[Limit] >= 0;

    std::vector<char> record(size_t(std::max(PX_get_recordsize(d.doc), 1)));
    const int records = PX_get_num_records(d.doc);
    for (int r = 0; r < records; ++r) {
        if (!PX_get_record(d.doc, r, record.data())) {
            error = "record " + std::to_string(r + 1) + " cannot be read" +
                    (d.message.empty() ? std::string() : ": " + d.message);
            return false;
        }
        ParadoxLine l;
        l.record = r + 1;
        const auto number = [&](Field k) -> std::optional<double> {
            if (column[k] < 0)
                return std::nullopt;
            return numberOf(d.doc, fields[column[k]], record.data() + offset[k]);
        };
        l.peakEnergy = number(Energy);
        l.nuclideName = textOf(d.doc, fields[column[Name]], record.data() + offset[Name]);
        l.hlt = number(Hlt);
        l.hltTemp = number(HltTemp);
        l.decayProbability = number(Probability);
        l.detectorEfficiency = number(Efficiency);
        l.activityLimit = number(Limit);
        if (const auto t = number(Test))
            l.test = *t != 0;
        table.lines.push_back(std::move(l));
    }
    return true;
}

ImportResult importParadoxTable(const std::string &source, const std::string &folder,
                                bool replace)
{
    ImportResult result;
    const std::string fileName = fs::path(source).filename().string();
    const std::string tableFile = nucdb::tableFileName(fileName);
    if (tableFile.empty()) {
        result.error = "\"" + fileName + "\" is no valid table name";
        return result;
    }
    ParadoxTable px;
    if (!readParadoxTable(source, px, result.error))
        return result;
    result.records = int(px.lines.size());

    std::error_code ec;
    const std::string target =
        base::findCaseInsensitive(base::joinPath(folder, tableFile))
            .value_or(base::joinPath(folder, tableFile));
    // A table is only ever a regular file, replaced by a rename. A symbolic
    // link is followed: the file it leads to is replaced, and the link stays.
    std::string why;
    const std::optional<base::SaveTarget> at = base::saveTarget(target, why);
    if (!at) {
        result.error = why;
        return result;
    }
    const std::string &file = at->path;
    const bool inPlace = at->exists && fs::equivalent(file, source, ec);
    if (at->exists && !inPlace && !replace) {
        result.error = target + " exists already";
        return result;
    }
    // Taken over in place, the Paradox file is kept under a new name, which
    // is looked at as any file written: what stands there and is no regular
    // file its user may write stays, and nothing is imported.
    if (inPlace && !base::saveTarget(file + ".paradox", why)) {
        result.error = why;
        return result;
    }

    // Written under a name of its own beside the file it replaces, renamed
    // into place when complete.
    const std::string stem = fs::path(tableFile).stem().string();
    const std::string work = stem + "_import" + std::to_string(::getpid());
    const std::string workFolder = file == target ? folder : fs::path(file).parent_path().string();
    std::vector<nucdb::NuclideLine> lines;
    std::vector<const ParadoxLine *> from;
    {
        std::string error;
        auto t = nucdb::NuclideTable::create(work, workFolder, &error, px.hasActivityLimit);
        if (!t) {
            result.error = error;
            return result;
        }
        for (const ParadoxLine &p : px.lines) {
            ImportProblem problem;
            problem.record = p.record;
            problem.name = p.nuclideName.value_or("");
            problem.energy = p.peakEnergy.value_or(0);
            if (problem.name.empty())
                problem.kind = ImportProblem::NoName;
            else if (problem.name.size() > kNameLength)
                problem.kind = ImportProblem::LongName;
            else if (!p.peakEnergy || !std::isfinite(*p.peakEnergy))
                problem.kind = ImportProblem::NoEnergy;
            else {
                nucdb::NuclideLine l;
                l.peakEnergy = *p.peakEnergy;
                l.nuclideName = problem.name;
                l.hlt = p.hlt.value_or(0);
                l.hltTemp = p.hltTemp.value_or(0);
                l.decayProbability = p.decayProbability.value_or(0);
                l.detectorEfficiency = p.detectorEfficiency.value_or(0);
                l.test = p.test.value_or(false);
                l.activityLimit = p.activityLimit.value_or(0);
                lines.push_back(l);
                from.push_back(&p);
                continue;
            }
            result.problems.push_back(problem);
        }
        const std::vector<std::optional<double>> stored = t->storeEach(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            ImportProblem problem;
            problem.record = from[i]->record;
            problem.name = lines[i].nuclideName;
            problem.energy = lines[i].peakEnergy;
            if (!stored[i]) {
                problem.kind = ImportProblem::NotStored;
                result.problems.push_back(problem);
                continue;
            }
            ++result.taken;
            if (*stored[i] != lines[i].peakEnergy) {
                problem.kind = ImportProblem::Shifted;
                problem.stored = *stored[i];
                result.problems.push_back(problem);
            }
        }
    }
    std::sort(result.problems.begin(), result.problems.end(),
              [](const ImportProblem &a, const ImportProblem &b) { return a.record < b.record; });

    const std::string written = base::joinPath(workFolder, work + ".db");
    std::error_code ignored;
    // A table replaced keeps its mode.
    if (const fs::perms mode = fs::status(file, ignored).permissions();
        at->exists && mode != fs::perms::unknown)
        fs::permissions(written, mode, ignored);
    if (inPlace) {
        result.backup = file + ".paradox";
        fs::rename(file, result.backup, ec);
        if (ec) {
            fs::remove(written, ignored);
            result = {};
            result.error = "cannot keep " + target + " aside: " + ec.message();
            return result;
        }
    }
    fs::rename(written, file, ec);
    if (ec) {
        if (inPlace)
            fs::rename(result.backup, file, ignored);
        fs::remove(written, ignored);
        result = {};
        result.error = "cannot write " + target + ": " + ec.message();
        return result;
    }
    result.table = target;
    result.ok = true;
    return result;
}

} // namespace isotabel
