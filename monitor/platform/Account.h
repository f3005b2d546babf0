#pragma once

#include <string>

// The account the program runs as.
namespace platform {

// The home folder the system's account records name for this user (the
// password database on Linux, the profile folder on Windows); empty when
// they name none.
std::string AccountHomeFolder();

}  // namespace platform
