/*
 * Gives a test its own directory under the system's temporary path and reads and writes whole
 * files as raw bytes. Names pass through UTF-8 conversions both ways, so they don't depend on the
 * system's narrow encoding.
 */
#include "support/portable/Scratch.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fixtures {
namespace {

std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int ProcessId() {
#ifdef _WIN32
    return static_cast<int>(::GetCurrentProcessId());
#else
    return static_cast<int>(::getpid());
#endif
}

}  // namespace

// The process id separates parallel test programs, the serial separates folders within one, and
// the clock digits make a clash with a leftover folder unlikely when an id is reused.
ScratchFolder::ScratchFolder() {
    static std::atomic<int> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("bytewell-test-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++) + "-" +
         std::to_string(stamp % 1000000));
    std::filesystem::create_directories(folder);
    path_ = Utf8(folder);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failures without throwing, which would end the program from
    // a destructor.
    std::filesystem::remove_all(FromUtf8(path_), ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    return Utf8(FromUtf8(path_) / FromUtf8(name));
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(FromUtf8(path), std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a late write error still shows in the result.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace fixtures
