// "Scripting.Dictionary" and "Scripting.FileSystemObject" with its File,
// Folder, Files, Folders and TextStream objects. A script runs as its user:
// it reaches the files that user may reach, nothing is confined further.
// Paths may be written with '\' or '/'; both separate folders, and the
// paths the objects build use '/'.
#include "script/vbscript/runtime.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/savetarget.h"
#include "script/vbscript/memory.h"

namespace vb {

// ---- Shared helpers ----

void MemberTable::add(const char16_t *name, int id) { ids.emplace(lower(name), id); }

ValueHolder::ValueHolder(ValueHolder *&first) : next(first), list(&first)
{
    if (next)
        next->prev = this;
    first = this;
}

ValueHolder::~ValueHolder() { unlist(); }

void ValueHolder::unlist() noexcept
{
    if (!list)
        return;
    if (prev)
        prev->next = next;
    else
        *list = next;
    if (next)
        next->prev = prev;
    list = nullptr;
    prev = next = nullptr;
}

int MemberTable::find(const String &lowerName) const
{
    auto it = ids.find(lowerName);
    return it == ids.end() ? -1 : it->second;
}

size_t argCount(const std::vector<Variant> &args, Use use, size_t min, size_t max)
{
    const size_t n = args.size() - (isPut(use) ? 1 : 0);
    if (n < min || n > max)
        raise(err::WrongArguments);
    for (size_t i = 0; i < n; ++i)
        if (args[i].isMissing() && i < min)
            raise(err::WrongArguments);
    return n;
}

void getOnly(Use use)
{
    if (isPut(use))
        raise(err::NoSuchMember);
}

Variant arrayOf(std::vector<Variant> items)
{
    auto a = std::make_unique<ArrBox>();
    a->upper = {int32_t(items.size()) - 1};
    a->items = std::move(items);
    a->account(); // counts against the budget, as every array does
    return Variant::array(a.release());
}

namespace {

bool given(const std::vector<Variant> &a, size_t n, size_t i) { return i < n && !a[i].isMissing(); }
String text(const Variant &v) { return toString(primitive(v)); }
int32_t number(const Variant &v) { return toLong(primitive(v)); }
bool flag(const Variant &v) { return toBoolean(primitive(v)); }

// ---- Dictionary ----

// A key as the dictionary compares it: numbers by value whatever their
// subtype, strings by their text (or without regard to case), objects by
// identity.
struct KeyId {
    enum Kind : uint8_t { Empty, Null, Number, Text, Object } kind = Empty;
    double value = 0;
    String s;
    const void *object = nullptr;
    bool operator==(const KeyId &o) const
    {
        return kind == o.kind && value == o.value && s == o.s && object == o.object;
    }
};

struct KeyHash {
    size_t operator()(const KeyId &k) const
    {
        return std::hash<String>()(k.s) ^ std::hash<double>()(k.value) ^
               std::hash<const void *>()(k.object) ^ k.kind;
    }
};

class Dictionary : public ValueHolder {
public:
    explicit Dictionary(ValueHolder *&holders) : ValueHolder(holders) {}
    ~Dictionary() override { chargeMemory(-charged); }
    enum Id { Add, Item, Exists, Keys, Items, Remove, RemoveAll, Count, CompareMode, Key, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Add", Add},
                                                   {u"Item", Item},
                                                   {u"Exists", Exists},
                                                   {u"Keys", Keys},
                                                   {u"Items", Items},
                                                   {u"Remove", Remove},
                                                   {u"RemoveAll", RemoveAll},
                                                   {u"Count", Count},
                                                   {u"CompareMode", CompareMode},
                                                   {u"Key", Key}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"Dictionary"; }
    int defaultId() const override { return Item; }
    void dropValues() noexcept override
    {
        std::vector<Entry> gone; // released after the dictionary is consistent again
        gone.swap(entries);
        index.clear();
        count = 0;
        chargeMemory(-charged);
        charged = 0;
    }
    bool enumerate(std::vector<Variant> &out) override
    {
        for (const Entry &e : entries)
            if (e.alive)
                out.push_back(e.key);
        return true;
    }

    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        switch (id) {
        case Add: {
            argCount(args, use, 2, 2);
            getOnly(use);
            const KeyId k = keyOf(args[0]);
            if (index.count(k))
                raise(err::KeyExists);
            insert(k, args[0], args[1]);
            return {};
        }
        case Item: {
            argCount(args, use, 1, 1);
            const KeyId k = keyOf(args[0]);
            auto it = index.find(k);
            if (isPut(use)) {
                if (it == index.end())
                    insert(k, args[0], args[1]);
                else
                    entries[it->second].item = args[1];
                return {};
            }
            // Reading a key that is not there adds it, with an Empty item.
            if (it == index.end()) {
                insert(k, args[0], Variant());
                return {};
            }
            return entries[it->second].item;
        }
        case Exists:
            argCount(args, use, 1, 1);
            getOnly(use);
            return Variant::boolean(index.count(keyOf(args[0])) > 0);
        case Keys:
        case Items: {
            argCount(args, use, 0, 0);
            getOnly(use);
            std::vector<Variant> out;
            out.reserve(count);
            for (const Entry &e : entries)
                if (e.alive)
                    out.push_back(id == Keys ? e.key : e.item);
            return arrayOf(std::move(out));
        }
        case Remove: {
            argCount(args, use, 1, 1);
            getOnly(use);
            auto it = index.find(keyOf(args[0]));
            if (it == index.end())
                raise(err::ElementNotFound);
            Entry &e = entries[it->second];
            e.alive = false;
            e.key = Variant();
            e.item = Variant();
            const int64_t bytes = entryBytes(it->first);
            index.erase(it);
            --count;
            chargeMemory(-bytes);
            charged -= bytes;
            if (entries.size() > 16 && count < entries.size() / 2)
                compact();
            return {};
        }
        case RemoveAll: {
            argCount(args, use, 0, 0);
            getOnly(use);
            std::vector<Entry> old;
            old.swap(entries); // released after the dictionary is consistent
            index.clear();
            count = 0;
            chargeMemory(-charged);
            charged = 0;
            return {};
        }
        case Count:
            argCount(args, use, 0, 0);
            getOnly(use);
            return Variant::lng(int32_t(count));
        case CompareMode:
            argCount(args, use, 0, 0);
            if (isPut(use)) {
                const int32_t m = number(args.back());
                if (m < 0 || count > 0)
                    raise(err::InvalidCall);
                textMode = m != 0;
                mode = m;
                return {};
            }
            return Variant::lng(mode);
        case Key: {
            argCount(args, use, 1, 1);
            if (!isPut(use))
                raise(err::NoSuchMember);
            auto it = index.find(keyOf(args[0]));
            if (it == index.end())
                raise(err::ElementNotFound);
            const KeyId fresh = keyOf(args[1]);
            if (index.count(fresh))
                raise(err::KeyExists);
            const int64_t more = entryBytes(fresh) - entryBytes(it->first);
            chargeMemory(more);
            charged += more;
            const size_t at = it->second;
            index.erase(it);
            index.emplace(fresh, at);
            entries[at].key = args[1];
            return {};
        }
        default:
            raise(err::NoSuchMember);
        }
    }

private:
    struct Entry {
        Variant key, item;
        bool alive = true;
    };

