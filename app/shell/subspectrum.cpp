#include "app/shell/subspectrum.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "app/shell/formplace.h"
#include "include/Qumaint32.h"

namespace shell {

SubSpectrumDialog::SubSpectrumDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("SelectSubSpectrumForm");
    setWindowTitle(lang2Text(6, "Select subspectrum"));
    window = GetActualWindow();
    spec = GetWindowSpectrumNumber(window);
    edit = new QSpinBox;
    edit->setObjectName("SubSpecEdit");
    edit->setRange(0, std::max(GetNumberOfSubSpectra(0, spec) - 1, 0));
    edit->setValue(static_cast<int>(GetSubSpectrumNumber(0, spec)));
    auto *up = new QToolButton;
    up->setObjectName("OffsetUp");
    up->setArrowType(Qt::UpArrow);
    up->setAutoRepeat(true);
    auto *down = new QToolButton;
    down->setObjectName("OffsetDown");
    down->setArrowType(Qt::DownArrow);
    down->setAutoRepeat(true);
    auto *group = new QGroupBox(" " + langText(29, "Spectrum") + " " + QString::number(spec) + " ");
    group->setObjectName("ValueName");
    auto *gl = new QHBoxLayout(group);
    gl->addWidget(edit, 1);
    gl->addWidget(down);
    gl->addWidget(up);
    auto *set = new QPushButton(langText(46, "&Set"));
    set->setObjectName("ValueSelect");
    auto *ok = new QPushButton(langText(20, "&Ok"));
    ok->setObjectName("ValueOk");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(set);
    buttons->addWidget(ok);
    auto *top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    connect(set, &QPushButton::clicked, this, [this] { valueSelect(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(up, &QToolButton::clicked, this, [this] { offsetUp(); });
    connect(down, &QToolButton::clicked, this, [this] { offsetDown(); });
    widenForTitle(this);
    // Wholly on the screen, also from a place kept on a larger screen; over
    // the main window until the operator has moved it.
    restoreWholePlaceOver(this, "SelSubSpec", parent);
}

void SubSpectrumDialog::valueSelect()
{
    const unsigned char noPearson[50] = {0};
    for (int roi = 0; roi <= 128; ++roi) {
        SetRoiGaussParameter(window, roi, 0, 0, 0, 0, 0, 0, 0);
        SetRoiPearsonParameter(window, roi, 0, noPearson, 0, 0, 0);
    }
    const int sub = edit->value();
    SetSubSpectrumNumber(0, spec, sub);
    SetWindowShowActualSubspectrum(window, 0);
    char event[96];
    std::snprintf(event, sizeof event, "SETSUBSPECTRUM %d for Spectrum %d", sub, spec);
    logEvent("WINQUMA", event);
}

void SubSpectrumDialog::offsetUp()
{
    if (edit->value() < edit->maximum()) {
        edit->setValue(edit->value() + 1);
        valueSelect();
    }
}

void SubSpectrumDialog::offsetDown()
{
    if (edit->value() > 0) {
        edit->setValue(edit->value() - 1);
        valueSelect();
    }
}

void SubSpectrumDialog::hideEvent(QHideEvent *event)
{
    storePlace(this, "SelSubSpec");
    QDialog::hideEvent(event);
}

} // namespace shell
