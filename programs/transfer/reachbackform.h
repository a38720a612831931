#pragma once
// The reach-back settings dialog (TReachbackConfigurationForm): server URI,
// operator name and voice phone. OK takes the three edits; Cancel keeps the
// settings as they were.
#include "programs/transfer/settings.h"

#include <QtWidgets/QDialog>

class QLineEdit;
class QPushButton;

namespace transfer {

// The dialog's texts (from the language module, '&' marks kept).
struct ReachbackFormTexts {
    QString caption, server, operatorName, voicePhone, cancel, ok;
};

class ReachbackConfigurationForm : public QDialog {
public:
    ReachbackConfigurationForm(const settings::Reachback &values, const ReachbackFormTexts &texts,
                               QWidget *parent = nullptr);
    // The three edits over the values given (CP1252).
    settings::Reachback values() const;

protected:
    void done(int result) override;

private:
    settings::Reachback start;
    QLineEdit *serverUrlEdit = nullptr;
    QLineEdit *operatorNameEdit = nullptr;
    QLineEdit *voicePhoneEdit = nullptr;
};

} // namespace transfer
