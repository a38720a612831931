#include "core/files/folderindex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QString>

#include "base/paths.h"

namespace core::files {

std::string_view temporaryStem(std::string_view name)
{
    constexpr size_t kRoom = NAME_MAX - 2 - kTemporarySuffix;
    if (name.size() <= kRoom)
        return name;
    // Cut before a character, not inside the bytes of one (UTF-8), so that
    // the temporary's name is a name other programs can show.
    size_t cut = kRoom;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string_view temporaryTarget(std::string_view entry)
{
    if (entry.size() < kTemporarySuffix + 3 || entry[0] != '.' ||
        entry[entry.size() - kTemporarySuffix - 1] != '.')
        return {};
    return entry.substr(1, entry.size() - kTemporarySuffix - 2);
}

namespace {

// The memory the index may take for all its folders together (names, tables,
// records; see Entries::bytes). 64 MiB hold some 900,000 entries of names of
// 16 bytes (about 70 bytes each, table and spare room included): every
// folder an operator, a script or a handheld transfer works in, up to
// eighteen folders of 50,000 files, at a small part of what a spectrum
// program holds anyway. The least
// recently looked-at folders are let go first when more is needed. A folder
// that alone would take more than a quarter of it is not indexed (it is
// read on every look, as on a file system without notices), so that one huge
// folder cannot push out all the others.
constexpr size_t kDefaultMemoryBound = size_t(64) << 20;
// Folders watched at most. Each watch pins some kernel memory and counts
// against the user's limit of watches, which file managers, editors and
// build tools share (8,192 on many systems): the index takes at most an
// eighth of that limit, and never more than this.
constexpr size_t kMaxWatches = 1024;
// Folders remembered as too large to index.
constexpr size_t kMaxTooLarge = 64;

// The notices asked for: every entry that appears or goes, and the end of
// the folder itself.
constexpr uint32_t kNotices =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change passes through this machine's kernel, so
// that its notices are complete. A folder elsewhere (network, user file
// systems, anything unknown) is read on every look instead.
bool changesAllSeenHere(int dir)
{
    struct statfs fs {};
    if (::fstatfs(dir, &fs) != 0)
        return false;
    switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53u:     // ext2, ext3, ext4
    case 0x58465342u: // xfs
    case 0x9123683Eu: // btrfs
    case 0x01021994u: // tmpfs
    case 0xF2F52010u: // f2fs
    case 0x794C7630u: // overlay
    case 0x2FC12FC1u: // zfs
    case 0x3153464Au: // jfs
    case 0x52654973u: // reiserfs
    case 0x4D44u:     // fat
    case 0x2011BAB0u: // exfat
    case 0x7366746Eu: // ntfs3
        return true;
    default:
        return false;
    }
}

// The key of a name's letter-case class: names that match without regard to
// case (base::sameNameIgnoringCase) have the same key. ASCII names fold
// their letters; others fold as the comparison does.
uint64_t caseKey(std::string_view name)
{
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        char folded[NAME_MAX + 1];
        if (name.size() <= NAME_MAX) {
            for (size_t i = 0; i < name.size(); ++i)
                folded[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
            return std::hash<std::string_view>()({folded, name.size()});
        }
    }
    const QByteArray folded =
        QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toUtf8();
    return std::hash<std::string_view>()({folded.constData(), size_t(folded.size())});
}

// The key of the temporaries of a name (exact spelling).
uint64_t temporariesKey(std::string_view target)
{
    return std::hash<std::string_view>()(target) ^ 0x5bd1e9955bd1e995ull;
}

// The entries of one folder, compact: their names back to back in one
// buffer and an open-addressed table of slots (key, place, length), 16 bytes
// each, kept at most 70 % full. An entry takes one slot under its
// letter-case key; one of the temporary-file form takes a second under the
// key of the name it is for. An entry costs its name and some 35-55 bytes
// (the table is a third to two thirds full), against about 110 in a
// node-based map of strings.
class Entries {
public:
    size_t size() const { return Live; }
    size_t temporaries() const { return TemporaryLive; }
    // Calls visit(entry) for every entry.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const Slot &s : Slots)
            if (s.kind == Kind::Name)
                visit(name(s));
    }
    // What the entries take in memory.
    size_t bytes() const { return Names.capacity() + Slots.capacity() * sizeof(Slot); }

    void add(std::string_view entry)
    {
        if (entry.empty() || entry.size() > NAME_MAX)
            return;
        const uint64_t key = caseKey(entry);
        if (find(key, entry, Kind::Name) != kNone)
            return;
        const std::string_view target = temporaryTarget(entry);
        if ((Used + 2) * 10 > Slots.size() * 7)
            rebuild(Live + TemporaryLive + 2);
        // The buffer grows by a quarter at a time (not doubled): its spare
        // room stays small.
        if (Names.size() + entry.size() > Names.capacity())
            Names.reserve(Names.capacity() + Names.capacity() / 4 + 4096);
        const auto at = static_cast<uint32_t>(Names.size());
        Names.append(entry);
        place({key, at, static_cast<uint16_t>(entry.size()), Kind::Name});
        if (!target.empty()) {
            place({temporariesKey(target), at, static_cast<uint16_t>(entry.size()),
                   Kind::Temporary});
            ++TemporaryLive;
        }
        ++Live;
    }

    void remove(std::string_view entry)
    {
        const size_t i = find(caseKey(entry), entry, Kind::Name);
        if (i == kNone)
            return;
        Slots[i].kind = Kind::Removed;
        if (const std::string_view target = temporaryTarget(entry); !target.empty())
            if (const size_t t = find(temporariesKey(target), entry, Kind::Temporary);
                t != kNone) {
                Slots[t].kind = Kind::Removed;
                --TemporaryLive;
            }
        --Live;
        Dead += entry.size();
        // The names of removed entries are given back once they are half
        // of the buffer, and the table shrinks with the folder.
        const size_t needed = Live + TemporaryLive;
        if ((Dead >= 4096 && Dead * 2 >= Names.size()) ||
            (Slots.size() > 64 && needed * 8 < Slots.size()))
            rebuild(needed);
    }

    // Whether entry is one of the entries (spelled exactly so).
    bool has(std::string_view entry) const
    {
        return find(caseKey(entry), entry, Kind::Name) != kNone;
    }
    // Calls visit(entry) for every entry of key's letter-case class (and
    // maybe a few others of the same key).
    template <class Visit>
    void forCaseClass(uint64_t key, Visit visit) const
    {
        forKey(key, Kind::Name, visit);
    }
    // Calls visit(entry) for every entry of the temporary-file form for target.
    template <class Visit>
    void forTemporaries(std::string_view target, Visit visit) const
    {
        forKey(temporariesKey(target), Kind::Temporary, [&](std::string_view entry) {
            if (temporaryTarget(entry) == target)
                visit(entry);
        });
    }

private:
    enum class Kind : uint8_t { Empty, Name, Temporary, Removed };
    struct Slot {
        uint64_t key = 0;
        uint32_t at = 0;
        uint16_t length = 0;
        Kind kind = Kind::Empty;
    };
    static constexpr size_t kNone = SIZE_MAX;

    std::string_view name(const Slot &s) const { return {Names.data() + s.at, s.length}; }

    template <class Visit>
    void forKey(uint64_t key, Kind kind, Visit visit) const
    {
        if (Slots.empty())
            return;
        const size_t mask = Slots.size() - 1;
        for (size_t i = key & mask; Slots[i].kind != Kind::Empty; i = (i + 1) & mask)
            if (Slots[i].kind == kind && Slots[i].key == key)
                visit(name(Slots[i]));
    }

    size_t find(uint64_t key, std::string_view entry, Kind kind) const
    {
        if (Slots.empty())
            return kNone;
        const size_t mask = Slots.size() - 1;
        for (size_t i = key & mask; Slots[i].kind != Kind::Empty; i = (i + 1) & mask) {
            const Slot &s = Slots[i];
            if (s.kind == kind && s.key == key && name(s) == entry)
                return i;
        }
        return kNone;
    }

    // Into the first free slot of the key's run (the table has room).
    void place(const Slot &slot)
    {
        const size_t mask = Slots.size() - 1;
        size_t i = slot.key & mask;
        while (Slots[i].kind == Kind::Name || Slots[i].kind == Kind::Temporary)
            i = (i + 1) & mask;
        if (Slots[i].kind == Kind::Empty)
            ++Used;
        Slots[i] = slot;
    }

    // A new table for at least `needed` slots (less than half full) and a
    // buffer of the live names only.
    void rebuild(size_t needed)
    {
        size_t capacity = 16;
        while (capacity < 2 * (needed + needed / 8 + 2))
            capacity *= 2;
        std::vector<Slot> table(capacity);
        std::string names;
        names.reserve(Names.size() - Dead + NAME_MAX);
        std::swap(table, Slots);
        std::swap(names, Names);
        Used = 0;
        Dead = 0;
        for (const Slot &s : table) {
            if (s.kind != Kind::Name)
                continue;
            const std::string_view entry(names.data() + s.at, s.length);
            const auto at = static_cast<uint32_t>(Names.size());
            Names.append(entry);
            place({s.key, at, s.length, Kind::Name});
            if (const std::string_view target = temporaryTarget(entry); !target.empty())
                place({temporariesKey(target), at, s.length, Kind::Temporary});
        }
    }

    std::string Names;
    std::vector<Slot> Slots;
    size_t Live = 0;          // entries
    size_t TemporaryLive = 0; // of them, of the temporary-file form
    size_t Used = 0; // slots not empty (removed ones too)
    size_t Dead = 0; // bytes of removed names in Names
};

// The entries of a folder in a fraction of the memory that Entries takes:
// one 8-byte slot per entry (and a second for one of the temporary-file
// form), no names. A slot holds 32 bits of the key of the entry's
// letter-case class and 32 bits of the key of its exact name, and sits in
// the run of its class's key; the table is kept at most 80 % full. It tells
// for certain that a name has no other spelling and no temporaries (no slot
// of its class, or of its temporaries' key, with another exact key); where it
// may have some, the folder is read for them. Exact keys keep the entries a
// set: a notice of an entry already held (a rename over a file) adds none.
class Keys {
public:
    size_t size() const { return Live; }
    size_t bytes() const { return Slots.capacity() * sizeof(uint64_t); }

