#pragma once
// The table being edited and the work on table files, without a window:
// opening (a Paradox table of an existing installation is taken over first),
// creating a table (an existing one is replaced only once the new one
// exists), opening another table as the source of a copy, and importing a
// Paradox table into the data folder. When an operation fails, error() keeps
// the store's own text for the operator. Questions are the window's: each
// operation is planned first, so that the window can ask before anything is
// changed.
#include "programs/isotabel/paradox.h"

#include "nucdb/efficiencyfit.h"
#include "nucdb/nuclidetable.h"

#include <memory>
#include <optional>
#include <string>

namespace isotabel {

class TableStore {
public:
    // The data folder: NUCDATA below the program directory, else the program
    // directory.
    static std::string defaultDataFolder();

    // A store on the given data folder; without one, the default folder as
    // it is at each use.
    explicit TableStore(std::string dataFolder = {});
    std::string dataFolder() const { return folder.empty() ? defaultDataFolder() : folder; }

    nucdb::NuclideTable *table() const { return db.get(); }
    // The open table's file ("" when none) and its efficiency fit, which
    // lies in the data folder under the table's name wherever the table lies.
    const std::string &path() const { return file; }
    const nucdb::EfficiencyFit &fit() const { return efficiency; }
    // Why the last operation failed ("" after one that worked).
    const std::string &error() const { return why; }

    // The file a table name in folder stands for when it is a Paradox table
    // (to be taken over before it opens); nothing otherwise.
    std::optional<std::string> paradoxTable(const std::string &inFolder,
                                            const std::string &name) const;
    // Takes that Paradox table over into the store beside it.
    ImportResult takeOver(const std::string &paradoxFile, const std::string &inFolder) const;

    // Opens a table by folder and file name; false (nothing open) when it
    // does not open.
    bool open(const std::string &inFolder, const std::string &name);
    void close();

    // A new table as the operator named it: the file name gets ".db" when it
    // has no extension; an existing file of that name (in any case) is the
    // one replaced.
    struct NewTable {
        std::string folder, name, full;
        std::optional<std::string> existing;
        bool valid = false; // a name the store accepts
        // Why the name may not be written (it stands for a FIFO, a folder,
        // a file its user may not write), "" when it may.
        std::string refused;
    };
    static NewTable planNew(const std::string &path);
    // Makes the empty table under a name of its own, renames it into place
    // and opens it. False with error() the table's full path when it fails;
    // an existing table then stays as it was.
    bool create(const NewTable &plan);

    // Another table, read-only, as the source of a copy. Null when it is the
    // open table itself (sameTable true) or does not open (error()).
    std::unique_ptr<nucdb::NuclideTable> openSource(const std::string &path, bool &sameTable);

    // A Paradox table imported into the data folder under its own name.
    struct Import {
        std::string source, name, target;
        bool paradox = false;      // the source is a Paradox table
        bool replaces = false;     // another file of that name is in the data folder
        bool replacesOpen = false; // it is the open table (closed before the import)
        std::string refused;       // why the target may not be written, "" when it may
    };
    Import planImport(const std::string &source) const;
    // Imports (closing the open table when it is the one replaced); the
    // result names the table written and what was not taken.
    ImportResult import(const Import &plan);

private:
    std::string folder;
    std::unique_ptr<nucdb::NuclideTable> db;
    std::string file;
    nucdb::EfficiencyFit efficiency;
    std::string why;
};

} // namespace isotabel
