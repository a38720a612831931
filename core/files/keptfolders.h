#pragma once
// The folders saves went into lately, kept open: a save into one of them
// opens no folder and closes none (both cost a path walk and the kernel's
// bookkeeping of a file, about as much as the rest of the save's own steps
// in the folder). A kept descriptor is used only while the name still leads
// to the folder it was opened for (same device and inode, mode and owner,
// looked at with one status call before every save): a folder renamed,
// removed or replaced is let go and the name opened again, so that a save
// goes where the name now leads, or fails as a plain open would. A
// descriptor is given back a few seconds after its last save (an open
// folder would keep its disk from being unmounted), and a forked child
// starts with none (it would share its parent's lock).
#include <cstddef>
#include <memory>
#include <string>

#include <sys/types.h>

#include "core/files/folderindex.h"

namespace core::files {

struct KeptFolder;


// The folder of one save, open for reading its entries (or, where it may be
// written but not read, as a path only). A descriptor kept from an earlier
// save is used when no other save of this process uses it now; otherwise the
// folder is opened afresh (and kept for the saves after this one).
class SaveFolder {
public:
    explicit SaveFolder(const std::string &folder);
    ~SaveFolder();
    SaveFolder(const SaveFolder &) = delete;
    SaveFolder &operator=(const SaveFolder &) = delete;

    // The descriptor, or -1 (errno set) when the folder cannot be opened.
    int fd() const { return descriptor; }
    // Whether the descriptor is kept for later saves (a lock taken on it
    // must be let go explicitly: it is not closed).
    bool keptOpen() const { return kept != nullptr; }
    // The folder's device and inode when known without asking again, else
    // nullptr.
    const FolderId *id() const { return known ? &identity : nullptr; }

private:
    std::shared_ptr<KeptFolder> kept;
    int descriptor = -1;
    bool known = false;
    FolderId identity;
};

// Folders whose descriptors are kept now (for tests).
size_t foldersKeptOpen();

} // namespace core::files
