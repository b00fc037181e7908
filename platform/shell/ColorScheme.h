#pragma once
// Whether the desktop asks applications for a dark theme: the settings portal's "color-scheme" (1 is
// "prefer dark"), else GNOME's gsettings "color-scheme" 'prefer-dark'. No answer means light.
// The desktop is asked once, without waiting for the answer, and again when the portal signals that the
// scheme changed; until an answer arrives the scheme counts as light.

#include <functional>

bool IsDarkThemeSelected();
// Tests replace the reader (asked once, and again on a change); nullptr restores the desktop's. Either
// forgets the answer known so far.
void SetDarkThemeSource(std::function<bool()> source);
// What the portal's change signal does: the scheme is read once more.
void ColorSchemeChanged();
