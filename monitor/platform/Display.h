#pragma once

#include <string>

// Whether the windowed monitor can reach a display. Without one the windowing
// toolkit ends the program with an abort, so the program asks first.
namespace platform {

// True when the windows can be shown. On Linux: a platform named in
// QT_QPA_PLATFORM that needs no display (offscreen, minimal, vnc, ...), a
// Wayland socket that accepts a connection, or an X server that does. On
// Windows: the process runs on the interactive window station with a
// desktop that has a screen. Otherwise false, with what is missing in why.
bool DisplayReachable(std::string* why = nullptr);

}  // namespace platform