    void add(std::string_view entry)
    {
        if (entry.empty() || entry.size() > NAME_MAX)
            return;
        const uint32_t exact = exactKey(entry);
        const uint64_t slot = value(caseKey(entry), exact);
        if (find(slot) != kNone)
            return;
        if ((Used + 2) * 5 > Slots.size() * 4)
            rebuild(Live + TemporaryLive + 2);
        place(slot);
        if (const std::string_view target = temporaryTarget(entry); !target.empty()) {
            place(value(temporariesKey(target), exact));
            ++TemporaryLive;
        }
        ++Live;
    }

    void remove(std::string_view entry)
    {
        const uint32_t exact = exactKey(entry);
        const size_t i = find(value(caseKey(entry), exact));
        if (i == kNone)
            return;
        Slots[i] = kRemoved;
        if (const std::string_view target = temporaryTarget(entry); !target.empty())
            if (const size_t t = find(value(temporariesKey(target), exact)); t != kNone) {
                Slots[t] = kRemoved;
                --TemporaryLive;
            }
        --Live;
        // The table shrinks with the folder.
        if (Slots.size() > 64 && (Live + TemporaryLive) * 8 < Slots.size())
            rebuild(Live + TemporaryLive);
    }

    // Whether the folder may hold a spelling of name other than name itself.
    bool mayHaveOtherSpelling(std::string_view name) const
    {
        return hasOther(caseKey(name), exactKey(name));
    }
    // Whether the folder may hold an entry spelled exactly as name.
    bool mayHave(std::string_view name) const
    {
        return find(value(caseKey(name), exactKey(name))) != kNone;
    }
    // Whether the folder may hold temporaries for target.
    bool mayHaveTemporaries(std::string_view target) const
    {
        return hasOther(temporariesKey(target), 0);
    }

private:
    static constexpr uint64_t kEmpty = 0, kRemoved = 1;
    static constexpr size_t kNone = SIZE_MAX;

