#pragma once
// Dialogs laid out in fixed pixels for one font hold their texts at the font in use: a control whose
// text needs more room than its bounds give grows (labels, check boxes, radio buttons, buttons, group
// boxes and their titles, combo boxes, edits, the tabs of a page control), the controls right of it or
// below it move along so that none overlaps another, controls of the right half stay at the right edge,
// and each container grows to hold its controls with the margins it had. Controls that fit keep their
// places.

#include <QSize>

class QWidget;
class TForm;

// Fits the children of a container that places them itself (no Qt layout) and returns the size the
// container needs: at least its present size.
QSize FitChildrenToTexts(QWidget* container);

// Fits the form's controls and grows its client area to hold them (a fixed-size window stays fixed, at
// the new size). True when the client area grew.
bool FitFormToTexts(TForm& form);
