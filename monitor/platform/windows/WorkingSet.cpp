#include "platform/WorkingSet.h"

#include <windows.h>

namespace platform {

// Windows takes back every page of the working set that it can map again
// from its file or the page file; the bytes of file pages are not known.
std::size_t TrimWorkingSet() {
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1),
                               static_cast<SIZE_T>(-1));
    return 0;
}

}  // namespace platform