    static uint32_t exactKey(std::string_view entry)
    {
        return static_cast<uint32_t>(std::hash<std::string_view>()(entry) >> 32);
    }
    static uint64_t value(uint64_t key, uint32_t exact)
    {
        const uint64_t v = (key & 0xFFFFFFFF00000000ull) | exact;
        return v < 2 ? v + 2 : v;
    }
    size_t home(uint64_t v) const { return size_t(((v >> 32) * Slots.size()) >> 32); }

    // Whether a slot of key's run holds another exact key than `exact`.
    bool hasOther(uint64_t key, uint32_t exact) const
    {
        if (Slots.empty())
            return false;
        const uint64_t high = key & 0xFFFFFFFF00000000ull;
        const uint64_t same = value(key, exact);
        for (size_t i = home(same); Slots[i] != kEmpty; i = i + 1 == Slots.size() ? 0 : i + 1)
            if ((Slots[i] & 0xFFFFFFFF00000000ull) == high && Slots[i] != same &&
                Slots[i] != kRemoved)
                return true;
        return false;
    }

    size_t find(uint64_t v) const
    {
        if (Slots.empty())
            return kNone;
        for (size_t i = home(v); Slots[i] != kEmpty; i = i + 1 == Slots.size() ? 0 : i + 1)
            if (Slots[i] == v)
                return i;
        return kNone;
    }

