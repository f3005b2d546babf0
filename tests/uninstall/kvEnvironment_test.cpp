// The NT family keeps lasting environment variables in the registry.
#include "support/kvEnvironment.h"

#include <gtest/gtest.h>

#include "UtilsTestSupport.h"
#include "support/kvVersion.h"

namespace {

struct Scope {
    bool machine;
    HKEY root;
    const char* subKey;
};

const Scope kScopes[] = {
    {true, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
    {false, HKEY_CURRENT_USER, "Environment"},
};

// The stored value read straight from the registry: its type and text, or type 0 when missing.
std::pair<DWORD, std::string> Stored(const Scope& scope, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(scope.root, scope.subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char data[512] = "";
    DWORD size = sizeof(data);
    DWORD type = 0;
    const LONG rc =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    return {type, std::string(data)};
}

}  // namespace

TEST(EnvironmentNt, RunsAsTheNtFamily) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_FALSE(IsWin9x());
}

TEST(EnvironmentNt, SetReadAndRemoveInBothScopes) {
    const std::string autoexecBefore = utils_test::ReadFile("c:\\autoexec.bat");
    for (const Scope& scope : kScopes) {
        SCOPED_TRACE(scope.machine ? "machine" : "user");
        const char* name = "BW_UC_TEST_HOME";
        EXPECT_TRUE(SetEnvVar(name, "c:\\Program Files\\Bytewell", scope.machine));
        EXPECT_EQ(Stored(scope, name), std::make_pair(static_cast<DWORD>(REG_SZ),
                                                      std::string("c:\\Program Files\\Bytewell")));
        // Names are case-insensitive, like the registry's.
        EXPECT_EQ(GetEnvVar("bw_uc_test_home", scope.machine), "c:\\Program Files\\Bytewell");
        EXPECT_EQ(GetEnvVar(name, !scope.machine), "");

        EXPECT_TRUE(SetEnvVar(name, "second", scope.machine));
        EXPECT_EQ(GetEnvVar(name, scope.machine), "second");

        EXPECT_TRUE(SetEnvVar(name, "", scope.machine));
        EXPECT_EQ(Stored(scope, name).first, 0u);
        EXPECT_EQ(GetEnvVar(name, scope.machine), "");
        // Nothing left to remove.
        EXPECT_FALSE(SetEnvVar(name, "", scope.machine));
    }
    // The process's own environment and autoexec.bat are not the NT family's business.
    EXPECT_EQ(GetEnvironmentVariableA("BW_UC_TEST_HOME", nullptr, 0), 0u);
    EXPECT_EQ(utils_test::ReadFile("c:\\autoexec.bat"), autoexecBefore);
}

TEST(EnvironmentNt, ReadsValuesOthersStored) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Environment", &key), ERROR_SUCCESS);
    const char expandable[] = "%SystemRoot%\\bw";
    RegSetValueExA(key, "BW_UC_EXPAND", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                   sizeof(expandable));
    RegCloseKey(key);
    EXPECT_EQ(GetEnvVar("BW_UC_EXPAND", false), expandable);
    EXPECT_TRUE(SetEnvVar("BW_UC_EXPAND", "", false));
    EXPECT_EQ(GetEnvVar("BW_UC_EXPAND", false), "");
}

TEST(EnvironmentNt, EmptyNameIsRefused) {
    EXPECT_EQ(GetEnvVar("", true), "");
    EXPECT_EQ(GetEnvVar("", false), "");
    EXPECT_FALSE(SetEnvVar("", "value", false));
    EXPECT_FALSE(SetEnvVar("", "", true));
}