    KeyId keyOf(const Variant &raw) const
    {
        KeyId k;
        const Variant &v = raw.type() == VT::Ref ? *raw.asRef() : raw;
        switch (v.type()) {
        case VT::Empty:
            return k;
        case VT::Null:
            k.kind = KeyId::Null;
            return k;
        case VT::String:
            k.kind = KeyId::Text;
            k.s = textMode ? lower(v.asString()) : v.asString();
            return k;
        case VT::Object:
            k.kind = KeyId::Object;
            k.object = v.asObject();
            return k;
        case VT::Array:
            raise(err::TypeMismatch);
        default:
            k.kind = KeyId::Number;
            k.value = toDouble(v);
            return k;
        }
    }

    // What an entry takes besides its key's and item's own values: its
    // place, its index node and the key's text as the index keeps it.
    static int64_t entryBytes(const KeyId &k)
    {
        return int64_t(sizeof(Entry) + sizeof(KeyId) + 4 * sizeof(void *) +
                       k.s.size() * sizeof(char16_t));
    }

    // Entries count against the budget of strings and arrays: a dictionary
    // filled in a loop takes as much memory as an array would.
    void insert(const KeyId &k, const Variant &key, const Variant &item)
    {
        const int64_t bytes = entryBytes(k);
        chargeMemory(bytes);
        charged += bytes;
        index.emplace(k, entries.size());
        entries.push_back(Entry{key, item, true});
        ++count;
    }

    void compact()
    {
        std::vector<Entry> kept;
        kept.reserve(count);
        for (Entry &e : entries)
            if (e.alive)
                kept.push_back(std::move(e));
        entries.swap(kept);
        index.clear();
        for (size_t i = 0; i < entries.size(); ++i)
            index.emplace(keyOf(entries[i].key), i);
    }

    std::vector<Entry> entries; // in the order of insertion
    std::unordered_map<KeyId, size_t, KeyHash> index;
    size_t count = 0;
    int64_t charged = 0; // what the entries count against the budget
    bool textMode = false;
    int32_t mode = 0;
};

// ---- Paths ----

QString path(const Variant &v) { return qstr(text(v)).replace(u'\\', u'/'); }

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// The path without separators at its end (a root keeps its own).
QString withoutTrailing(QString p)
{
    while (p.size() > 1 && isSeparator(p.back()))
        p.chop(1);
    return p;
}

qsizetype lastSeparator(const QString &p)
{
    for (qsizetype i = p.size() - 1; i >= 0; --i)
        if (isSeparator(p[i]))
            return i;
    return -1;
}

QString fileName(const QString &raw)
{
    const QString p = withoutTrailing(raw);
    return p.mid(lastSeparator(p) + 1);
}

QString parentName(const QString &raw)
{
    const QString p = withoutTrailing(raw);
    const qsizetype at = lastSeparator(p);
    if (at < 0)
        return QString();
    if (at == 0)
        return p.left(1);
    return p.left(at);
}

qsizetype extensionDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 || (dot == 0 && name.size() > 1) ? dot : -1;
}

