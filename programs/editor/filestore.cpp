#include "programs/editor/filestore.h"

#include "programs/editor/recordfile.h"

#include "base/readtarget.h"
#include "base/savetarget.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace editor {

namespace {

// The Windows read-only attribute has no twin here: a file counts as read
// only when its owner's write bit is clear (even for root, whom the system
// lets write anyway) or when this process may not write it.
bool writable(const QString &path, QString *error = nullptr)
{
    const QFileInfo info(path);
    if (!(info.permissions() & QFileDevice::WriteOwner)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(EACCES));
        return false;
    }
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, QString &error)
{
    // Only a regular file, opened without waiting (base/readtarget.h).
    QFile file(path);
    if (std::string why; !base::openReadTarget(file, why)) {
        error = QFile::decodeName(why.c_str());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool refusedForReading(const QString &path, QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    std::string why;
    if (::lstat(name.constData(), &st) != 0 || base::isReadTarget(name.toStdString(), why))
        return false;
    error = QFile::decodeName(why.c_str());
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    // Only a regular file is replaced (through its links); what stands for
    // something else (a FIFO, a folder) or may not be written is refused.
    std::string why;
    const std::optional<base::SaveTarget> target =
        base::saveTarget(QFile::encodeName(path).toStdString(), why);
    if (!target) {
        error = QFile::decodeName(why.c_str());
        return false;
    }
    const QString written = QFile::decodeName(target->path.c_str());
    if (target->exists && !writable(written, &error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    QSaveFile file(written);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

std::optional<QStringList> readRecordFile(const QString &path, QString &error)
{
    const std::optional<QByteArray> bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    return recordLines(*bytes);
}

bool writeRecordFile(const QString &path, const QStringList &lines, QString &error)
{
    const QFileInfo info(path);
    const qint64 recordsBefore = info.exists() ? info.size() / kRecordBytes : 0;
    return writeFile(path, recordBytes(lines, recordsBefore), error);
}

bool isReadOnly(const QString &path)
{
    return QFileInfo::exists(path) && !writable(path);
}

std::optional<QDateTime> modificationTime(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

} // namespace editor
