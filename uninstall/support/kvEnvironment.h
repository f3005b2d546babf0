// Environment variables that last beyond the uninstaller's own process. The NT family keeps
// them in the registry, per machine or per user; Windows 95, 98 and Me set them with SET lines
// in "c:\autoexec.bat", for the whole machine.
#pragma once

#include <string>

// The key of the machine's and of the current user's variables on the NT family.
extern const char* const kMachineEnvironmentKey;
extern const char* const kUserEnvironmentKey;

// On the NT family the value stored under the machine's or the user's key, on Windows 95, 98
// and Me the variable of the running process (machine does not matter there). Empty when unset,
// when name is empty, or when the value cannot be held exactly (ReadEnvVar).
std::string GetEnvVar(const std::string& name, bool machine);
// The same, false (value empty) when the stored value has characters the ANSI code page cannot
// hold exactly: read through the ANSI functions it would hold "?" or look-alikes, and written
// back it would spoil every folder of a list that holds one.
bool ReadEnvVar(const std::string& name, bool machine, std::string& value);

// Sets the variable; an empty value removes it. False for an empty name. On the NT family a new
// value is plain text, and a variable stored expandable (Path, ...) stays expandable.
//
// On Windows 95, 98 and Me "c:\autoexec.bat" is rewritten through a temporary file in "c:\":
// the SET line of the variable is replaced or dropped, every other line stays as it was, and a
// new variable gets a SET line at the end. Without a "c:\autoexec.bat" the result is false and
// nothing is created. A name or value holding a line break or an end-of-file
// mark (Ctrl-Z), or a name holding "=", would not fit one SET line: false, the file untouched.
// A file error while the file is read or its copy written throws EInOutError (kvIniFile.h), and
// "autoexec.bat" is then left untouched.
bool SetEnvVar(const std::string& name, const std::string& value, bool machine);

// The Windows 95, 98 and Me half of SetEnvVar on the given "autoexec.bat": its SET line of name
// ("SET", blanks or tabs, the name, "=") replaced or dropped, or one appended. The new file is
// written whole, beside the old one, before it takes the old one's place and attributes; the old
// file is never gone while the new one is not there. False (the file as it was) for a missing
// file (none is made), an empty name, a name or value that does not fit one SET line, or a file
// that cannot be replaced; EInOutError for a file that cannot be read or whose copy cannot be
// written.
bool RewriteAutoexec(const std::string& autoexec, const std::string& name,
                     const std::string& value);
