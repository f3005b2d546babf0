// wine-test: both-families
#include "support/kvRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "support/kvStrings.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Parent of the keys the tests create for themselves. It has no root word, because the Raw helpers
// take the root as a handle.
const char kBase[] = "Software\\Tarnwick Tests\\kvRegistry";

// Copies by length, so zeros inside the text are kept and none is added: a case that expects a
// terminator has to write it out.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The registry as the system sees it, read without going through the functions under test.
bool RawRead(HKEY root, const std::string& subKey, const std::string& name, DWORD& type,
             Bytes& data) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // The first query passes no buffer and yields just the type and the size; the second fetches
    // the data. An empty value is asked for with a null buffer, and the final resize follows the
    // size the second call reported.
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.resize(size);
        rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, size ? data.data() : nullptr,
                              &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// True means the key could be opened for reading; any failure to open it counts as absent.
bool RawKeyExists(HKEY root, const std::string& subKey) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Windows 95, 98 and Me store a text up to its first zero whatever size is given, so the data
// carries a zero beyond its counted bytes: an unterminated text then stays within bounds there.
void RawWrite(HKEY root, const std::string& subKey, const std::string& name, DWORD type,
              Bytes data) {
    // The size is taken before the extra zero is appended, so that the zero lies in memory behind
    // the data but is not part of what is stored.
    const DWORD size = static_cast<DWORD>(data.size());
    data.push_back(0);
    HKEY key;
    // ASSERT macros work only in functions returning void, and a failure leaves just this helper:
    // the test that called it is marked failed but goes on.
    ASSERT_EQ(
        RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.data(), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The key comes into being together with missing parents. It also gets an empty default value, so
// it is a key without subkeys rather than one without values.
void RawCreateKey(HKEY root, const std::string& subKey) { RawWrite(root, subKey, "", REG_SZ, {0}); }

// Deletes from the leaves upwards, because RegDeleteKeyA on Windows NT refuses a key that still
// has subkeys. A key that does not exist is passed over, so the helper can run before and after a
// test alike.
void RawDeleteTree(HKEY root, const std::string& subKey) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char name[256];
    DWORD length = sizeof name;
    // The index stays 0: once the first subkey is deleted, the next one moves into its place.
    // Counting up while deleting would skip every second subkey.
    while (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
        RawDeleteTree(key, name);
        // The call replaces the buffer size with the length of the name found, so it must be
        // restored before the next, possibly longer, name.
        length = sizeof name;
    }
    RegCloseKey(key);
    RegDeleteKeyA(root, subKey.c_str());
}

// Each test works below a key of its own that it starts and leaves empty.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name of the running test becomes the last part of the key, so tests do not see each
        // other's values. Clearing first removes what an aborted run may have left, and both roots
        // are cleared because some paths lead to HKEY_LOCAL_MACHINE.
        sub_ = std::string(kBase) + '\\' +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RawDeleteTree(HKEY_CURRENT_USER, sub_);
        RawDeleteTree(HKEY_LOCAL_MACHINE, sub_);
    }
    void TearDown() override {
        RawDeleteTree(HKEY_CURRENT_USER, sub_);
        RawDeleteTree(HKEY_LOCAL_MACHINE, sub_);
    }
    // The test's key as a path text for the functions under test.
    std::string Path(const std::string& below = std::string()) const {
        return "HKCU\\" + sub_ + (below.empty() ? "" : "\\" + below);
    }
    // The same key without the root word, for the Raw helpers. Path("a") and Sub("a") name one key
    // under HKEY_CURRENT_USER, so a test can write through one side and check through the other.
    std::string Sub(const std::string& below = std::string()) const {
        return sub_ + (below.empty() ? "" : "\\" + below);
    }

    std::string sub_;
};

