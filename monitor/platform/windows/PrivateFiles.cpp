#include "platform/PrivateFiles.h"

namespace platform {

// A file the monitor makes in the user's folders inherits their access,
// which is the user's; there are no mode bits to take away.
std::string KeepPrivate(const std::string&) { return {}; }

}  // namespace platform