bool hasWildcard(const QString &p) { return p.contains(u'*') || p.contains(u'?'); }

// The files (or folders) a path names: itself, or with * and ? in its last
// part every match in its folder.
QStringList expand(const QString &spec, bool folders)
{
    QStringList out;
    if (!hasWildcard(fileName(spec))) {
        const QFileInfo fi(spec);
        if (fi.exists() && fi.isDir() == folders)
            out << spec;
        return out;
    }
    const QString parent = parentName(spec);
    QDir dir(parent.isEmpty() ? QStringLiteral(".") : parent);
    const QStringList names =
        dir.entryList({fileName(spec)}, (folders ? QDir::Dirs : QDir::Files) | QDir::NoDotAndDotDot |
                                            QDir::Hidden | QDir::System);
    for (const QString &n : names)
        out << dir.filePath(n);
    return out;
}

// The error of a path that cannot be opened or made: its folder is missing,
// or the user may not touch it.
[[noreturn]] void raiseFor(const QString &p)
{
    const QString parent = parentName(p);
    if (!parent.isEmpty() && !QFileInfo(parent).isDir())
        raise(err::PathNotFound);
    raise(err::PermissionDenied);
}

double dateOf(const QDateTime &t)
{
    const QDateTime l = t.toLocalTime();
    const QDate d = l.date();
    const QTime h = l.time();
    return base::encodeDateTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second());
}

// The target of a copy or move: into a folder when it ends in a separator
// or names one, else the path itself.
QString targetFor(const QString &source, const QString &dest)
{
    if (!dest.isEmpty() && (isSeparator(dest.back()) || QFileInfo(dest).isDir()))
        return QDir(dest).filePath(fileName(source));
    return dest;
}

// Text streams and copies read regular files only: a device or a pipe has
// no end (or blocks the script's thread for ever), and its text would grow
// without a bound. Raises "Permission denied" for any other existing path
// than a regular file or a folder.
void refuseSpecial(const QString &p)
{
    const QFileInfo fi(p);
    if (fi.exists() && !fi.isFile() && !fi.isDir())
        raise(err::PermissionDenied);
}

// The file a script writes (a text stream, the target of a copy or a move):
// a regular file its user may write, or a new name; a link is followed to
// the file it leads to. Anything else (a FIFO, a folder, a file that may
// not be written) raises "Permission denied" with the name and the reason.
QString writtenFile(const QString &p)
{
    std::string why;
    const std::optional<base::SaveTarget> target =
        base::saveTarget(QFile::encodeName(p).toStdString(), why);
    if (!target)
        raise(err::PermissionDenied, vstr(QFile::decodeName(why.c_str())));
    return QFile::decodeName(target->path.c_str());
}

std::string fsName(const QString &p) { return QFile::encodeName(p).toStdString(); }