TEST(RegPath, SplitsRootAndSubkey) {
    struct Case {
        const char* path;
        HKEY root;
        const char* subKey;
    } const cases[] = {
        {"HKCR\\.txt", HKEY_CLASSES_ROOT, ".txt"},
        {"HKCU\\Software\\A", HKEY_CURRENT_USER, "Software\\A"},
        {"HKLM\\Software\\A", HKEY_LOCAL_MACHINE, "Software\\A"},
        {"HKU\\.DEFAULT", HKEY_USERS, ".DEFAULT"},
        {"hklm\\Software\\A", HKEY_LOCAL_MACHINE, "Software\\A"},
        {"HkU\\.DEFAULT\\", HKEY_USERS, ".DEFAULT"},
        {"HKLM\\Software\\A\\\\", HKEY_LOCAL_MACHINE, "Software\\A\\"},
        {"HKLM", HKEY_LOCAL_MACHINE, ""},
        {"HKLM\\", HKEY_LOCAL_MACHINE, ""},
        {"Software\\A", HKEY_CURRENT_USER, "Software\\A"},
        {"HKXX\\Software\\A", HKEY_CURRENT_USER, "HKXX\\Software\\A"},
        {"HKLMX\\A", HKEY_CURRENT_USER, "HKLMX\\A"},
        {"Software\\A\\", HKEY_CURRENT_USER, "Software\\A"},
        {"", HKEY_CURRENT_USER, ""},
    };
    // The root word counts in any letter case, but just as a whole first part: "HKLMX\A" is an
    // ordinary key below the current user. One trailing backslash is removed, not all of them, so
    // "Software\A\\" keeps one.
    for (const Case& c : cases) {
        HKEY root = nullptr;
        // Filled beforehand so that a path without a subkey proves the output is set to empty
        // rather than left alone.
        std::string subKey = "junk";
        SplitRegPath(c.path, root, subKey);
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(subKey, c.subKey) << c.path;
    }
}

// Japanese key names: "\x95\x5C" is one character whose second byte is that of a backslash.
// Code page 932 is passed explicitly; the test prefix runs on 1252.
TEST(RegPath, DoubleByteNamesKeepTheirLastByte) {
    struct Case {
        const char* path;
        unsigned codePage;
        const char* subKey;
        const char* parent;
        const char* name;
    } const cases[] = {
        {"HKLM\\Software\\\x95\x5C", 932, "Software\\\x95\x5C", "Software", "\x95\x5C"},
        {"HKLM\\Software\\\x95\x5C\\", 932, "Software\\\x95\x5C", "Software", "\x95\x5C"},
        {"HKCU\\\x95\x5C\\Sub", 932, "\x95\x5C\\Sub", "\x95\x5C", "Sub"},
        {"HKCU\\\x95\x5C", 932, "\x95\x5C", "", "\x95\x5C"},
        {"HKCU\\A\x83\x5C\x83\x5C", 932, "A\x83\x5C\x83\x5C", "", "A\x83\x5C\x83\x5C"},
        // In a single-byte code page the same bytes end in a backslash.
        {"HKLM\\Software\\\x95\x5C", 1252, "Software\\\x95", "Software", "\x95"},
        {"HKCU\\\x95\x5C\\Sub", 1252, "\x95\\\\Sub", "\x95\\", "Sub"},
    };
    for (const Case& c : cases) {
        HKEY root = nullptr;
        std::string subKey;
        // In code page 932 the final 0x5C is the second half of a character and stays. In 1252 it
        // is a trailing backslash and is removed, which leaves "Software\" and the byte 0x95.
        SplitRegPath(c.path, root, subKey, c.codePage);
        EXPECT_EQ(subKey, c.subKey) << c.path << " in " << c.codePage;
        std::string parent;
        std::string name;
        // Works on the subkey just produced and splits at the last real backslash. For the 1252
        // case ending in Sub there are two in a row: the second one separates, and the first stays
        // at the end of the parent.
        SplitRegKeyName(subKey, parent, name, c.codePage);
        EXPECT_EQ(parent, c.parent) << c.path << " in " << c.codePage;
        EXPECT_EQ(name, c.name) << c.path << " in " << c.codePage;
    }
}

TEST_F(Registry, PathsAddressTheirRoots) {
    struct Case {
        std::string path;
        HKEY root;
        std::string subKey;
    } const cases[] = {
        {"hkcu\\" + Sub("lower"), HKEY_CURRENT_USER, Sub("lower")},
        {"hKlM\\" + Sub("mixed") + "\\", HKEY_LOCAL_MACHINE, Sub("mixed")},
        {Sub("noroot"), HKEY_CURRENT_USER, Sub("noroot")},
        {"HKXX\\" + Sub("word"), HKEY_CURRENT_USER, "HKXX\\" + Sub("word")},
    };
    for (const Case& c : cases) {
        // The path itself is the stored text, so a value that landed under another case's key
        // would be recognised by its content.
        ASSERT_TRUE(RegWriteText(c.path, "v", c.path)) << c.path;
        DWORD type = 0;
        Bytes data;
        ASSERT_TRUE(RawRead(c.root, c.subKey, "v", type, data)) << c.path;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // The terminator is stored with the text, so the data is one byte longer than the path.
        EXPECT_EQ(data, ToBytes(c.path + '\0'));
        EXPECT_EQ(RegReadText(c.path, "v"), c.path);
    }
    // The case with the unknown root word creates a real key named HKXX directly below the current
    // user, outside the key that TearDown clears.
    RawDeleteTree(HKEY_CURRENT_USER, "HKXX");
}

