#pragma once
// Texts of Qt's own dialogs that Qt's French and Italian translations leave
// out: the printer dialog's page range ("Pages"), its two-sided printing
// and their hints and conflict questions, the printer properties and the
// CUPS log-in came in later Qt versions than these translations, and would
// stay English in a dialog that is French or Italian everywhere else. The
// German translation has them all.
#include <QtCore/QTranslator>

namespace ui {

class QtTextSupplement : public QTranslator {
public:
    // Language "fr" or "it"; any other gives an empty supplement.
    QtTextSupplement(const QString &language, QObject *parent);

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override;

private:
    int column = -1; // the language's column of the table
};

} // namespace ui
