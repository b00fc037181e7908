#pragma once
// Whether the desktop asks applications for a dark theme: the settings portal's "color-scheme" (1 is
// "prefer dark"), else GNOME's gsettings "color-scheme" 'prefer-dark'. No answer means light.

#include <functional>

bool IsDarkThemeSelected();
// Tests replace the answer; nullptr restores the desktop's.
void SetDarkThemeSource(std::function<bool()> source);
