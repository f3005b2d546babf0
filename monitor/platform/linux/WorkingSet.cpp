#include "platform/WorkingSet.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Range {
    std::uintptr_t Start = 0;
    std::uintptr_t End = 0;
};

// The private file mappings that cannot be written: only those can hold a
// page that is a plain copy of its file. A writable mapping's pages may be
// changed at any moment and are left alone whatever they hold.
std::vector<Range> ReadOnlyFileMappings() {
    std::vector<Range> ranges;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ranges;
    std::string text;
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);

    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned long start = 0;
        unsigned long stop = 0;
        char perms[5] = {};
        unsigned long offset = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %lx %x:%x %lu", &start, &stop, perms, &offset,
                        &major, &minor, &inode) != 7)
            continue;
        // Readable, not writable, private, and backed by a file.
        if (perms[0] != 'r' || perms[1] != '-' || perms[3] != 'p' || inode == 0) continue;
        ranges.push_back({start, stop});
    }
    return ranges;
}

// Bits of a page's entry in /proc/self/pagemap.
constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kFilePage = std::uint64_t{1} << 61;

// Drops the pages of one range that are present and still the file's own
// page (a page the process changed became an anonymous copy and is kept).
std::size_t DropFilePages(int pagemap, const Range& range, std::size_t pageSize) {
    constexpr std::size_t kBatch = 512;
    std::array<std::uint64_t, kBatch> entries;
    std::size_t dropped = 0;
    std::uintptr_t runStart = 0;
    std::size_t runPages = 0;
    const auto flush = [&] {
        if (runPages == 0) return;
        if (::madvise(reinterpret_cast<void*>(runStart), runPages * pageSize, MADV_DONTNEED) == 0)
            dropped += runPages * pageSize;
        runPages = 0;
    };
    for (std::uintptr_t page = range.Start; page < range.End;) {
        const std::size_t count =
            std::min<std::size_t>(kBatch, (range.End - page) / pageSize);
        const off_t offset = static_cast<off_t>(page / pageSize * sizeof(std::uint64_t));
        const ssize_t got = ::pread(pagemap, entries.data(), count * sizeof(std::uint64_t), offset);
        if (got <= 0) break;
        const std::size_t read = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < read; ++i, page += pageSize) {
            const std::uint64_t entry = entries[i];
            if ((entry & kPresent) && (entry & kFilePage)) {
                if (runPages == 0) runStart = page;
                ++runPages;
            } else {
                flush();
            }
        }
        if (read < count) break;
    }
    flush();
    return dropped;
}

}  // namespace

std::size_t TrimWorkingSet() {
    ::malloc_trim(0);
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) return 0;
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t dropped = 0;
    for (const Range& range : ReadOnlyFileMappings()) dropped += DropFilePages(pagemap, range, pageSize);
    ::close(pagemap);
    return dropped;
}

}  // namespace platform
