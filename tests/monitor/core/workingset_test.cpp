// core-test: portable
// Giving back the idle monitor's memory: on Linux the untouched pages of
// read-only file mappings go and come back from the file; on Windows the
// system trims the working set. Either way the program's memory reads the same.
#include "platform/WorkingSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/portable/Scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32

constexpr std::size_t kPages = 64;

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// Which of the mapping's pages the process has mapped now.
std::vector<bool> Present(const char* mapping, std::size_t pages) {
    std::vector<std::uint64_t> entries(pages);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    EXPECT_GE(fd, 0);
    const auto first = reinterpret_cast<std::uintptr_t>(mapping) / PageSize();
    EXPECT_EQ(::pread(fd, entries.data(), pages * 8, static_cast<off_t>(first * 8)),
              static_cast<ssize_t>(pages * 8));
    ::close(fd);
    std::vector<bool> present(pages);
    for (std::size_t i = 0; i < pages; ++i) present[i] = (entries[i] >> 63) & 1;
    return present;
}

// A file whose page i is filled with the byte 'A' + i % 26.
class MappedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = dir_.File("pages.bin");
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd_, 0);
        std::vector<char> page(PageSize());
        for (std::size_t i = 0; i < kPages; ++i) {
            std::memset(page.data(), FileByte(i), page.size());
            ASSERT_EQ(::write(fd_, page.data(), page.size()), static_cast<ssize_t>(page.size()));
        }
    }
    void TearDown() override {
        if (mapping_) ::munmap(mapping_, kPages * PageSize());
        if (fd_ >= 0) ::close(fd_);
    }

    static char FileByte(std::size_t page) { return static_cast<char>('A' + page % 26); }

    char* Map(int protection) {
        void* at = ::mmap(nullptr, kPages * PageSize(), protection, MAP_PRIVATE, fd_, 0);
        EXPECT_NE(at, MAP_FAILED);
        mapping_ = static_cast<char*>(at);
        return mapping_;
    }

    // Reads one byte of every page, which maps them all.
    void TouchAll(const char* mapping) {
        volatile char sum = 0;
        for (std::size_t i = 0; i < kPages; ++i) sum = sum + mapping[i * PageSize()];
    }

    fixtures::ScratchFolder dir_;
    int fd_ = -1;
    char* mapping_ = nullptr;
};

TEST_F(MappedFile, ReadOnlyPagesAreGivenBackAndReadAgainUnchanged) {
    char* mapping = Map(PROT_READ);
    TouchAll(mapping);
    const std::vector<bool> before = Present(mapping, kPages);
    ASSERT_EQ(std::count(before.begin(), before.end(), true), static_cast<long>(kPages));

    EXPECT_GE(platform::TrimWorkingSet(), kPages * PageSize());

    const std::vector<bool> after = Present(mapping, kPages);
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 0);
    for (std::size_t i = 0; i < kPages; ++i) {
        EXPECT_EQ(mapping[i * PageSize()], FileByte(i)) << "page " << i;
        EXPECT_EQ(mapping[(i + 1) * PageSize() - 1], FileByte(i)) << "page " << i;
    }
}

// The pages the program changed and then made read-only (as the loader does
// with relocated data) are the program's own and must survive; the untouched
// file pages around them go.
TEST_F(MappedFile, ChangedPagesOfAReadOnlyMappingKeepTheirContents) {
    char* mapping = Map(PROT_READ | PROT_WRITE);
    for (std::size_t i = 0; i < kPages; i += 2) std::memset(mapping + i * PageSize(), 'z', PageSize());
    TouchAll(mapping);
    ASSERT_EQ(::mprotect(mapping, kPages * PageSize(), PROT_READ), 0);

    platform::TrimWorkingSet();

    const std::vector<bool> present = Present(mapping, kPages);
    for (std::size_t i = 0; i < kPages; ++i) {
        const bool changed = i % 2 == 0;
        EXPECT_EQ(present[i], changed) << "page " << i;
        EXPECT_EQ(mapping[i * PageSize() + 7], changed ? 'z' : FileByte(i)) << "page " << i;
    }
}

TEST_F(MappedFile, WritableMappingsAreLeftAlone) {
    char* mapping = Map(PROT_READ | PROT_WRITE);
    TouchAll(mapping);

    platform::TrimWorkingSet();

    const std::vector<bool> present = Present(mapping, kPages);
    EXPECT_EQ(std::count(present.begin(), present.end(), true), static_cast<long>(kPages));
}

#else

// The system may page any of it out; a view of a file still reads the file.
TEST(WorkingSet, AMappedFileReadsTheSameAfterATrim) {
    fixtures::ScratchFolder dir;
    std::string content;
    for (int i = 0; i < 64 * 4096; ++i) content += static_cast<char>('A' + (i / 4096) % 26);
    ASSERT_TRUE(fixtures::WriteAll(dir.File("pages.bin"), content));
    const HANDLE file = ::CreateFileA(dir.File("pages.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const char* view = static_cast<const char*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, content.size()), content);

    platform::TrimWorkingSet();

    EXPECT_EQ(std::string(view, content.size()), content);
    ::UnmapViewOfFile(view);
    ::CloseHandle(mapping);
    ::CloseHandle(file);
}

#endif

TEST(WorkingSet, TheHeapAndTheCodeStillWorkAfterATrim) {
    std::vector<std::string> kept;
    for (int i = 0; i < 1000; ++i) kept.push_back(std::string(200, static_cast<char>('a' + i % 26)));
    platform::TrimWorkingSet();
    platform::TrimWorkingSet();
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(kept[i], std::string(200, static_cast<char>('a' + i % 26)));
}

}  // namespace