// True when a and b name the same file: through links, hard links and any
// spelling of the path ("./", "..", "//").
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    return ::stat(fsName(a).c_str(), &sa) == 0 && ::stat(fsName(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True when something (a link included, one that leads nowhere too) has the name.
bool nameTaken(const QString &p)
{
    struct stat st {};
    return ::lstat(fsName(p).c_str(), &st) == 0;
}

// Renames from to to where nothing has that name yet; an existing name is
// never replaced, also one made meanwhile. False with errno set.
bool renameNew(const QString &from, const QString &to)
{
    return ::renameat2(AT_FDCWD, fsName(from).c_str(), AT_FDCWD, fsName(to).c_str(),
                       RENAME_NOREPLACE) == 0;
}

// A copy of a file onto itself is refused before anything changes (a copy
// would otherwise cut the file it reads).
void refuseSelfCopy(const QString &from, const QString &target)
{
    if (sameFile(from, writtenFile(target)))
        raise(err::PermissionDenied);
}

// Copies or moves one file. A copy never touches its source and replaces
// its target only once the whole copy is written (a temporary file, then a
// rename), so an unreadable source or a failed write leaves the target as
// it was. A move takes the name only where nothing has it.
void copyOne(const QString &from, const QString &target, bool overwrite, bool move)
{
    if (!move) {
        refuseSpecial(from);
        const QString to = writtenFile(target);
        if (sameFile(from, to))
            raise(err::PermissionDenied);
        if (QFileInfo::exists(to) && !overwrite)
            raise(err::FileExists);
        const QString parent = parentName(to);
        if (!parent.isEmpty() && !QFileInfo(parent).isDir())
            raise(err::PathNotFound);
        struct stat st {};
        const std::optional<unsigned> mode =
            ::stat(fsName(from).c_str(), &st) == 0 ? std::optional<unsigned>(st.st_mode & 0777)
                                                   : std::nullopt;
        std::string why;
        if (!base::copyToSaveTarget(fsName(from), fsName(to), SIZE_MAX, why, mode))
            raise(err::PermissionDenied, vstr(QFile::decodeName(why.c_str())));
        return;
    }
    writtenFile(target); // a FIFO or a file that may not be written: refused with the reason
    if (nameTaken(target))
        raise(err::FileExists);
    if (renameNew(from, target))
        return;
    if (errno == EEXIST)
        raise(err::FileExists);
    if (errno != EXDEV)
        raiseFor(target);
    // To another file system: copied whole, then the source removed.
    refuseSpecial(from);
    std::string why;
    struct stat st {};
    if (::stat(fsName(from).c_str(), &st) != 0 ||
        !base::copyToSaveTarget(fsName(from), fsName(target), SIZE_MAX, why, st.st_mode & 0777))
        raiseFor(target);
    if (!QFile::remove(from)) {
        QFile::remove(target);
        raise(err::PermissionDenied);
    }
}

// Removes what p names: a link (to a folder too) as a link, a folder with
// everything in it. Links inside are removed as links: nothing they lead
// to is touched. Entries are opened relative to their folder without
// following links, so a folder replaced by a link meanwhile is not followed.
bool removeEntryAt(int dirFd, const char *name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    for (const std::string &n : names)
        ok = removeEntryAt(::dirfd(dir), n.c_str()) && ok;
    ::closedir(dir);
    return ok && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

bool removeEntry(const QString &p) { return removeEntryAt(AT_FDCWD, fsName(p).c_str()); }

// ---- TextStream ----

constexpr qint64 kMaxTextFile = qint64(256) << 20;

class TextStream : public Dispatch {
public:
    enum Id {
        Read,
        ReadLine,
        ReadAll,
        Write,
        WriteLine,
        WriteBlankLines,
        Skip,
        SkipLine,
        AtEndOfStream,
        AtEndOfLine,
        Line,
        Column,
        Close,
        IdCount
    };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Read", Read},
                                                   {u"ReadLine", ReadLine},
                                                   {u"ReadAll", ReadAll},
                                                   {u"Write", Write},
                                                   {u"WriteLine", WriteLine},
                                                   {u"WriteBlankLines", WriteBlankLines},
                                                   {u"Skip", Skip},
                                                   {u"SkipLine", SkipLine},
                                                   {u"AtEndOfStream", AtEndOfStream},
                                                   {u"AtEndOfLine", AtEndOfLine},
                                                   {u"Line", Line},
                                                   {u"Column", Column},
                                                   {u"Close", Close}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"TextStream"; }
    ~TextStream() override { chargeMemory(-charged); }

    // iomode 1 reading, 2 writing, 8 appending; format -1 Unicode, else
    // the system's code page.
    static Variant open(const QString &p, int iomode, bool create, bool overwrite, int format)
    {
        if (iomode != 1 && iomode != 2 && iomode != 8)
            raise(err::InvalidCall);
        if (iomode != 1)
            writtenFile(p);
        if (QFileInfo(p).isDir())
            raise(err::PermissionDenied);
        refuseSpecial(p);
        const bool exists = QFileInfo::exists(p);
        if (!exists && !create)
            raise(err::FileNotFound);
        if (exists && create && !overwrite && iomode == 2)
            raise(err::FileExists);
        auto *t = new TextStream;
        Variant keep = Variant::object(t);
        t->unicode = format == -1;
        t->file.setFileName(p);
        if (iomode == 1) {
            if (!exists) { // made empty, as the language does
                if (!t->file.open(QIODevice::WriteOnly))
                    raiseFor(p);
                t->file.close();
            }
            if (!t->file.open(QIODevice::ReadOnly))
                raiseFor(p);
            if (t->file.size() > kMaxTextFile)
                raise(err::OutOfMemory);
            // Up to the bound, also of a file that grows meanwhile.
            const QByteArray bytes = t->file.read(kMaxTextFile + 1);
            t->file.close();
            if (bytes.size() > kMaxTextFile)
                raise(err::OutOfMemory);
            // The text is held while the stream is open: it counts against
            // the budget of strings, before it is made.
            const int64_t held =
                int64_t(t->unicode ? bytes.size() : bytes.size() * qsizetype(sizeof(char16_t)));
            chargeMemory(held);
            t->charged = held;
            t->decode(bytes);
        } else {
            const QIODevice::OpenMode m =
                iomode == 8 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
            if (!t->file.open(m))
                raiseFor(p);
            t->writing = true;
            if (t->unicode && t->file.size() == 0)
                t->file.write("\xFF\xFE", 2);
        }
        return keep;
    }

    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        switch (id) {
        case Read: {
            argCount(args, use, 1, 1);
            const int32_t n = number(args[0]);
            if (n < 0)
                raise(err::InvalidCall);
            readable();
            const size_t take = std::min(size_t(n), content.size() - pos);
            return Variant::str(consume(take));
        }
        case ReadLine: {
            argCount(args, use, 0, 0);
            readable();
            size_t end = pos;
            while (end < content.size() && content[end] != u'\n' && content[end] != u'\r')
                ++end;
            String line = consume(end - pos);
            skipNewLine();
            return Variant::str(std::move(line));
        }
        case ReadAll:
            argCount(args, use, 0, 0);
            readable();
            return Variant::str(consume(content.size() - pos));
        case Skip:
            argCount(args, use, 1, 1);
            readable();
            consume(std::min(size_t(std::max(number(args[0]), 0)), content.size() - pos));
            return {};
        case SkipLine:
            argCount(args, use, 0, 0);
            readable();
            while (pos < content.size() && content[pos] != u'\n' && content[pos] != u'\r')
                consume(1);
            skipNewLine();
            return {};
        case AtEndOfStream:
        case AtEndOfLine:
            argCount(args, use, 0, 0);
            if (writing || closed)
                raise(err::BadFileMode);
            return Variant::boolean(pos >= content.size() ||
                                    (id == AtEndOfLine &&
                                     (content[pos] == u'\r' || content[pos] == u'\n')));
        case Write:
            argCount(args, use, 1, 1);
            put(text(args[0]));
            return {};
        case WriteLine:
            argCount(args, use, 0, 1);
            put((args.empty() || args[0].isMissing() ? String() : text(args[0])) + u"\r\n");
            return {};
        case WriteBlankLines: {
            argCount(args, use, 1, 1);
            const int32_t n = number(args[0]);
            if (n < 0)
                raise(err::InvalidCall);
            needMemory(size_t(n) * 2 * sizeof(char16_t));
            String s;
            for (int32_t i = 0; i < n; ++i)
                s += u"\r\n";
            put(s);
            return {};
        }
        case Line:
            argCount(args, use, 0, 0);
            return Variant::lng(line);
        case Column:
            argCount(args, use, 0, 0);
            return Variant::lng(column);
        case Close:
            argCount(args, use, 0, 0);
            file.close();
            closed = true;
            String().swap(content);
            chargeMemory(-charged);
            charged = 0;
            return {};
        default:
            raise(err::NoSuchMember);
        }
    }

private:
    void decode(const QByteArray &bytes)
    {
        if (unicode) {
            qsizetype start = bytes.startsWith("\xFF\xFE") ? 2 : 0;
            for (qsizetype i = start; i + 1 < bytes.size(); i += 2)
                content.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        } else {
            content = vstr(base::fromCp1252(std::string_view(bytes.constData(), size_t(bytes.size()))));
        }
    }

    void readable() const
    {
        if (writing || closed)
            raise(err::BadFileMode);
    }

    // Takes `n` characters; reading at the end raises "Input past end of file".
    String consume(size_t n)
    {
        if (pos >= content.size())
            raise(err::PastEndOfFile);
        String s = content.substr(pos, n);
        for (char16_t c : s)
            advance(c);
        pos += n;
        return s;
    }

    void skipNewLine()
    {
        if (pos < content.size() && content[pos] == u'\r') {
            ++pos;
            if (pos < content.size() && content[pos] == u'\n')
                ++pos;
            newLine();
        } else if (pos < content.size() && content[pos] == u'\n') {
            ++pos;
            newLine();
        }
    }

    void newLine()
    {
        ++line;
        column = 1;
    }
    void advance(char16_t c)
    {
        if (c == u'\n')
            newLine();
        else if (c != u'\r')
            ++column;
    }

    void put(const String &s)
    {
        if (!writing || closed)
            raise(err::BadFileMode);
        QByteArray bytes;
        if (unicode) {
            bytes.reserve(qsizetype(s.size() * 2));
            for (char16_t c : s) {
                bytes.append(char(c & 0xFF));
                bytes.append(char(c >> 8));
            }
        } else {
            // A character the code page lacks is refused, not written as '?'.
            if (!base::fitsCp1252(qstr(s)))
                raise(err::InvalidCall);
            const std::string b = base::toCp1252(qstr(s));
            bytes = QByteArray(b.data(), qsizetype(b.size()));
        }
        if (file.write(bytes) != bytes.size())
            raise(err::PathFileAccess);
        for (char16_t c : s)
            advance(c);
    }

    QFile file;
    String content; // the whole text, when reading
    int64_t charged = 0; // what content counts against the budget
    size_t pos = 0;
    bool writing = false, closed = false, unicode = false;
    int32_t line = 1, column = 1;
};

// ---- Files and folders ----

Variant fileObject(const QString &p);
Variant folderObject(const QString &p);

// Files or SubFolders of a folder, as they were when asked for.
class Listing : public Dispatch {
public:
    Listing(QStringList paths, bool folders) : paths(std::move(paths)), folders(folders) {}
    enum Id { Count, Item, IdCount };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Count", Count}, {u"Item", Item}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return folders ? &folderKey : &fileKey; }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return folders ? u"Folders" : u"Files"; }
    int defaultId() const override { return Item; }
    bool enumerate(std::vector<Variant> &out) override
    {
        for (const QString &p : paths)
            out.push_back(folders ? folderObject(p) : fileObject(p));
        return true;
    }
    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        if (id == Count) {
            argCount(args, use, 0, 0);
            return Variant::lng(int32_t(paths.size()));
        }
        argCount(args, use, 1, 1);
        const QString name = qstr(text(args[0]));
        for (const QString &p : paths)
            if (fileName(p) == name)
                return folders ? folderObject(p) : fileObject(p);
        raise(folders ? err::PathNotFound : err::FileNotFound);
    }

private:
    static inline const char fileKey = 0, folderKey = 0;
    QStringList paths;
    bool folders;
};

