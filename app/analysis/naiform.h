#pragma once
// The NaI calculation form. At most one exists. A normal run and a quality
// check run to their end while the form is created and close it at the
// first tick of its timer.
#include <QtWidgets/QWidget>

#include <string>

#include "app/analysis/naicalc.h"
#include "app/analysis/naisettings.h"

class QTimer;

namespace analysis {

// A ".par" file of the nuclide folder (its name matched without regard to
// case); the plain path when there is none yet.
std::string parameterPath(const std::string &fileName);

class NaiForm : public QWidget {
public:
    // The form that exists, or nullptr.
    static NaiForm *instance();
    // Creates the form for parsed settings (the main window's NAJCALC).
    static NaiForm *create(const NaiSettings &settings);
    ~NaiForm() override;

    const NaiRun &run() const { return current; }

private:
    explicit NaiForm(const NaiSettings &settings);
    void timerTick();

    NaiRun current;
    bool formReady = false;
    QTimer *timer = nullptr;
};

} // namespace analysis
