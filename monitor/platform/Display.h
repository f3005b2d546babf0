#pragma once

#include <QString>

// Whether the windowed monitor can reach a display. Without one Qt's platform
// plugin ends the program with an abort, so the program asks first.
namespace platform {

// True when the windowing system Qt will use can be reached: a platform
// named in QT_QPA_PLATFORM that needs no display (offscreen, minimal, vnc,
// ...), a Wayland socket that accepts a connection, or an X server that does.
// Otherwise false, with what is missing in why.
bool DisplayReachable(QString* why = nullptr);

}  // namespace platform
