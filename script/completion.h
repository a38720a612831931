#pragma once
// The script editor's completion lists of the object model: for an object
// (found by its class name), one line per method and property with the
// editor's "\column{}" markup, and the bare names to insert.
#include <QtCore/QString>

namespace script {

struct CompletionLists {
    QString items;  // "procedure \column{}Clear \column{}\r\n" ...
    QString insert; // "Clear\r\n" ...
};

// The lists of the object whose class is "T" + name (without regard to
// case), searched from the root through the object properties in
// alphabetical order, depth first. False when no object has that class.
bool completionLists(const QString &name, CompletionLists &out);

} // namespace script