TEST_F(Registry, RootAloneIsTheRootKey) {
    std::vector<std::string> names;
    ASSERT_TRUE(RegListSubkeys("HKLM", names));
    bool software = false, system = false;
    for (const std::string& n : names) {
        // Compared without regard to case, as the spelling of these keys differs between systems.
        // The results are gathered over the whole list, so their position does not matter.
        software |= lstrcmpiA(n.c_str(), "Software") == 0;
        system |= lstrcmpiA(n.c_str(), "System") == 0;
    }
    EXPECT_TRUE(software && system);

    // A root is never deleted, neither read literally as a key below the current user.
    RawCreateKey(HKEY_CURRENT_USER, "HKLM");
    // A key literally named HKLM now exists below the current user. Were the word not recognised
    // as a root, the call would delete that key and return true.
    EXPECT_FALSE(RegDeleteKey("HKLM", false));
    EXPECT_FALSE(RegDeleteKey("HKLM\\", false));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, "HKLM"));
    RawDeleteTree(HKEY_CURRENT_USER, "HKLM");
    EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, "Software"));
}

TEST_F(Registry, TypedWritesStoreAndReadBack) {
    // The number and text given to RegWriteTyped, then the type and exact bytes expected in the
    // registry, then the text read back. The last may differ from the input: "0a Bc fF" returns as
    // "0ABCFF", "$1F" as "31", and a list always with CR LF between its lines.
    struct Case {
        uint32_t type;
        std::string text;
        DWORD storedType;
        Bytes stored;
        std::string readBack;
    } const cases[] = {
        {1, "plain text", REG_SZ, ToBytes(std::string("plain text") + '\0'), "plain text"},
        // An expandable text stays expandable: as plain text "%SystemRoot%" would never expand.
        {2, "%SystemRoot%\\x", REG_EXPAND_SZ, ToBytes(std::string("%SystemRoot%\\x") + '\0'),
         "%SystemRoot%\\x"},
        {1, "", REG_SZ, {0}, ""},
        {3, "0a Bc fF", REG_BINARY, {0x0A, 0xBC, 0xFF}, "0ABCFF"},
        {3, "12 3", REG_BINARY, {0x12}, "12"},
        {3, "zz01", REG_BINARY, {0x00, 0x01}, "0001"},
        {3, "", REG_BINARY, {}, ""},
        {4, "4294967295", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {4, "2147483648", REG_DWORD, {0x00, 0x00, 0x00, 0x80}, "2147483648"},
        {4, "$1F", REG_DWORD, {0x1F, 0, 0, 0}, "31"},
        {4, "258", REG_DWORD, {0x02, 0x01, 0, 0}, "258"},
        {4, "not a number", REG_DWORD, {0, 0, 0, 0}, "0"},
        {7, "one\r\ntwo", REG_MULTI_SZ, ToBytes(std::string("one\0two\0\0", 9)), "one\r\ntwo"},
        {7, "one\ntwo\r\n", REG_MULTI_SZ, ToBytes(std::string("one\0two\0\0", 9)), "one\r\ntwo"},
        {7, "single", REG_MULTI_SZ, ToBytes(std::string("single\0\0", 8)), "single"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has its own value name, so a write that failed cannot be hidden by data from
        // the case before it.
        const std::string name = "v" + std::to_string(index++);
        SCOPED_TRACE(name + " type " + std::to_string(c.type) + " \"" + c.text + "\"");
        // Binary text is taken in pairs of hex digits: the lone 3 in "12 3" is dropped and "zz"
        // becomes a zero byte. Numbers are stored lowest byte first, so 258, which is 1 * 256 + 2,
        // gives 02 01 00 00. In a list, a line break at the very end adds no empty entry.
        ASSERT_TRUE(RegWriteTyped(Path(), name, c.type, c.text));
        DWORD type = 0;
        Bytes data;
        ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, Sub(), name, type, data));
        EXPECT_EQ(type, c.storedType);
        EXPECT_EQ(data, c.stored);
        EXPECT_EQ(RegValueType(Path(), name), c.storedType);
        // The size counts terminators: "plain text" has 10 characters and occupies 11 bytes, and
        // "one", "two" as a list take 4 + 4 + 1 = 9.
        EXPECT_EQ(RegValueSize(Path(), name), c.stored.size());
        // The default passed here must not appear for the empty text and the empty binary value: a
        // value that exists but is empty reads as empty.
        EXPECT_EQ(RegReadText(Path(), name, "default"), c.readBack);
    }
}

