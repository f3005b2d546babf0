#pragma once

#include <string>

// Which start of the system this is: the same text for every program from
// one start of the system to the next, another one after it starts again.
namespace platform {

// The running boot's identity: the kernel's boot_id on Linux; on Windows the
// instant the system started (the current time less the time since then),
// to ten seconds. Read once and kept (in plain characters, which the end of
// the program never destroys). Empty when the system tells none.
std::string BootIdentity();

}  // namespace platform
