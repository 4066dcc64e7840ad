/*
 * Writes a PatternPrefill into the pattern dialog's boxes and the Measure, and reads the boxes
 * back into a PatternPrefill. Both directions go by AgentLocale: values are formatted with its
 * decimal separator and parsed with its current locale.
 */
#include "ui/PatternDialogFill.h"

#include "agent/Measure.h"
#include "platform/Locale.h"
#include "support/NumberFormat.h"
#include "ui/frmMorvane.h"

#include <QCheckBox>
#include <QLineEdit>

void FillPatternDialog(frmMorvane& dialog, Measure& measure, const PatternPrefill& p) {
    dialog.SetStartingPoint(p.start[0], p.start[1], p.start[2]);
    dialog.SetDirectionPoint(p.direction[0], p.direction[1], p.direction[2]);
    dialog.SetEndingPoint(p.end[0], p.end[1], p.end[2]);
    const QString separator = AgentLocale::DecimalSeparator();
    // The distance is formatted with FormatHashDot0 and the number of scans with FormatGeneral,
    // both using the locale's separator.
    dialog.txtDistanceBetweenPts->setText(FormatHashDot0(p.distance, separator));
    dialog.txtScanSlices->setText(FormatGeneral(p.scans, separator));
    dialog.chkProbeComp->setChecked(p.compensate);
    // Compensation is set on both the check box and the measure so that the two agree.
    measure.setProbeComp(p.compensate);
    // An empty plane leaves the measure's current plane unchanged.
    if (!p.plane.isEmpty())
        measure.setActivePlane(p.plane);
    if (!p.dataFile.isEmpty()) {
        dialog.chkSaveData->setChecked(true);
        const QString proposed = p.dataFile;
        // The proposed path is captured by value, so it outlives p; the save dialog opens only
        // when chooseDataFile is called.
        dialog.chooseDataFile = [proposed](QWidget* parent) {
            return frmMorvane::ShowSaveDialog(parent, proposed);
        };
    }
}

PatternPrefill ReadPatternDialog(const frmMorvane& d, const Measure& measure) {
    const QLocale locale = AgentLocale::Current();
    auto value = [&locale](const QLineEdit* box) { return locale.toDouble(box->text().trimmed()); };
    PatternPrefill p;
    p.start = {value(d.txtStartPointX), value(d.txtStartPointY), value(d.txtStartPointZ)};
    p.direction = {value(d.txtDirectionPointX), value(d.txtDirectionPointY),
                   value(d.txtDirectionPointZ)};
    p.end = {value(d.txtEndingPointX), value(d.txtEndingPointY), value(d.txtEndingPointZ)};
    p.distance = value(d.txtDistanceBetweenPts);
    p.scans = value(d.txtScanSlices);
    // Compensation is read from the measure's pattern, not from the check box, and is true only
    // for the code "CO".
    p.compensate = measure.Pattern().sProbeCompensation == QLatin1String("CO");
    p.plane = measure.ActivePlane();
    return p;
}