TEST_F(Registry, UnknownTypeWritesNothing) {
    // These numbers are outside the set 1, 2, 3, 4 and 7 that the typed cases use, and are refused
    // rather than stored under some other type.
    for (uint32_t type : {0u, 5u, 6u, 8u, 11u}) EXPECT_FALSE(RegWriteTyped(Path(), "v", type, "1"));
    // Type 0 stands for a value that does not exist, so none of the refused calls left anything
    // behind.
    EXPECT_EQ(RegValueType(Path(), "v"), 0u);
}

TEST_F(Registry, ReadTextOfRawData) {
    // Data as other programs may have stored it, written byte for byte by RawWrite, because the
    // functions under test would not produce most of these forms themselves.
    struct Case {
        const char* name;
        DWORD type;
        Bytes stored;
        std::string defaultText;
        std::string expected;
    } const cases[] = {
        // A second zero is not part of the text.
        {"unterminated", REG_SZ, ToBytes("abc"), "d", "abc"},
        {"expand", REG_EXPAND_SZ, ToBytes(std::string("%TEMP%\0", 7)), "d", "%TEMP%"},
        // Many programs store a text with the size of their whole buffer; the text ends at its
        // first zero, as Windows 95, 98 and Me store it anyway.
        {"padded", REG_SZ, ToBytes(std::string("C:\\setup.exe\0\0\0\0", 16)), "d", "C:\\setup.exe"},
        {"junk after zero", REG_EXPAND_SZ, ToBytes(std::string("%TEMP%\0old\0", 11)), "d",
         "%TEMP%"},
        {"list of one byte", REG_MULTI_SZ, {0}, "d", ""},
        {"list without end", REG_MULTI_SZ, ToBytes(std::string("a\0b\0", 4)), "d", "a\r\nb"},
        {"list with empty", REG_MULTI_SZ, ToBytes(std::string("a\0\0b\0\0", 6)), "d", "a\r\n\r\nb"},
        {"empty binary", REG_BINARY, {}, "d", ""},
        // A number that cannot be read as four bytes falls back to the default, converted.
        {"long number", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}, "$10", "16"},
        {"long number bad default", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}, "x", "0"},
        {"other type", 11, {1, 0, 0, 0, 0, 0, 0, 0}, "d", "d"},
        {"link", REG_LINK, {0x41, 0}, "d", "d"},
    };
    // A list keeps an empty entry in its middle, which gives two line breaks in a row, and needs
    // no second zero at its end. An eight-byte number is not cut to four bytes; the default is
    // converted as if it were the number, "$10" to "16" and "x" to "0".
    for (const Case& c : cases) {
        RawWrite(HKEY_CURRENT_USER, Sub(), c.name, c.type, c.stored);
        EXPECT_EQ(RegReadText(Path(), c.name, c.defaultText), c.expected) << c.name;
    }
    // For a missing value or key the default comes back unconverted, unlike in the case of a
    // number of the wrong size.
    EXPECT_EQ(RegReadText(Path(), "missing", "abc"), "abc");
    EXPECT_EQ(RegReadText(Path("no such key"), "v", "abc"), "abc");
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
    // An empty name means the key's default value, not a missing argument.
    ASSERT_TRUE(RegWriteText(Path(), "", "the default"));
    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, Sub(), "", type, data));
    EXPECT_EQ(data, ToBytes(std::string("the default") + '\0'));
    EXPECT_EQ(RegValueType(Path(), ""), static_cast<uint32_t>(REG_SZ));
    EXPECT_EQ(RegReadText(Path(), ""), "the default");
    EXPECT_TRUE(RegDeleteValue(Path(), ""));
    // The key itself still exists; type 0 tells that its default value is gone.
    EXPECT_EQ(RegValueType(Path(), ""), 0u);
}

