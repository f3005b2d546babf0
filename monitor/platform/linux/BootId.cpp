/*
 * Reads the kernel's boot id on the first call and answers later ones from a static buffer, which
 * stays empty when the file cannot be opened.
 */
#include "platform/BootId.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace platform {

std::string BootIdentity() {
    static char id[64] = {};
    static bool read = false;
    if (!read) {
        // Set before the attempt, so a failed read is not repeated.
        read = true;
        if (std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "rb")) {
            // At most 63 bytes are read, so the copy into the zeroed id keeps its closing null.
            char text[sizeof id] = {};
            const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            // This view hides the static flag of the same name.
            std::string_view read(text, size);
            const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
            while (!read.empty() && blank(read.front())) read.remove_prefix(1);
            while (!read.empty() && blank(read.back())) read.remove_suffix(1);
            std::copy(read.begin(), read.end(), id);
        }
    }
    return id;
}

}  // namespace platform