    void place(uint64_t v)
    {
        size_t i = home(v);
        while (Slots[i] > kRemoved)
            i = i + 1 == Slots.size() ? 0 : i + 1;
        if (Slots[i] == kEmpty)
            ++Used;
        Slots[i] = v;
    }

    // A new table for `needed` slots, some two thirds full.
    void rebuild(size_t needed)
    {
        std::vector<uint64_t> table(std::max<size_t>(64, (needed + 2) * 3 / 2));
        std::swap(table, Slots);
        Used = 0;
        for (const uint64_t v : table)
            if (v > kRemoved)
                place(v);
    }

    std::vector<uint64_t> Slots;
    size_t Live = 0;          // entries
    size_t TemporaryLive = 0; // of them, of the temporary-file form
    size_t Used = 0;          // slots not empty (removed ones too)

public:
    // The keys of every entry of a full index.
    static Keys of(const Entries &entries)
    {
        Keys k;
        k.rebuild(entries.size() + entries.temporaries());
        entries.forEach([&](std::string_view entry) { k.add(entry); });
        return k;
    }
};

// The spellings of a name's letter-case class read from a folder held by
// its keys, kept for the next look and up to date from the notices.
struct Spellings {
    uint64_t key = 0;
    std::vector<std::string> names;
};

// The most spellings of letter-case classes a folder held by its keys keeps.
constexpr size_t kKeptSpellings = 16;

struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    uint64_t used = 0;    // when it was last looked at (a count of looks)
    size_t counted = 0;   // its bytes as last added to the index's total
    bool compact = false; // held by its keys, not its names
    Entries entries;      // (its names)
    Keys keys;            // (its keys)
    std::vector<Spellings> spellings; // read for looks at a folder held by its keys
    size_t bytes() const
    {
        size_t b = sizeof(Folder) + entries.bytes() + keys.bytes() +
                   spellings.capacity() * sizeof(Spellings);
        for (const Spellings &s : spellings)
            for (const std::string &n : s.names)
                b += sizeof(std::string) + n.capacity();
        return b;
    }

    void add(std::string_view entry)
    {
        if (!compact) {
            entries.add(entry);
            return;
        }
        keys.add(entry);
        if (Spellings *s = spellingsOf(entry))
            if (std::find(s->names.begin(), s->names.end(), entry) == s->names.end())
                s->names.emplace_back(entry);
    }
    void remove(std::string_view entry)
    {
        if (!compact) {
            entries.remove(entry);
            return;
        }
        keys.remove(entry);
        if (Spellings *s = spellingsOf(entry))
            std::erase(s->names, entry);
    }
    // Keeps the keys of its entries only.
    void compactNow()
    {
        if (compact)
            return;
        keys = Keys::of(entries);
        // (Swapped: a string moved into keeps its own buffer.)
        Entries none;
        std::swap(entries, none);
        compact = true;
    }
    Spellings *spellingsOf(std::string_view entry)
    {
        if (spellings.empty())
            return nullptr;
        const uint64_t key = caseKey(entry);
        for (Spellings &s : spellings)
            if (s.key == key)
                return &s;
        return nullptr;
    }
};

// A forked child shares the parent's notice queue: it takes one of its own
// before its first look, so that neither takes notices meant for the other.
std::atomic<bool> g_forked{false};

class Index {
public:
    Index()
    {
        ::pthread_atfork([] { instance().mu.lock(); }, [] { instance().mu.unlock(); },
                         [] {
                             g_forked.store(true);
                             instance().mu.unlock();
                         });
    }
    ~Index()
    {
        if (notices >= 0)
            ::close(notices);
    }
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    static Index &instance();