TEST_F(Registry, NumbersAndFlags) {
    ASSERT_TRUE(RegWriteNumber(Path(), "one", 1));
    ASSERT_TRUE(RegWriteNumber(Path(), "two", 2));
    ASSERT_TRUE(RegWriteNumber(Path(), "max", 0xFFFFFFFFu));
    // The largest 32-bit number must come back unsigned and must not be confused with a failure,
    // which is reported by the default 7.
    EXPECT_EQ(RegReadNumber(Path(), "max", 7), 0xFFFFFFFFu);
    EXPECT_EQ(RegReadNumber(Path(), "missing", 7), 7u);
    EXPECT_EQ(RegReadNumber(Path("missing"), "one", 7), 7u);
    EXPECT_TRUE(RegReadFlag(Path(), "one"));
    // A flag is true for exactly 1. The stored 2 gives false even though the default is true,
    // because the default applies to a missing value and not to an unexpected one.
    EXPECT_FALSE(RegReadFlag(Path(), "two", true));
    EXPECT_TRUE(RegReadFlag(Path(), "missing", true));
    EXPECT_FALSE(RegReadFlag(Path(), "missing", false));
}

TEST_F(Registry, RawAndBinaryReads) {
    const Bytes stored = {1, 2, 3, 4, 5};
    RawWrite(HKEY_CURRENT_USER, Sub(), "bin", REG_BINARY, stored);

    // The old content must be replaced, not added to, so the 9 may not show up in the result.
    Bytes data = {9};
    ASSERT_TRUE(RegReadBinary(Path(), "bin", data));
    EXPECT_EQ(data, stored);
    EXPECT_FALSE(RegReadBinary(Path(), "missing", data));

    unsigned char buffer[8] = {};
    uint32_t read = 0;
    ASSERT_TRUE(RegReadRaw(Path(), "bin", buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), stored);
    // Five stored bytes do not fit into four: the call fails instead of delivering a shortened
    // value. The count of bytes read may be left out.
    EXPECT_FALSE(RegReadRaw(Path(), "bin", buffer, 4));
    // A missing value has size 0, the same as an empty one, so the size alone cannot tell them
    // apart; the type can.
    EXPECT_EQ(RegValueSize(Path(), "missing"), 0u);
    EXPECT_EQ(RegValueType(Path("missing"), "bin"), 0u);
}

TEST_F(Registry, WritesCreateMissingParents) {
    const std::string deep = Path("a\\b\\c");
    // Makes sure that none of the three levels exists yet, so the write below has to create a, b
    // and c in turn.
    ASSERT_FALSE(RawKeyExists(HKEY_CURRENT_USER, Sub("a")));
    ASSERT_TRUE(RegWriteTextList(deep, "list", {"x", "y", "z"}));
    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, Sub("a\\b\\c"), "list", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // Each entry takes two bytes with its zero and one more zero ends the list: 3 * 2 + 1 = 7.
    EXPECT_EQ(data, ToBytes(std::string("x\0y\0z\0\0", 7)));
    EXPECT_EQ(RegReadText(deep, "list"), "x\r\ny\r\nz");
}

TEST_F(Registry, DeleteValue) {
    ASSERT_TRUE(RegWriteText(Path(), "v", "x"));
    ASSERT_TRUE(RegWriteText(Path(), "w", "y"));
    EXPECT_TRUE(RegDeleteValue(Path(), "v"));
    EXPECT_EQ(RegValueType(Path(), "v"), 0u);
    EXPECT_EQ(RegReadText(Path(), "w"), "y");
    // Deleting the same value again reports false, so true means that something was really
    // removed.
    EXPECT_FALSE(RegDeleteValue(Path(), "v"));
    EXPECT_FALSE(RegDeleteValue(Path("missing"), "v"));
}

TEST_F(Registry, ListSubkeysInIndexOrder) {
    for (const char* name : {"beta", "Alpha", "gamma", "delta"})
        RawCreateKey(HKEY_CURRENT_USER, Sub(name));
    // A key two levels down must not show up in the list, which covers direct subkeys.
    RawCreateKey(HKEY_CURRENT_USER, Sub("beta\\nested"));

    // The expected names come from the system's own enumeration, because the order depends on the
    // system and not on the order of creation.
    std::vector<std::string> expected;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Sub().c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[256];
    DWORD length = sizeof name;
    for (DWORD i = 0;
         RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = sizeof name)
        expected.emplace_back(name);
    RegCloseKey(key);
    // Guards the comparison below: two empty lists would also be equal.
    ASSERT_EQ(expected.size(), 4u);

    std::vector<std::string> names = {"left over"};
    // The list starts with an entry that must vanish, and the path ends in a backslash that must
    // be ignored.
    ASSERT_TRUE(RegListSubkeys(Path() + "\\", names));
    EXPECT_EQ(names, expected);

    EXPECT_FALSE(RegListSubkeys(Path("missing"), names));
    // A failed call empties the list too, so names from an earlier call cannot be taken for this
    // key's.
    EXPECT_TRUE(names.empty());
}

