#pragma once
// The report of one nuclide: an A4 page (10 mm margins) with the nuclide's
// name on a silver title band, its lines (energy, emission probability,
// efficiency) under right-aligned column titles, and its half-life at the
// end. Printed on the default printer or written as PDF.
#include "nucdb/nuclidetable.h"

#include <QtCore/QString>

#include <vector>

class QPagedPaintDevice;

namespace isotabel {

struct ReportData {
    QString nuclide;
    QString energyTitle;      // "Peak [keV]"
    QString probabilityTitle; // "Decay probability [%]"
    QString efficiencyTitle;  // "Efficiency [%]"
    QString halfLifeTitle;    // "Halflifetime [s]:"
    double halfLifeShown = 0; // HLTTemp of the nuclide in the shown unit
    std::vector<nucdb::NuclideLine> lines;
};

// Draws the report onto a device set up for A4 portrait; more pages when the
// lines do not fit on one.
void paintReport(QPagedPaintDevice &device, const ReportData &data);

// Writes the report as a PDF file; false when the file cannot be written,
// with the reason in why when one is known (the name stands for no regular
// file, or one that may not be written).
bool writeReportPdf(const QString &file, const ReportData &data, QString *why = nullptr);

// Prints on the default printer; false (error says why) when there is none
// or printing fails.
bool printReport(const ReportData &data, QString &error);

} // namespace isotabel