    bool look(int dir, std::string &name, bool findSpelling, bool wantTemporaries,
              std::vector<std::string> &temporaries, const FolderId *id, bool *absent)
    {
        std::lock_guard lock(mu);
        Folder *folder = indexed(dir, true, id);
        if (!folder)
            return false;
        if (absent) {
            *absent = name != "." && name != ".." &&
                      !(folder->compact ? folder->keys.mayHave(name) : folder->entries.has(name));
            findSpelling = findSpelling && *absent;
        }
        if (folder->compact)
            return lookCompact(dir, *folder, name, findSpelling, wantTemporaries, temporaries);
        if (findSpelling) {
            std::string_view first;
            folder->entries.forCaseClass(caseKey(name), [&](std::string_view entry) {
                if (entry != name && base::sameNameIgnoringCase(entry, name) &&
                    (first.empty() || entry < first))
                    first = entry;
            });
            if (!first.empty())
                name = first;
        }
        if (wantTemporaries)
            folder->entries.forTemporaries(temporaryStem(name), [&](std::string_view entry) {
                temporaries.emplace_back(entry);
            });
        return true;
    }

    bool holds(int dir)
    {
        std::lock_guard lock(mu);
        return indexed(dir, false) != nullptr;
    }

    IndexUse use()
    {
        std::lock_guard lock(mu);
        IndexUse u;
        u.folders = folders.size();
        for (const auto &[watch, f] : folders) {
            u.entries += f->compact ? f->keys.size() : f->entries.size();
            u.compact += f->compact ? 1 : 0;
        }
        u.bytes = total;
        u.bound = memoryBound;
        return u;
    }

    void bound(size_t bytes)
    {
        std::lock_guard lock(mu);
        memoryBound = bytes ? bytes : kDefaultMemoryBound;
        tooLarge.clear();
        letGoBeyondBound(nullptr);
    }

private:
    // A look at a folder held by its keys: where the keys leave a spelling
    // or a temporary possible, the folder is read for them (the spellings
    // of a letter-case class are kept for the next look). False, with
    // nothing changed, when the folder cannot be read.
    bool lookCompact(int dir, Folder &folder, std::string &name, bool findSpelling,
                     bool wantTemporaries, std::vector<std::string> &temporaries)
    {
        const std::string asked = name;
        if (findSpelling) {
            const uint64_t key = caseKey(name);
            const Spellings *known = folder.spellingsOf(name);
            if (!known && folder.keys.mayHaveOtherSpelling(name)) {
                Spellings read{key, {}};
                if (!forEachEntry(dir, [&](std::string_view entry, unsigned char) {
                        if (caseKey(entry) == key)
                            read.names.emplace_back(entry);
                        return true;
                    }))
                    return false;
                if (folder.spellings.size() >= kKeptSpellings)
                    folder.spellings.erase(folder.spellings.begin());
                folder.spellings.push_back(std::move(read));
                known = &folder.spellings.back();
                counted(folder);
            }
            if (known) {
                const std::string *first = nullptr;
                for (const std::string &entry : known->names)
                    if (entry != name && base::sameNameIgnoringCase(entry, name) &&
                        (!first || entry < *first))
                        first = &entry;
                if (first)
                    name = *first;
            }
        }
        if (wantTemporaries && folder.keys.mayHaveTemporaries(name)) {
            std::vector<std::string> found;
            if (!forEachEntry(dir, [&](std::string_view entry, unsigned char) {
                    if (temporaryTarget(entry) == name)
                        found.emplace_back(entry);
                    return true;
                })) {
                name = asked;
                return false;
            }
            temporaries.insert(temporaries.end(), found.begin(), found.end());
        }
        return true;
    }