TEST_F(Registry, DeleteKeyRecursively) {
    for (const char* below : {"app\\a\\a1\\a11", "app\\a\\a2", "app\\b", "keep"})
        RawCreateKey(HKEY_CURRENT_USER, Sub(below));
    // A key holding values as well as subkeys has to go just the same.
    ASSERT_TRUE(RegWriteNumber(Path("app\\a\\a2"), "n", 5));

    EXPECT_TRUE(RegDeleteKey(Path("app") + "\\", true));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, Sub("app")));
    // The neighbour below the same parent must survive the recursive deletion.
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, Sub("keep")));

    // Reports false because the first call already removed the tree; recursion does not turn a
    // missing key into a success.
    EXPECT_FALSE(RegDeleteKey(Path("app"), true));
    EXPECT_TRUE(RegDeleteKey(Path("keep"), false));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, Sub("keep")));
}

// A path whose last part is empty, or that starts with an empty part, names no key: the system
// would take the empty name as the parent key itself, or the empty first part as the root.
TEST_F(Registry, PathsNamingNoKeyDeleteNothing) {
    // This key sits directly below the current user, since the cases need a path whose first part
    // is empty. The process id keeps it from colliding with an existing key or another run.
    const std::string top = "kvRegistry top " + std::to_string(GetCurrentProcessId());
    const std::string cases[] = {
        Path("app") + "\\\\",  // two trailing backslashes: the one left names an empty key
        Path("app\\child") + "\\\\",
        "HKCU\\\\" + top,  // an empty part after the root
        "\\" + top,        // no root, an empty first part
        "\\" + top + "\\\\",
    };
    for (const std::string& path : cases) {
        for (bool recursive : {false, true}) {
            // Both trees are made again for each path and each mode, so a deletion in one round
            // cannot spoil the checks of the next.
            RawCreateKey(HKEY_CURRENT_USER, top + "\\child");
            RawCreateKey(HKEY_CURRENT_USER, Sub("app\\child"));
            // Only one trailing backslash is removed from a path. The first case therefore still
            // ends in "app\", whose last part is empty; taken as it is, that could delete app
            // itself with everything below it.
            EXPECT_FALSE(RegDeleteKey(path, recursive)) << path << " recursive " << recursive;
            EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, Sub("app\\child"))) << path;
            EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, top + "\\child")) << path;
        }
    }
    // TearDown clears only the key named after the test, so this one must be removed here.
    RawDeleteTree(HKEY_CURRENT_USER, top);
}

// Windows 95, 98 and Me delete a key with its whole subtree: there a key that still has
// subkeys is refused before the system is asked, so both families keep it.
TEST_F(Registry, DeleteKeyWithoutRecursionKeepsAKeyWithSubkeys) {
    RawCreateKey(HKEY_CURRENT_USER, Sub("app\\child\\grandchild"));
    EXPECT_FALSE(RegDeleteKey(Path("app"), false));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, Sub("app\\child\\grandchild")));
    // The middle key is refused for the same reason as the top one: it still has the grandchild
    // below it.
    EXPECT_FALSE(RegDeleteKey(Path("app\\child"), false));
    EXPECT_TRUE(RawKeyExists(HKEY_CURRENT_USER, Sub("app\\child\\grandchild")));

    // Taken from the bottom up, each key has lost its subkeys by its turn and can be deleted
    // without recursion.
    EXPECT_TRUE(RegDeleteKey(Path("app\\child\\grandchild"), false));
    EXPECT_TRUE(RegDeleteKey(Path("app\\child"), false));
    EXPECT_TRUE(RegDeleteKey(Path("app"), false));
    EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, Sub("app")));
}