// A File or a Folder: the path it was made for.
class Entry : public Dispatch {
public:
    Entry(QString p, bool folder) : p(std::move(p)), folder(folder) {}
    enum Id {
        Name,
        Path,
        Size,
        DateLastModified,
        DateCreated,
        ParentFolder,
        Delete,
        Copy,
        Move,
        OpenAsTextStream,
        Files,
        SubFolders,
        IsRootFolder,
        IdCount
    };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"Name", Name},
                                                   {u"Path", Path},
                                                   {u"Size", Size},
                                                   {u"DateLastModified", DateLastModified},
                                                   {u"DateCreated", DateCreated},
                                                   {u"ParentFolder", ParentFolder},
                                                   {u"Delete", Delete},
                                                   {u"Copy", Copy},
                                                   {u"Move", Move},
                                                   {u"OpenAsTextStream", OpenAsTextStream},
                                                   {u"Files", Files},
                                                   {u"SubFolders", SubFolders},
                                                   {u"IsRootFolder", IsRootFolder}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return folder ? &folderKey : &fileKey; }
    int memberId(const String &l) const override
    {
        const int id = table().find(l);
        if (!folder && (id == Files || id == SubFolders || id == IsRootFolder))
            return -1;
        if (folder && id == OpenAsTextStream)
            return -1;
        return id;
    }
    String typeName() const override { return folder ? u"Folder" : u"File"; }
    bool defaultValue(Variant &out) override
    {
        out = Variant::str(vstr(p));
        return true;
    }

    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        const QFileInfo fi(p);
        if (id != Name && !fi.exists())
            raise(folder ? err::PathNotFound : err::FileNotFound);
        switch (id) {
        case Name:
            argCount(args, use, 0, 0);
            if (isPut(use)) {
                const QString to = QDir(parentName(p).isEmpty() ? QStringLiteral(".") : parentName(p))
                                       .filePath(qstr(text(args.back())));
                if (QFileInfo::exists(to))
                    raise(err::FileExists);
                if (!QFile::rename(p, to))
                    raiseFor(to);
                p = to;
                return {};
            }
            return Variant::str(vstr(fileName(p)));
        case Path:
            argCount(args, use, 0, 0);
            getOnly(use);
            return Variant::str(vstr(p));
        case Size: {
            argCount(args, use, 0, 0);
            getOnly(use);
            const double s = folder ? double(treeSize(p)) : double(fi.size());
            return s <= INT32_MAX ? Variant::lng(int32_t(s)) : Variant::dbl(s);
        }
        case DateLastModified:
        case DateCreated:
            argCount(args, use, 0, 0);
            getOnly(use);
            return Variant::date(
                dateOf(id == DateLastModified || !fi.birthTime().isValid() ? fi.lastModified()
                                                                           : fi.birthTime()));
        case ParentFolder:
            argCount(args, use, 0, 0);
            getOnly(use);
            if (parentName(QFileInfo(p).absoluteFilePath()) == QString())
                return Variant::object(nullptr);
            return folderObject(parentName(fi.absoluteFilePath()));
        case IsRootFolder:
            argCount(args, use, 0, 0);
            getOnly(use);
            return Variant::boolean(QDir(p).isRoot());
        case Delete:
            argCount(args, use, 0, 1);
            getOnly(use);
            if (!removeEntry(p))
                raise(err::PermissionDenied);
            return {};
        case Copy:
        case Move: {
            const size_t n = argCount(args, use, 1, id == Copy ? 2 : 1);
            getOnly(use);
            const bool overwrite = !given(args, n, 1) || flag(args[1]);
            const QString to = targetFor(p, path(args[0]));
            if (folder) {
                if (nameTaken(to))
                    raise(err::FileExists);
                if (id == Copy)
                    copyFolder(p, to);
                else if (!renameNew(p, to))
                    errno == EEXIST ? raise(err::FileExists) : raiseFor(to);
            } else {
                copyOne(p, to, overwrite, id == Move);
            }
            if (id == Move)
                p = to;
            return {};
        }
        case OpenAsTextStream: {
            const size_t n = argCount(args, use, 0, 2);
            getOnly(use);
            return TextStream::open(p, given(args, n, 0) ? number(args[0]) : 1, false, true,
                                    given(args, n, 1) ? number(args[1]) : 0);
        }
        case Files:
        case SubFolders: {
            // folder.Files("name"): the argument goes to the collection's Item.
            const size_t n = argCount(args, use, 0, 1);
            getOnly(use);
            QDir dir(p);
            QStringList paths;
            const QStringList names =
                dir.entryList((id == Files ? QDir::Files : QDir::Dirs) | QDir::NoDotAndDotDot |
                                  QDir::Hidden | QDir::System,
                              QDir::Name);
            for (const QString &name : names)
                paths << dir.filePath(name);
            Listing *listing = new Listing(paths, id == SubFolders);
            const Variant collection = Variant::object(listing);
            if (n == 1)
                return listing->invoke(Listing::Item, use, args);
            return collection;
        }
        default:
            raise(err::NoSuchMember);
        }
    }

    static qint64 treeSize(const QString &dir)
    {
        qint64 total = 0;
        QDir d(dir);
        for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                   QDir::Hidden | QDir::System | QDir::NoSymLinks))
            total += fi.isDir() ? treeSize(fi.filePath()) : fi.size();
        return total;
    }

    // A copy of a folder into a new name: never into itself (it would copy
    // its own copy for ever), refused before anything is made.
    static void copyFolder(const QString &from, const QString &to)
    {
        const QString source = QFileInfo(from).canonicalFilePath();
        const QString parent = parentName(QFileInfo(to).absoluteFilePath());
        const QString into = QFileInfo(parent).canonicalFilePath();
        if (!into.isEmpty() && (into == source || into.startsWith(source + u'/')))
            raise(err::PermissionDenied);
        if (!copyTree(from, to))
            raiseFor(to);
    }

    // Links inside are copied as links (to what they lead to by the same
    // text); FIFOs, sockets and devices are refused.
    static bool copyTree(const QString &from, const QString &to)
    {
        if (!QDir().mkdir(to))
            return false;
        QDir d(from);
        for (const QFileInfo &fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                   QDir::Hidden | QDir::System)) {
            const QString target = QDir(to).filePath(fi.fileName());
            if (fi.isSymLink()) {
                char link[PATH_MAX];
                const ssize_t n = ::readlink(fsName(fi.filePath()).c_str(), link, sizeof link);
                if (n <= 0 || size_t(n) >= sizeof link ||
                    ::symlink(std::string(link, size_t(n)).c_str(), fsName(target).c_str()) != 0)
                    return false;
                continue;
            }
            refuseSpecial(fi.filePath());
            if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
                return false;
        }
        return true;
    }

