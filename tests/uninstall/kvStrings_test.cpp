#include "support/kvStrings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(kvStrings, SameTextIgnoresCaseInTheLocale) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"CopyFiles", "COPYFILES", true},
        {"copyfiles", "CopyFile", false},
        {"", "", true},
        {"a", "", false},
        {"C:\\Prog\\X.DLL", "c:\\prog\\x.dll", true},
        // Windows-1252 letters with accents have case pairs too.
        {"\xC4rger", "\xE4RGER", true},
        {"\xC4rger", "Arger", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_EQ(UpperCase("ab\xE4z"), "AB\xC4Z");
}

// The INI index hashes plain ASCII names by their upper-case form and all others by the
// locale's sort key; both must agree with SameText exactly or lookups would find other lines
// than the linear search does.
TEST(kvStrings, HashKeysAgreeWithSameText) {
    std::mt19937 random(20261220);
    const std::string alphabet = "aAbB-'_ .\\\x01\x7F\xE4\xC4\xDF";
    auto make = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int i = 0; i < 4000; ++i) {
        std::string a = make(random() % 4), b = make(random() % 4);
        bool same = SameText(a, b);
        EXPECT_EQ(SortKey(a) == SortKey(b), same) << "[" << a << "] [" << b << "]";
        if (IsPlainAscii(a) && IsPlainAscii(b)) {
            EXPECT_EQ(AsciiUpper(a) == AsciiUpper(b), same) << "[" << a << "] [" << b << "]";
        }
    }
}

TEST(kvStrings, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(Trim(" \t\x01 a b \r\n\x1A"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \x1F"), "  a");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
    EXPECT_EQ(Trim(" \x10 "), "");
}

TEST(kvStrings, IntegerConversions) {
    struct Case {
        const char* text;
        int32_t asInt;    // StrToIntDef(text, -7)
        uint32_t asUInt;  // StrToUInt32Def(text, 99)
    } cases[] = {
        {"12", 12, 12},
        {"-12", -12, 0xFFFFFFF4u},
        {" 5", 5, 5},
        {"5 ", -7, 99},
        {"", -7, 99},
        {"abc", -7, 99},
        {"$1F", 31, 31},
        {"$ff", 255, 255},
        {"$FFFFFFFF", -1, 0xFFFFFFFFu},
        {"$100000000", -7, 99},
        {"$", -7, 99},
        {"0x1F", -7, 99},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", -7, 2147483648u},
        {"4294967295", -7, 4294967295u},
        {"4294967296", -7, 99},
        {"-2147483648", INT32_MIN, 2147483648u},
        {"+3", 3, 3},
        {"12a", -7, 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToIntDef(c.text, -7), c.asInt) << c.text;
        EXPECT_EQ(StrToUInt32Def(c.text, 99), c.asUInt) << c.text;
    }
}

TEST(kvStrings, ReplacingAndFormatting) {
    EXPECT_EQ(ExpandLineBreaks("a||b|||c"), "a\rb\r|c");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(FormatText("Deleting %s...", "C:\\x"), "Deleting C:\\x...");
    EXPECT_EQ(FormatText("No placeholder", "C:\\x"), "No placeholder");
    EXPECT_EQ(FormatText("%s and %s", "1"), "1 and %s");
}

// In Japanese (932) many characters end in the byte of "|": "\x83\x7C" is ポ, "\x81\x7C" is －,
// "\x8A\x7C" is 掛. "テンポ||表" must break after ポ, not inside it.
TEST(kvStrings, DoubleBarsAreFoundBetweenCharactersNotInsideThem) {
    struct Case {
        const char* text;
        unsigned codePage;
        const char* lineBreaks;  // ExpandLineBreaks
        const char* crlf;        // ReplaceDoubleBars with CR LF (AddReg data)
    } const cases[] = {
        {"\x83\x65\x83\x93\x83\x7C||\x95\x5C", 932, "\x83\x65\x83\x93\x83\x7C\r\x95\x5C",
         "\x83\x65\x83\x93\x83\x7C\r\n\x95\x5C"},
        {"\x83\x7C|x", 932, "\x83\x7C|x", "\x83\x7C|x"},
        {"\x81\x7C\x8A\x7C||", 932, "\x81\x7C\x8A\x7C\r", "\x81\x7C\x8A\x7C\r\n"},
        {"a||\x83\x7C|||b", 932, "a\r\x83\x7C\r|b", "a\r\n\x83\x7C\r\n|b"},
        // The same bytes in Western (1252) are single characters: the bars are bars.
        {"\x83\x7C||x", 1252, "\x83\r|x", "\x83\r\n|x"},
        {"a||b|||c", 932, "a\rb\r|c", "a\r\nb\r\n|c"},
        // A lead byte at the very end has no second half: it is kept as it is.
        {"a||\x83", 932, "a\r\x83", "a\r\n\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExpandLineBreaks(c.text, c.codePage), c.lineBreaks);
        EXPECT_EQ(ReplaceDoubleBars(c.text, "\r\n", c.codePage), c.crlf);
    }
}

TEST(kvStrings, QuotedTextAndTrailingBackslashes) {
    struct Case {
        const char* text;
        char quote;
        const char* extracted;
    } cases[] = {
        {"'it''s' rest", '\'', "it's"},     {"'open", '\'', "open"}, {"plain'", '\'', "plain'"},
        {"\"C:\\A B\"\\x", '"', "C:\\A B"}, {"''", '\'', ""},        {"", '"', ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractQuotedStr(c.text, c.quote), c.extracted) << c.text;

    EXPECT_EQ(IncludeTrailingBackslash("C:\\A"), "C:\\A\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\A\\"), "C:\\A\\");
    EXPECT_EQ(IncludeTrailingBackslash(""), "");
    EXPECT_EQ(IncludeTrailingBackslash("\"C:\\Program Files\""), "C:\\Program Files\\");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\A\\\\"), "C:\\A\\");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\A"), "C:\\A");

    // In Japanese (932) "\x83\x5C" is one character whose second byte is that of a backslash.
    struct Backslash {
        const char* text;
        unsigned codePage;
        bool ends;
    } ends[] = {
        {"C:\\\x83\x5C", 932, false},
        {"C:\\\x83\x5C\\", 932, true},
        {"\x83\x5C\x5C", 932, true},
        {"\x5C", 932, true},
        {"a\x83\x83\x5C", 932, true},
        {"C:\\\x83\x5C", 1252, true},
        {"", 932, false},
        {"C:\\A", 932, false},
    };
    for (const Backslash& c : ends)
        EXPECT_EQ(EndsWithBackslash(c.text, c.codePage), c.ends) << c.text << " " << c.codePage;

    struct Delimiter {
        const char* text;
        unsigned codePage;
        size_t position;
    } delimiters[] = {
        {"C:\\\x95\x5C", 932, 2},          {"C:\\\x95\x5C\\a.ini", 932, 5},
        {"C:/dir/\x95\x5C", 932, 6},       {"C:\\\x95\x5C", 1252, 4},
        {"a.ini", 932, std::string::npos}, {"\x83\x5C.ini", 932, std::string::npos},
    };
    for (const Delimiter& d : delimiters)
        EXPECT_EQ(FindLastPathDelimiter(d.text, d.codePage), d.position) << d.text;
}

}  // namespace
