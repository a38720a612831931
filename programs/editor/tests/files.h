#pragma once
// Small file helpers of the editor's tests: a record of the procedure files
// and whole files written and read as bytes.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include "testsupport/instance.h"

namespace editortest {

// One 128-byte record: the text padded with blanks to 126 characters, CR LF.
inline QByteArray record(const QByteArray &text)
{
    return text + QByteArray(126 - text.size(), ' ') + "\r\n";
}

// A file of the test installation's configuration folder.
inline QString configFile(const char *name)
{
    return QString::fromStdString(quma::test::instance().home + "/CONFIG/") + name;
}

inline bool putBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace editortest
