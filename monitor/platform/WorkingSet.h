#pragma once

#include <cstddef>

namespace platform {

// Gives back to the system the pages of memory the program does not need
// while it sits idle: free heap space, and the pages of its read-only file
// mappings (program code, constant data, fonts) that are still exactly what
// the file holds. The kernel maps such a page again from its file cache at
// the next touch, so nothing the program does changes; the idle tick brings
// back only the few pages it runs through. Pages the program changed
// (relocated data, the heap's contents) are never dropped. Returns the bytes
// of file pages dropped.
//
// Done when the monitor is hidden, as a desktop trims the working set of a
// program it minimises; cheap (a few milliseconds) and safe from any thread.
std::size_t TrimWorkingSet();

}  // namespace platform
