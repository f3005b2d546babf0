#pragma once

#include <QString>
#include <string>

// Names as the system passes them, bytes that need not be UTF-8, and as the
// windows' text: the core keeps a name's bytes as they are (std::string); a
// window that shows one, or takes one typed, converts here.

// A name's bytes as text, without losing a byte: the bytes that are not
// UTF-8 are kept as the code units U+DC80 to U+DCFF, which NativePath turns
// back into the very same bytes. Such a name can be shown (the stand-ins show
// as "?") and still be written under its own name.
QString ArgumentText(const char* argument);
// The bytes of a path for the system: UTF-8, with the kept bytes restored.
std::string NativePath(const QString& path);
