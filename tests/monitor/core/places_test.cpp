// core-test: portable
// Where the system keeps the program, the user's home and the user's data.
#include "platform/Places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Files.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// The sizes are compared first because the subtraction is unsigned: with a text shorter than the
// end it would wrap round to a huge position, and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Places, TheProgramFileIsThisTestProgram) {
    const std::string program = platform::ProgramFile();
#ifdef _WIN32
    EXPECT_TRUE(EndsWith(program, "places_test.exe") || EndsWith(program, "places_test_9x.exe"))
        << program;
#else
    // The leading slash asks for the whole file name, so a program called my_places_test would not
    // pass.
    EXPECT_TRUE(EndsWith(program, "/places_test")) << program;
#endif
    EXPECT_EQ(platform::KindOf(program), platform::PathKind::File);
}

#ifdef _WIN32
TEST(Places, HomeAndDataAreTheUsersFolders) {
    std::string error;
    const std::string data = platform::UserDataFolder(&error);
    ASSERT_FALSE(data.empty()) << error;
    EXPECT_EQ(platform::KindOf(data), platform::PathKind::Folder) << data;
    // Callers can add their own separator. back() needs a text that is not empty, which the ASSERT
    // above ensures.
    EXPECT_NE(data.back(), '\\');
    const std::string home = platform::HomeFolder();
    EXPECT_EQ(platform::KindOf(home), platform::PathKind::Folder) << home;
}
#else
// The variables as a test sets them, restored afterwards.
class Environment : public ::testing::Test {
  protected:
    // A null value removes the variable. The old value is copied before the change, since setenv
    // may invalidate what getenv returned. Only the pointer of the name is kept, so it must
    // outlive the test, as a literal does.
    void Set(const char* name, const char* value) {
        const char* before = std::getenv(name);
        saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        // Undone from the last change to the first, because a test may set one variable several
        // times. After XDG_DATA_HOME went from its old value to /srv/data/ and on to
        // relative/data, the old value has to be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(Environment, DataFolderFollowsXdgDataHomeWhenItIsAbsolute) {
    Set("HOME", "/home/someone");
    Set("XDG_DATA_HOME", "/srv/data/");
    // The trailing slash is dropped.
    EXPECT_EQ(platform::UserDataFolder(), "/srv/data");
    Set("XDG_DATA_HOME", "relative/data");
    // A relative path is ignored as if the variable were not set, and the folder below HOME is
    // used.
    EXPECT_EQ(platform::UserDataFolder(), "/home/someone/.local/share");
    Set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::UserDataFolder(), "/home/someone/.local/share");
    EXPECT_EQ(platform::HomeFolder(), "/home/someone");
}

TEST_F(Environment, WithoutHomeTheAccountsHomeIsUsed) {
    Set("XDG_DATA_HOME", nullptr);
    Set("HOME", nullptr);
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Copied, since later account lookups may overwrite the record that getpwuid returned.
    const std::string home = account->pw_dir;
    EXPECT_EQ(platform::HomeFolder(), home == "/" ? "/" : home);
    // An empty HOME counts as no HOME.
    Set("HOME", "");
    EXPECT_EQ(platform::HomeFolder(), home == "/" ? "/" : home);
    // Never "//.local/share" at the root of the file system.
    EXPECT_EQ(platform::UserDataFolder().rfind("//", 0), std::string::npos);
}
#endif

}  // namespace