    // The index of the folder open as dir (of identity id when known),
    // brought up to date; made when there is none and `make`. nullptr when
    // it cannot be had.
    Folder *indexed(int dir, bool make, const FolderId *id = nullptr)
    {
        if (g_forked.exchange(false)) {
            if (notices >= 0)
                ::close(notices);
            notices = -1;
            folders.clear();
            byInode.clear();
            total = 0;
        }
        if (notices < 0) {
            if (!make || unavailable)
                return nullptr;
            notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (notices < 0) {
                unavailable = true;
                return nullptr;
            }
        }
        takeNotices();
        struct stat st {};
        if (id) {
            st.st_dev = id->device;
            st.st_ino = id->inode;
        } else if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            return nullptr;
        }
        const auto it = byInode.find({st.st_dev, st.st_ino});
        Folder *folder = it != byInode.end() ? it->second : (make ? add(dir, st) : nullptr);
        if (folder)
            folder->used = ++looks;
        return folder;
    }

    size_t folderBound() const { return memoryBound / 4; }

    // The most watches taken: an eighth of the user's limit, at most kMaxWatches.
    size_t watchBound()
    {
        if (watchLimit == 0) {
            size_t limit = 8192;
            if (FILE *f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
                unsigned long v = 0;
                if (std::fscanf(f, "%lu", &v) == 1 && v > 0)
                    limit = v;
                std::fclose(f);
            }
            watchLimit = std::clamp<size_t>(limit / 8, 1, kMaxWatches);
        }
        return watchLimit;
    }

    // Indexes the folder open as dir: the notices first, then its entries
    // (a change made meanwhile is in both, and applying it again changes
    // nothing).
    Folder *add(int dir, const struct stat &st)
    {
        const std::pair key(st.st_dev, st.st_ino);
        if (!changesAllSeenHere(dir) ||
            std::find(tooLarge.begin(), tooLarge.end(), key) != tooLarge.end())
            return nullptr;
        while (!folders.empty() && folders.size() >= watchBound())
            letGo(leastRecentlyUsed(nullptr));
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir);
        int watch = ::inotify_add_watch(notices, path, kNotices);
        // The user's watches are spent (other programs hold them): one of
        // ours is given back for it.
        if (watch < 0 && errno == ENOSPC && !folders.empty()) {
            letGo(leastRecentlyUsed(nullptr));
            watch = ::inotify_add_watch(notices, path, kNotices);
        }
        if (watch < 0)
            return nullptr;
        // A folder met again under a watch still held (a stale record).
        if (const auto stale = folders.find(watch); stale != folders.end())
            forget(stale);
        auto folder = std::make_unique<Folder>();
        folder->device = st.st_dev;
        folder->inode = st.st_ino;
        folder->watch = watch;
        if (!readEntries(dir, *folder)) {
            ::inotify_rm_watch(notices, watch);
            if (folder->bytes() > folderBound()) {
                if (tooLarge.size() >= kMaxTooLarge)
                    tooLarge.erase(tooLarge.begin());
                tooLarge.push_back(key);
            }
            return nullptr;
        }
        Folder *made = folder.get();
        folders.emplace(watch, std::move(folder));
        byInode[key] = made;
        counted(*made);
        letGoBeyondBound(made);
        return made;
    }

    // False when the entries cannot be read or take more than a folder's
    // share even as keys (a folder whose names take more is held by its keys).
    bool readEntries(int dir, Folder &folder) const
    {
        auto fits = [&] {
            if (folder.bytes() <= folderBound())
                return true;
            folder.compactNow();
            return folder.bytes() <= folderBound();
        };
        size_t read = 0;
        return forEachEntry(dir,
                            [&](std::string_view entry, unsigned char) {
                                folder.add(entry);
                                return ++read % 1024 != 0 || fits();
                            }) &&
               fits();
    }

    // Brings the total up to date with a folder's size.
    void counted(Folder &f)
    {
        const size_t now = f.bytes();
        total = total - f.counted + now;
        f.counted = now;
    }

    // The least recently used folder but keep (of those held by their
    // names when namesOnly).
    Folder *leastRecentlyUsed(const Folder *keep, bool namesOnly = false) const
    {
        Folder *oldest = nullptr;
        for (const auto &[watch, f] : folders)
            if (f.get() != keep && !(namesOnly && f->compact) &&
                (!oldest || f->used < oldest->used))
                oldest = f.get();
        return oldest;
    }

    // While the index takes more than its bound: the least recently used
    // folders are held by their keys (keep last), and when all are, the least
    // recently used ones are let go (keep last).
    void letGoBeyondBound(Folder *keep)
    {
        while (total > memoryBound && !folders.empty()) {
            Folder *oldest = leastRecentlyUsed(keep, true);
            if (!oldest)
                oldest = leastRecentlyUsed(keep);
            if (!oldest)
                oldest = folders.begin()->second.get();
            if (!oldest->compact) {
                oldest->compactNow();
                counted(*oldest);
            } else {
                letGo(oldest);
            }
        }
    }

    void letGo(Folder *f)
    {
        if (!f)
            return;
        ::inotify_rm_watch(notices, f->watch);
        forget(folders.find(f->watch));
    }

    void forget(std::unordered_map<int, std::unique_ptr<Folder>>::iterator it)
    {
        if (it == folders.end())
            return;
        byInode.erase({it->second->device, it->second->inode});
        total -= it->second->counted;
        folders.erase(it);
    }

    // Applies the notices that came since the last look. A queue that ran
    // over (changes beyond what it holds) or cannot be read lets every
    // index go: each is read again at its next look. A folder that grows
    // beyond its share is let go and read on every look from then on.
    void takeNotices()
    {
        alignas(inotify_event) char buffer[65536];
        // The folders the notices changed: nearly always one or two, listed
        // in room on the stack (more go to the heap).
        std::array<std::byte, 256> room;
        std::pmr::monotonic_buffer_resource arena(room.data(), room.size());
        std::pmr::vector<Folder *> changed(&arena);
        for (;;) {
            const ssize_t n = ::read(notices, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                dropAll();
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    dropAll();
                    changed.clear();
                    continue;
                }
                auto it = folders.find(e->wd);
                if (it == folders.end())
                    continue;
                Folder &f = *it->second;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                    std::erase(changed, &f);
                    forget(it);
                    continue;
                }
                if (e->len == 0)
                    continue;
                const std::string_view entry(e->name, ::strnlen(e->name, e->len));
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    f.add(entry);
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    f.remove(entry);
                if (changed.empty() || changed.back() != &f)
                    changed.push_back(&f);
            }
            // The kernel hands over every notice that fits: with room left
            // for the largest one, none was waiting (the notice of a change
            // is queued before the call that made it returns), and asking
            // again would only be told so.
            if (size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
                break;
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        for (Folder *f : changed) {
            counted(*f);
            if (f->counted > folderBound() && !f->compact) {
                f->compactNow();
                counted(*f);
            }
            if (f->counted > folderBound()) {
                if (tooLarge.size() >= kMaxTooLarge)
                    tooLarge.erase(tooLarge.begin());
                tooLarge.emplace_back(f->device, f->inode);
                letGo(f);
            }
        }
        letGoBeyondBound(nullptr);
    }

    void dropAll()
    {
        for (const auto &[watch, f] : folders)
            ::inotify_rm_watch(notices, watch);
        folders.clear();
        byInode.clear();
        total = 0;
    }

    std::mutex mu;
    int notices = -1;         // the notice queue
    bool unavailable = false; // the system gave none
    uint64_t looks = 0;
    size_t memoryBound = kDefaultMemoryBound;
    size_t watchLimit = 0; // 0: not read yet
    size_t total = 0;      // bytes of all folders' indexes
    std::unordered_map<int, std::unique_ptr<Folder>> folders; // by watch
    std::map<std::pair<dev_t, ino_t>, Folder *> byInode;
    // Folders found with more entries than a folder's share: read on every look.
    std::vector<std::pair<dev_t, ino_t>> tooLarge;
};

Index &Index::instance()
{
    static Index index;
    return index;
}

} // namespace

bool forEachEntry(int dir, const std::function<bool(std::string_view, unsigned char)> &visit)
{
    if (::lseek(dir, 0, SEEK_SET) != 0)
        return false;
    alignas(8) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            const std::string_view entry = e->d_name;
            if (entry == "." || entry == "..")
                continue;
            if (!visit(entry, e->d_type))
                return false;
        }
    }
}

bool lookUpIndexed(int dir, std::string &name, bool findSpelling, bool wantTemporaries,
                   std::vector<std::string> &temporaries, const FolderId *id, bool *absent)
{
    return Index::instance().look(dir, name, findSpelling, wantTemporaries, temporaries, id,
                                  absent);
}

bool folderIsIndexed(int dir) { return Index::instance().holds(dir); }

IndexUse indexUse() { return Index::instance().use(); }

void setIndexMemoryBound(size_t bytes) { Index::instance().bound(bytes); }

} // namespace core::files