// Programs store the shared-file counters in more than one form.
TEST_F(Registry, CountersReadAsNumbersInEveryStoredForm) {
    const std::string key = Path("counters");
    // The default 99 is not the value of any stored form, so where it is expected it shows that
    // the data was rejected.
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
        uint32_t expected;
    };
    const Case cases[] = {
        {"number", REG_DWORD, std::string("\x02\0\0\0", 4), 2},
        {"text", REG_SZ, std::string("2\0", 2), 2},
        {"text with blanks", REG_SZ, std::string(" 12 \0", 5), 12},
        {"expandable text", REG_EXPAND_SZ, std::string("3\0", 2), 3},
        {"binary, four bytes", REG_BINARY, std::string("\x05\x01\0\0", 4), 261},
        {"binary, one byte", REG_BINARY, std::string("\x07", 1), 7},
        {"binary, too long", REG_BINARY, std::string(8, '\x01'), 99},
        {"text that is no number", REG_SZ, std::string("two\0", 4), 99},
        {"empty text", REG_SZ, std::string("\0", 1), 99},
        {"negative text", REG_SZ, std::string("-1\0", 3), 99},
        {"text list", REG_MULTI_SZ, std::string("2\0\0", 3), 99},
    };
    // Binary data of up to four bytes counts as a number with the lowest byte first: 05 01 00 00
    // is 5 + 1 * 256 = 261, and the single byte 07 is 7. Eight bytes, a negative or empty text and
    // a list are no counters and give the default.
    for (const Case& c : cases) {
        // The bytes are stored as given, with the size taken from the string, so each case spells
        // out its own terminating zeros.
        ASSERT_TRUE(
            RegWriteRaw(key, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())))
            << c.name;
        EXPECT_EQ(RegReadCounter(key, c.name, 99), c.expected) << c.name;
    }
    EXPECT_EQ(RegReadCounter(key, "missing", 99), 99u);
}

}  // namespace

namespace {

// Goes through the wide registry functions, so characters outside the ANSI code page are stored
// exactly; the ANSI functions would already have replaced them on the way in.
void WriteWideText(const std::string& subKey, const wchar_t* name, DWORD type,
                   const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, AnsiToWide(subKey).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The registry counts bytes, not characters: the text and its closing zero take two bytes for
    // each wchar_t.
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

}  // namespace

// A file named by the installation's entry (its settings file, deleted with the success; its
// setup program, started for a repair) is read as the registry holds it: a name the code page
// cannot hold exactly names no file, rather than the "?" or look-alike of the ANSI read.
TEST(RegPath, FileNamesAreReadExactlyOrNotAtAll) {
    const std::string subKey = std::string(kBase) + "\\Paths";
    const std::string path = "HKCU\\" + subKey;
    // The expected bytes suppose that the ANSI code page is 1252, where U+00E9 is E9 and the euro
    // sign U+20AC is 80, so the second name converts without loss although it is not plain ASCII.
    struct Case {
        const wchar_t* stored;
        DWORD type;
        const char* read;
    } const cases[] = {
        {L"C:\\App\\setup.iss", REG_SZ, "C:\\App\\setup.iss"},
        {L"C:\\Caf\u00E9\\\u20AC.iss", REG_EXPAND_SZ, "C:\\Caf\xE9\\\x80.iss"},
        {L"C:\\App\\x\u2215..\u2215..\\victim.ini", REG_SZ, ""},
        {L"C:\\App\\x\uFF3C..\uFF3Cvictim.ini", REG_SZ, ""},
        {L"C:\\App\\\u041E\u0442\u0447\u0451\u0442.ini", REG_SZ, ""},
    };
    // U+2215 and U+FF3C resemble a slash and a backslash. Replaced by those, "x..\victim.ini" with
    // separators around the dots would name a file in another folder, so the read must give an
    // empty text. The Cyrillic name has no counterpart in 1252 at all and is treated the same way.
    for (const Case& c : cases) {
        WriteWideText(subKey, L"SilentSettings", c.type, c.stored);
        EXPECT_EQ(RegReadPath(path, "SilentSettings"), c.read) << c.read;
    }
    // A missing value or key also reads as an empty text, so a caller cannot tell it from a name
    // that was refused; in both cases there is no file to act on.
    EXPECT_EQ(RegReadPath(path, "Missing"), "");
    EXPECT_EQ(RegReadPath(path + "\\Nowhere", "SilentSettings"), "");
    // This test does not use the Registry fixture, so it has to remove its key itself.
    RegDeleteKey(path, true);
}
