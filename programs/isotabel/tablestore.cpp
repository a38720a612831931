#include "programs/isotabel/tablestore.h"

#include "base/paths.h"
#include "base/savetarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace isotabel {

namespace fs = std::filesystem;

std::string TableStore::defaultDataFolder()
{
    const std::string nucdata = base::nucdataDir();
    std::error_code ec;
    if (fs::is_directory(nucdata, ec))
        return nucdata;
    return base::programDir();
}

TableStore::TableStore(std::string dataFolder) : folder(std::move(dataFolder)) {}

std::optional<std::string> TableStore::paradoxTable(const std::string &inFolder,
                                                    const std::string &name) const
{
    if (name.empty())
        return std::nullopt;
    const auto existing = base::findCaseInsensitive(base::joinPath(inFolder, name));
    if (existing && isParadoxTable(*existing))
        return existing;
    return std::nullopt;
}

ImportResult TableStore::takeOver(const std::string &paradoxFile, const std::string &inFolder) const
{
    return importParadoxTable(paradoxFile, inFolder, false);
}

void TableStore::close()
{
    db.reset();
    file.clear();
    efficiency = {};
}

bool TableStore::open(const std::string &inFolder, const std::string &name)
{
    close();
    why.clear();
    std::string error;
    auto opened = nucdb::NuclideTable::open(name, inFolder, false, &error);
    if (!opened) {
        why = error.empty() ? "cannot open " + base::joinPath(inFolder, name) : error;
        return false;
    }
    db = std::move(opened);
    file = db->filePath();
    efficiency = nucdb::readEfficiencyFit(nucdb::efficiencyFitPath(file, dataFolder()));
    return true;
}

namespace {

// Why no table can be made in folder (it is missing, or may not be
// written); "" when one can.
std::string folderRefusal(const std::string &folder)
{
    const std::string in = folder.empty() ? "." : folder;
    if (::faccessat(AT_FDCWD, in.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    if (errno == EACCES || errno == EROFS || errno == EPERM)
        return in + " may not be written (" + std::strerror(errno) + ")";
    return in + ": " + std::strerror(errno);
}

} // namespace

TableStore::NewTable TableStore::planNew(const std::string &path)
{
    const fs::path p(path);
    NewTable plan;
    plan.name = p.filename().string();
    if (p.extension().empty())
        plan.name += ".db";
    plan.folder = p.parent_path().string();
    plan.full = base::joinPath(plan.folder, plan.name);
    plan.valid = nucdb::validTableName(plan.name);
    if (plan.valid) {
        plan.existing = base::findCaseInsensitive(plan.full);
        // A table is only ever a regular file, replaced by a rename: the
        // name of a FIFO, a folder or a file that may not be written is
        // refused before anything is asked or made, and so is a folder in
        // which no file may be made.
        base::saveTarget(plan.existing.value_or(plan.full), plan.refused);
        if (plan.refused.empty())
            plan.refused = folderRefusal(plan.folder);
    }
    return plan;
}

bool TableStore::create(const NewTable &plan)
{
    why.clear();
    if (!plan.valid) {
        why = plan.full;
        return false;
    }
    // Looked at again: the name may have changed since the plan. A link is
    // followed to the table it leads to, which is replaced in its folder.
    const std::optional<base::SaveTarget> target =
        base::saveTarget(plan.existing.value_or(plan.full), why);
    if (!target)
        return false;
    if (why = folderRefusal(plan.folder); !why.empty())
        return false;
    close();
    // Made under a name of its own and renamed into place, so that a table
    // that is replaced stays whole until the new one exists.
    const std::string stem = fs::path(plan.name).stem().string();
    const std::string work = stem + "_new" + std::to_string(::getpid());
    const std::string workFile = base::joinPath(plan.folder, work + ".db");
    {
        std::string error;
        if (!nucdb::NuclideTable::create(work, plan.folder, &error)) {
            why = plan.full + (error.empty() ? std::string() : " (" + error + ")");
            return false;
        }
    }
    std::error_code ec;
    fs::rename(workFile, target->path, ec);
    if (ec) {
        fs::remove(workFile, ec);
        why = plan.full + ": " + ec.message();
        return false;
    }
    const fs::path made(target->path);
    return open(made.parent_path().string(), made.filename().string());
}

std::unique_ptr<nucdb::NuclideTable> TableStore::openSource(const std::string &path,
                                                            bool &sameTable)
{
    why.clear();
    const fs::path source(path);
    const std::string name = source.filename().string();
    const std::string open = fs::path(file).filename().string();
    sameTable = !file.empty() && name.size() == open.size() &&
                std::equal(name.begin(), name.end(), open.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                });
    if (sameTable)
        return nullptr;
    std::string error;
    auto from = nucdb::NuclideTable::open(name, source.parent_path().string(), true, &error);
    if (!from)
        why = error.empty() ? "cannot open " + path : error;
    return from;
}

TableStore::Import TableStore::planImport(const std::string &source) const
{
    Import plan;
    plan.source = source;
    plan.name = fs::path(source).filename().string();
    plan.paradox = isParadoxTable(source);
    const std::string into = dataFolder();
    plan.target = base::findCaseInsensitive(base::joinPath(into, plan.name))
                      .value_or(base::joinPath(into, plan.name));
    std::error_code ec;
    const bool exists = fs::exists(plan.target, ec);
    plan.replaces = exists && !fs::equivalent(plan.target, source, ec);
    plan.replacesOpen = !file.empty() && fs::equivalent(file, plan.target, ec);
    base::saveTarget(plan.target, plan.refused);
    return plan;
}

ImportResult TableStore::import(const Import &plan)
{
    why.clear();
    if (!plan.refused.empty()) {
        why = plan.refused;
        ImportResult refused;
        refused.error = plan.refused;
        return refused;
    }
    if (plan.replacesOpen)
        close();
    ImportResult r = importParadoxTable(plan.source, dataFolder(), true);
    if (!r.ok)
        why = r.error;
    return r;
}

} // namespace isotabel
