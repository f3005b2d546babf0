// Whether the uninstaller may change what belongs to the whole machine.
#pragma once

// True on Windows 95, 98 and Me, which know no rights. On the NT family true when the process
// token holds the built-in Administrators group (S-1-5-32-544) as a usable group; false when the
// security functions of "advapi32.dll" are missing or the token cannot be read.
bool IsAdministrator();
