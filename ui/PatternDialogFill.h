#pragma once

// The pattern dialog's boxes typed on the operator's behalf, and read back.

#include "support/PatternPrefill.h"

class frmMorvane;
class Measure;

// Types the pattern into the boxes as an operator would (after the dialog's
// load emptied them) and sets the probe compensation and plane members.
void FillPatternDialog(frmMorvane& dialog, Measure& measure, const PatternPrefill& pattern);
// The pattern as the boxes hold it (the point distance as typed, before the
// agent raises it to its minimum); the data file is left empty.
PatternPrefill ReadPatternDialog(const frmMorvane& dialog, const Measure& measure);
