#pragma once
// What the atomic save and the loaders need to know of a folder's entries
// (the spellings of a name in other letter cases, the temporary files killed
// saves left), answered without reading the folder on every call. The
// entries of a folder are read once and then kept up to date from the
// kernel's notices of every entry created, removed or renamed in it
// (inotify): exact for every change made on this machine, whatever the
// resolution of the file system's timestamps. Folders on network and user
// file systems, whose changes made elsewhere are never noticed here, are not
// indexed, nor is a folder the notices cannot be had for: the caller then
// reads the folder as before. Every folder looked at is kept while the
// index stays within a bound of memory: when it would not, the least
// recently used folders keep only keys of their entries (8 bytes an entry
// instead of some 70, which still tell a name that has no other spelling
// and no temporaries without reading the folder), and beyond that the least
// recently used are let go; a folder too large for its share even as keys
// is read on every look instead.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace core::files {

// A folder's identity on its file system.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
};

// A save's temporary file is named ".<stem>." and six letters or digits,
// the stem being the name, or the start of a name too long for the form to
// fit the longest name a file system takes (255 bytes), cut before a
// character of its UTF-8.
inline constexpr size_t kTemporarySuffix = 6;
std::string_view temporaryStem(std::string_view name);
// The stem of the name whose temporary file entry would be by its form;
// empty when it is none.
std::string_view temporaryTarget(std::string_view entry);

// Looks name up in the open folder dir (readable, at any position of its
// entries), as a save sees it under the folder's lock:
//  - with findSpelling, name becomes the first (in sorted order) of the
//    entries that match it in another letter case, if there is one (the
//    caller asks when name itself is not there);
//  - with wantTemporaries, temporaries receives the entries of the form
//    ".<stem>." and six characters, for name as it then stands (the caller
//    checks what they are before it removes them).
// id, when given, is the folder's device and inode as the caller knows them
// (the folder is then not asked for them again). absent, when given, is set
// when the index knows for certain that no entry is spelled exactly as name
// ("." and ".." are never entries), and another spelling is then looked for
// only when it is set. False when the folder has no index: nothing is
// changed and the caller reads the folder itself.
bool lookUpIndexed(int dir, std::string &name, bool findSpelling, bool wantTemporaries,
                   std::vector<std::string> &temporaries, const FolderId *id = nullptr,
                   bool *absent = nullptr);

// Calls visit(name, d_type) for every entry of the open folder dir but "."
// and "..", from its first entry on, until visit answers false. False when
// the entries cannot be read (or visit stopped the walk).
bool forEachEntry(int dir, const std::function<bool(std::string_view, unsigned char)> &visit);

// Whether the folder open as dir is indexed now (for tests).
bool folderIsIndexed(int dir);

// What the index holds now: folders (of them, those held by their keys
// only), their entries, the memory they take and the bound it stays within
// (for tests and benchmarks).
struct IndexUse {
    size_t folders = 0, compact = 0, entries = 0, bytes = 0, bound = 0;
};
IndexUse indexUse();
// Sets the memory bound of the index (0: the default), letting the least
// recently used folders go beyond it; forgets which folders were too large
// (for tests).
void setIndexMemoryBound(size_t bytes);

} // namespace core::files
