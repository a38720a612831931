#include "app/analysis/naiform.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>

#include "app/analysis/naisources.h"

namespace analysis {

namespace {

NaiForm *g_form = nullptr;

} // namespace

std::string parameterPath(const std::string &fileName)
{
    const QDir dir(QString::fromStdString(nucdb::dataDir()));
    const QString wanted = QString::fromStdString(fileName);
    for (const QString &entry : dir.entryList(QDir::Files))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry).toStdString();
    return dir.filePath(wanted).toStdString();
}

NaiForm *NaiForm::instance() { return g_form; }

NaiForm *NaiForm::create(const NaiSettings &settings)
{
    if (g_form)
        return nullptr;
    return new NaiForm(settings);
}

NaiForm::NaiForm(const NaiSettings &settings)
{
    g_form = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("NAJCForm");
    current = prepareRun(settings);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &NaiForm::timerTick);
    if (settings.runMode == NaiMode::Normal) {
        if (!openTable(current)) {
            showNajcError(137, settings.tableName);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        calcPeaks(current);
    } else if (settings.runMode == NaiMode::QualityCheck) {
        // Without its table or its source list the check writes no result,
        // and the caller finds no "NAJQRES.TXT".
        if (!openTable(current)) {
            showNajcError(137, settings.tableName);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        std::vector<NaiSource> sources;
        if (!readParameterFile(parameterPath(settings.parameterFile), sources)) {
            showNajcError(137, settings.parameterFile);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        qualityCheck(current, sources);
    }
    timer->start();
}

NaiForm::~NaiForm()
{
    if (g_form == this)
        g_form = nullptr;
}

void NaiForm::timerTick()
{
    if (formReady)
        show();
    else
        close();
}

} // namespace analysis