private:
    static inline const char fileKey = 0, folderKey = 0;
    QString p;
    bool folder;
};

Variant fileObject(const QString &p) { return Variant::object(new Entry(p, false)); }
Variant folderObject(const QString &p) { return Variant::object(new Entry(p, true)); }

// ---- FileSystemObject ----

class FileSystem : public Dispatch {
public:
    enum Id {
        BuildPath,
        GetBaseName,
        GetExtensionName,
        GetFileName,
        GetParentFolderName,
        GetAbsolutePathName,
        FileExists,
        FolderExists,
        GetFile,
        GetFolder,
        DeleteFile,
        DeleteFolder,
        CopyFile,
        MoveFile,
        CreateFolder,
        OpenTextFile,
        CreateTextFile,
        IdCount
    };
    static const MemberTable &table()
    {
        static constexpr MemberName<Id> names[] = {{u"BuildPath", BuildPath},
                                                   {u"GetBaseName", GetBaseName},
                                                   {u"GetExtensionName", GetExtensionName},
                                                   {u"GetFileName", GetFileName},
                                                   {u"GetParentFolderName", GetParentFolderName},
                                                   {u"GetAbsolutePathName", GetAbsolutePathName},
                                                   {u"FileExists", FileExists},
                                                   {u"FolderExists", FolderExists},
                                                   {u"GetFile", GetFile},
                                                   {u"GetFolder", GetFolder},
                                                   {u"DeleteFile", DeleteFile},
                                                   {u"DeleteFolder", DeleteFolder},
                                                   {u"CopyFile", CopyFile},
                                                   {u"MoveFile", MoveFile},
                                                   {u"CreateFolder", CreateFolder},
                                                   {u"OpenTextFile", OpenTextFile},
                                                   {u"CreateTextFile", CreateTextFile}};
        static_assert(namesEveryId(names, IdCount), "every member has one name");
        static const MemberTable t(names);
        return t;
    }
    const void *typeKey() const override { return &table(); }
    int memberId(const String &l) const override { return table().find(l); }
    String typeName() const override { return u"FileSystemObject"; }

