#pragma once

#include <string>

namespace platform {

// The C library's message for an error number, in the user's language (the
// messages and character set of the locale the environment names). The
// locale is read at the first message, so a program that has nothing to
// say never loads it, and the program's own locale is left as it is.
std::string ErrorText(int error);

}  // namespace platform
