#include "programs/transfer/session.h"

#include "programs/transfer/files.h"

#include "base/paths.h"
#include "base/savetarget.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace transfer {

namespace fs = std::filesystem;

TransferSession::TransferSession(Handheld &h, CancelFlags &f, std::function<void()> p)
    : handheld(h), flags(f), pump(std::move(p))
{
}

TransferSession::~TransferSession() = default;

Dialogue TransferSession::dialogue(std::function<void()> lineRead)
{
    Dialogue d(handheld, flags, pump);
    d.lineRead = std::move(lineRead);
    return d;
}

// --- Folders -----------------------------------------------------------------------

bool TransferSession::makeTemporaryFolder(QString &error)
{
    if (temporary && temporary->isValid())
        return true;
    temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/TrovenikTransfer-XXXXXX");
    if (temporary->isValid())
        return true;
    error = temporary->path() + " (" + temporary->errorString() + ")";
    return false;
}

QString TransferSession::temporaryFolder() const
{
    return temporary && temporary->isValid() ? temporary->path() : QString();
}

bool TransferSession::plainName(const QString &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\\');
}

bool TransferSession::isText(const QString &name) { return name.toUpper().endsWith(".TXT"); }

QStringList TransferSession::listing(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString name = f.fileName();
        const QString lower = name.toLower();
        QString shown;
        if (lower.startsWith("trovenik") && lower.endsWith(".txt"))
            shown = name;
        else if (lower.endsWith(".spc") && name.size() > 4)
            shown = f.completeBaseName();
        if (!shown.isEmpty() && plainName(name))
            names << shown;
    }
    return names;
}

QString TransferSession::itemFile(const QString &folder, QString name)
{
    if (QFileInfo(name).suffix().isEmpty())
        name += ".spc";
    const std::string wanted = base::joinPath(folder.toStdString(), name.toStdString());
    return QString::fromStdString(base::findCaseInsensitive(wanted).value_or(wanted));
}

// --- The instrument ----------------------------------------------------------------

std::string TransferSession::readSerial()
{
    const std::string read = handheld.serialNumber();
    serialText = read == "???" || read.empty() ? "0" : read;
    return read;
}

int64_t TransferSession::storedSpectra() const { return handheld.storedSpectra(); }

void TransferSession::clearTemporary()
{
    const QString folder = temporaryFolder();
    if (folder.isEmpty())
        return;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files)) {
        const QString suffix = f.suffix().toLower();
        if (suffix != "spc" && suffix != "n42")
            QFile::remove(f.absoluteFilePath());
    }
}

QStringList TransferSession::unmovedSpectra() const
{
    QStringList names = listing(temporaryFolder());
    names.removeIf([](const QString &name) { return isText(name); });
    return names;
}

bool TransferSession::loadSpectra()
{
    return handheld.loadAllSpectra(temporaryFolder().toStdString()) != 1;
}

LogsResult TransferSession::transferLogs(const LogHooks &hooks, std::function<void()> lineRead)
{
    Dialogue d = dialogue(std::move(lineRead));
    return transfer::transferLogs(d, temporaryFolder().toStdString(), serialText, hooks);
}

bool TransferSession::erase()
{
    Dialogue d = dialogue();
    // What an earlier answer left waiting does not count as this one's.
    d.discardWaiting();
    d.send("!es");
    return d.readToEnd();
}

// --- Files -------------------------------------------------------------------------

bool TransferSession::move(const QString &name, QString &error)
{
    if (!plainName(name)) {
        error = name;
        return false;
    }
    const QString from = itemFile(temporaryFolder(), name);
    const QString real = QFileInfo(from).fileName();
    const std::string into = destinationFolder.toStdString();
    std::error_code ec;
    fs::create_directories(into, ec);
    // The file and, for a spectrum, its N42 twin, each with the file it
    // replaces: only a regular file its user may write (a link is followed
    // to its file). Both are looked at before either moves, so that a
    // refusal leaves both where they were.
    struct Move {
        std::string from, to;
    };
    std::vector<Move> moves{{from.toStdString(), base::joinPath(into, real.toStdString())}};
    if (QFileInfo(real).suffix().compare("spc", Qt::CaseInsensitive) == 0) {
        const std::string twin =
            base::joinPath(temporaryFolder().toStdString(),
                           QFileInfo(real).completeBaseName().toStdString() + ".N42");
        if (const auto found = base::findCaseInsensitive(twin))
            moves.push_back({*found, base::joinPath(into, fs::path(*found).filename().string())});
    }
    for (Move &m : moves) {
        std::string why;
        const std::optional<base::SaveTarget> target = base::saveTarget(m.to, why);
        if (!target) {
            error = QString::fromStdString(why);
            return false;
        }
        m.to = target->path;
    }
    for (const Move &m : moves)
        if (!moveReplacing(m.from, m.to, ec)) {
            error = QString::fromStdString(m.to) + ": " + QString::fromStdString(ec.message());
            return false;
        }
    return true;
}

bool TransferSession::hasN42(const QString &name) const
{
    if (!QFileInfo(name).suffix().isEmpty())
        return false;
    return base::findCaseInsensitive(
               base::joinPath(destinationFolder.toStdString(), (name + ".N42").toStdString()))
        .has_value();
}

QStringList TransferSession::n42Files(const QStringList &names) const
{
    QStringList files;
    for (const QString &name : names) {
        if (!QFileInfo(name).suffix().isEmpty())
            continue;
        const std::string n42 =
            base::joinPath(destinationFolder.toStdString(), (name + ".N42").toStdString());
        if (const auto found = base::findCaseInsensitive(n42))
            files << QString::fromStdString(*found);
    }
    return files;
}

// --- Posting -----------------------------------------------------------------------

void TransferSession::startPosting(const QStringList &files, const QString &server,
                                   const PostOptions &options)
{
    if (poster)
        return;
    poster = std::make_unique<Poster>(files, server, options);
    poster->start();
}

void TransferSession::endPosting() { poster.reset(); }

} // namespace transfer