    Variant invoke(int id, Use use, std::vector<Variant> &args) override
    {
        getOnly(use);
        switch (id) {
        case BuildPath: {
            argCount(args, use, 2, 2);
            QString a = qstr(text(args[0]));
            const QString b = qstr(text(args[1]));
            if (!a.isEmpty() && !isSeparator(a.back()) && !(b.size() && isSeparator(b.front())))
                a += u'/';
            return Variant::str(vstr(a + b));
        }
        case GetBaseName:
        case GetExtensionName:
        case GetFileName: {
            argCount(args, use, 1, 1);
            const QString name = fileName(qstr(text(args[0])));
            const qsizetype dot = extensionDot(name);
            if (id == GetFileName)
                return Variant::str(vstr(name));
            if (id == GetBaseName)
                return Variant::str(vstr(dot < 0 ? name : name.left(dot)));
            return Variant::str(vstr(dot < 0 ? QString() : name.mid(dot + 1)));
        }
        case GetParentFolderName:
            argCount(args, use, 1, 1);
            return Variant::str(vstr(parentName(qstr(text(args[0])))));
        case GetAbsolutePathName:
            argCount(args, use, 1, 1);
            return Variant::str(vstr(QFileInfo(path(args[0])).absoluteFilePath()));
        case FileExists:
        case FolderExists: {
            argCount(args, use, 1, 1);
            const QFileInfo fi(path(args[0]));
            return Variant::boolean(fi.exists() && fi.isDir() == (id == FolderExists));
        }
        case GetFile: {
            argCount(args, use, 1, 1);
            const QString p = path(args[0]);
            const QFileInfo fi(p);
            if (!fi.exists() || fi.isDir())
                raise(err::FileNotFound);
            return fileObject(p);
        }
        case GetFolder: {
            argCount(args, use, 1, 1);
            const QString p = withoutTrailing(path(args[0]));
            if (!QFileInfo(p).isDir())
                raise(err::PathNotFound);
            return folderObject(p);
        }
        case DeleteFile:
        case DeleteFolder: {
            const size_t n = argCount(args, use, 1, 2);
            const bool force = given(args, n, 1) && flag(args[1]);
            // "dir/link/." names the link: removed as a link, as "dir/link".
            const QStringList found =
                expand(withoutTrailing(QDir::cleanPath(path(args[0]))), id == DeleteFolder);
            if (found.isEmpty())
                raise(id == DeleteFolder ? err::PathNotFound : err::FileNotFound);
            for (const QString &p : found) {
                if (id == DeleteFile) {
                    QFile f(p);
                    if (!force && !(f.permissions() & QFileDevice::WriteUser))
                        raise(err::PermissionDenied);
                }
                if (!removeEntry(p))
                    raise(err::PermissionDenied);
            }
            return {};
        }
        case CopyFile:
        case MoveFile: {
            const size_t n = argCount(args, use, 2, id == CopyFile ? 3 : 2);
            const bool overwrite = !given(args, n, 2) || flag(args[2]);
            const QString spec = path(args[0]);
            const QString dest = path(args[1]);
            const QStringList found = expand(spec, false);
            if (found.isEmpty())
                raise(hasWildcard(spec) || QFileInfo(parentName(spec)).isDir() ||
                              parentName(spec).isEmpty()
                          ? err::FileNotFound
                          : err::PathNotFound);
            if (hasWildcard(fileName(spec)) && !QFileInfo(dest).isDir())
                raise(err::PathNotFound);
            // Every copy onto its own source is refused before the first is made.
            if (id == CopyFile)
                for (const QString &p : found)
                    refuseSelfCopy(p, targetFor(p, dest));
            for (const QString &p : found)
                copyOne(p, targetFor(p, dest), overwrite, id == MoveFile);
            return {};
        }
        case CreateFolder: {
            argCount(args, use, 1, 1);
            const QString p = withoutTrailing(path(args[0]));
            if (QFileInfo::exists(p))
                raise(err::FileExists);
            if (!QDir().mkdir(p))
                raiseFor(p);
            return folderObject(p);
        }
        case OpenTextFile: {
            const size_t n = argCount(args, use, 1, 4);
            const int iomode = given(args, n, 1) ? number(args[1]) : 1;
            const bool create = given(args, n, 2) && flag(args[2]);
            const int format = given(args, n, 3) ? number(args[3]) : 0;
            return TextStream::open(path(args[0]), iomode, create, true, format);
        }
        case CreateTextFile: {
            const size_t n = argCount(args, use, 1, 3);
            const bool overwrite = !given(args, n, 1) || flag(args[1]);
            const bool unicode = given(args, n, 2) && flag(args[2]);
            return TextStream::open(path(args[0]), 2, true, overwrite, unicode ? -1 : 0);
        }
        default:
            raise(err::NoSuchMember);
        }
    }
};

} // namespace

const char16_t *objectErrorText(int number)
{
    switch (number) {
    case err::BadFileNameOrNumber:
        return u"Bad file name or number";
    case err::FileNotFound:
        return u"File not found";
    case err::BadFileMode:
        return u"Bad file mode";
    case err::FileExists:
        return u"File already exists";
    case err::PastEndOfFile:
        return u"Input past end of file";
    case err::PermissionDenied:
        return u"Permission denied";
    case err::PathFileAccess:
        return u"Path/File access error";
    case err::PathNotFound:
        return u"Path not found";
    case err::KeyExists:
        return u"This key is already associated with an element of this collection";
    case err::ClassNotDefined:
        return u"Class not defined";
    case err::RegExpSyntax:
        return u"Syntax error in regular expression";
    case err::ElementNotFound:
        return u"Element not found";
    default:
        return nullptr;
    }
}

Variant createObject(const String &progId, ValueHolder *&holders)
{
    const String id = lower(progId);
    if (id == u"scripting.dictionary")
        return Variant::object(new Dictionary(holders));
    if (id == u"scripting.filesystemobject")
        return Variant::object(new FileSystem);
    raise(err::CannotCreate, progId);
}

} // namespace vb
