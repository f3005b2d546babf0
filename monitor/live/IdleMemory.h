#pragma once

// While none of the monitor's windows is shown, the program gives back the
// memory its ticks do not need (platform::TrimWorkingSet), a few seconds
// after the last window went away and once after start-up. Called once, when
// the forms are ready.
void TrimMemoryWhenHidden();

// Whether the user can see one of the monitor's windows, a menu or a message
// (the tray icon is always there and does not count).
bool AnyWindowShown();
