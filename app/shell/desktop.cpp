#include "app/shell/desktop.h"

#include "base/savetarget.h"
#include "platform/process.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>

namespace shell {

namespace {

// Each file is written as a whole, and only over a regular file the user
// may write (a FIFO or a folder in its place is left as it is); problem
// receives why not.
bool writeFile(const QString &path, const QByteArray &content, std::string &problem)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::string why;
    if (base::replaceSaveTarget(QFile::encodeName(path).toStdString(),
                                {content.constData(), static_cast<size_t>(content.size())}, why))
        return true;
    problem = why;
    return false;
}

// A path as a desktop entry's Exec argument: quoted, with the characters
// that quoting does not cover escaped; the file's own escape rule doubles
// that backslash.
QByteArray execQuoted(const std::string &path)
{
    QByteArray out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        out += c;
    }
    return out + "\"";
}

QByteArray desktopEntry(const char *name, const std::string &exec, const char *mime)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name +
           "\nExec=" + execQuoted(exec) + " %f\nMimeType=" + mime +
           ";\nTerminal=false\nCategories=Science;\n";
}

// Adds "type=entry" below [Default Applications] of mimeapps.list unless the
// type has a default there already.
bool addDefault(const QString &file, const QString &type, const QString &entry,
                std::string &problem)
{
    // Read only where it may be written: a FIFO would hold the start.
    if (std::string why; !base::saveTarget(QFile::encodeName(file).toStdString(), why)) {
        problem = why;
        return false;
    }
    QFile in(file);
    QStringList lines;
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split('\n');
    in.close();
    int section = -1;
    bool inDefaults = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString l = lines[i].trimmed();
        if (l.startsWith('[')) {
            inDefaults = l == "[Default Applications]";
            if (inDefaults)
                section = i;
            continue;
        }
        if (inDefaults && l.section('=', 0, 0).trimmed() == type)
            return true;
    }
    if (section < 0) {
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        lines << "[Default Applications]";
        section = static_cast<int>(lines.size()) - 1;
    }
    lines.insert(section + 1, type + "=" + entry + ";");
    QString text = lines.join('\n');
    if (!text.endsWith('\n'))
        text += '\n';
    return writeFile(file, text.toUtf8(), problem);
}

} // namespace

DesktopFolders userDesktopFolders()
{
    DesktopFolders f;
    f.dataHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    f.configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return f;
}

bool installDesktopIntegration(const DesktopFolders &folders, const std::string &executable,
                               const std::string &editor, std::string *problem)
{
    std::string ignored;
    std::string &why = problem ? *problem : ignored;
    const QString data = QString::fromStdString(folders.dataHome);
    const QString config = QString::fromStdString(folders.configHome);
    if (data.isEmpty() || config.isEmpty())
        return false;
    bool ok = true;
    const QString apps = data + "/applications/";
    if (!QFile::exists(apps + "winquma32.desktop"))
        ok &= writeFile(apps + "winquma32.desktop",
                        desktopEntry("winQUMA32", executable, kSpectrumMimeType), why);
    if (!QFile::exists(apps + "winquma32-edit.desktop"))
        ok &= writeFile(apps + "winquma32-edit.desktop",
                        desktopEntry("winQUMAEdit", editor, kBatchMimeType), why);
    const QString mimeFile = data + "/mime/packages/winquma32.xml";
    if (!QFile::exists(mimeFile)) {
        const QByteArray xml =
            QByteArray(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "  <mime-type type=\"") +
            kSpectrumMimeType +
            "\">\n"
            "    <comment>winQUMA32 spectrum</comment>\n    <glob pattern=\"*.spc\"/>\n  "
            "</mime-type>\n"
            "  <mime-type type=\"" +
            kBatchMimeType +
            "\">\n"
            "    <comment>winQUMA32 batch</comment>\n    <glob pattern=\"*.kdb\"/>\n  "
            "</mime-type>\n"
            "</mime-info>\n";
        ok &= writeFile(mimeFile, xml, why);
        const QString update = QStandardPaths::findExecutable("update-mime-database");
        if (!update.isEmpty()) {
            const int pid =
                platform::startProcess(update.toStdString(), {(data + "/mime").toStdString()});
            if (pid > 0)
                platform::waitProcess(pid, 10000);
        }
    }
    ok &= addDefault(config + "/mimeapps.list", kSpectrumMimeType, "winquma32.desktop", why);
    ok &= addDefault(config + "/mimeapps.list", kBatchMimeType, "winquma32-edit.desktop", why);
    return ok;
}

} // namespace shell
