// Which Windows family the uninstaller runs on. Windows 95, 98 and Me keep the environment in
// "autoexec.bat", have no process tokens and schedule deletions in "wininit.ini"; the NT family
// does all of that through the registry and the security functions.
#pragma once

// True on Windows 95, 98 and Me (platform VER_PLATFORM_WIN32_WINDOWS), false on the NT family.
// The answer is read once and kept.
bool IsWin9x();
