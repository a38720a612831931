#pragma once
// Helpers of the main window's Program menu.
#include <QtCore/QStringList>

#include <optional>

class QWidget;

namespace shell {

// A list dialog: one of labels, preselected; nullopt on Cancel.
std::optional<int> chooseFromList(QWidget *owner, const QString &title, const QStringList &labels,
                                  int preselected);

} // namespace shell
