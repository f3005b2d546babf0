/*
 * Checks how an install log is opened, recognized and taken apart into the entries of its action
 * sections. The usual path is OpenInstallLog for a log object, LogSectionLines for the lines of
 * one section, then a Parse function that turns one line into fields; LogText and
 * ReadDisplaySettings fetch single values instead. Ordinary logs come from fixture files, while
 * logs with unusual bytes or encodings are written to ScratchDir first and then opened the same
 * way. Parsers are also called directly on literals, with code page 932 passed in where
 * double-byte characters matter.
 */
#include "engine/kvInstallLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "TestEnv.h"

namespace {

// The caller owns the returned log. Written as *Fixture(...) inside an expression, the log dies at
// the end of that statement, so tests that look at its lines over several statements keep it in a
// local variable.
std::unique_ptr<TkvIniFile> Fixture(const char* name) {
    return OpenInstallLog(FixturePath(std::string("logs\\") + name));
}

// A log counts when [Strings] holds an AppID that is not empty: a missing key and an empty value
// are both refused. FileIsInstallLog gives the same answers from a path.
TEST(InstallLog, OnlyALogWithAnAppIdCounts) {
    EXPECT_TRUE(IsInstallLog(*Fixture("install.log")));
    EXPECT_TRUE(IsInstallLog(*Fixture("minimal.log")));  // section and key in other case
    EXPECT_FALSE(IsInstallLog(*Fixture("no_appid.log")));
    EXPECT_FALSE(IsInstallLog(*Fixture("empty_appid.log")));
    // Opening a file that does not exist still gives a usable object, with no sections, so callers
    // can query it without a null check.
    EXPECT_TRUE(Fixture("missing.log")->Sections().Count() == 0);

    EXPECT_TRUE(FileIsInstallLog(FixturePath("logs\\install.log")));
    EXPECT_FALSE(FileIsInstallLog(FixturePath("logs\\no_appid.log")));
    EXPECT_FALSE(FileIsInstallLog(FixturePath("logs\\missing.log")));
    // A folder and an empty path are answered with false, like a missing file.
    EXPECT_FALSE(FileIsInstallLog(FixturePath("logs")));
    EXPECT_FALSE(FileIsInstallLog(""));

    // A bare file name means the file in the working folder, not one in the Windows directory.
    ASSERT_TRUE(CopyFileA(FixturePath("logs\\install.log").c_str(), "bare_name.log", FALSE));
    // The copy is made with FALSE as its last argument, so a bare_name.log left by an interrupted
    // run is overwritten instead of failing the test. The delete afterwards keeps the working
    // folder as it was.
    EXPECT_TRUE(FileIsInstallLog("bare_name.log"));
    DeleteFileA("bare_name.log");
}

// A value is stored on one line, with "||" standing for a line break that LogText turns into a
// single "\r", not "\r\n".
TEST(InstallLog, TextsBreakLinesAtDoubleBars) {
    auto log = Fixture("install.log");
    EXPECT_EQ(LogText(*log, "Strings", "2"),
              "The setup program was not found in this folder.\rPlease choose another one.");
    EXPECT_EQ(LogText(*log, "Dialog.DLG_START", "Subtitle"),
              "This wizard removes Harbor Notes.\rClick Next to continue.");
    EXPECT_EQ(LogText(*log, "Dialog.DLG_START", "100"), "Remove everything");
    // An absent key gives the empty string unless a default is passed. The default goes through
    // the same conversion as stored text, so "a||b" comes back as "a\rb".
    EXPECT_EQ(LogText(*log, "Strings", "99"), "");
    EXPECT_EQ(LogText(*log, "Strings", "99", "a||b"), "a\rb");
    EXPECT_EQ(FormatText(LogText(*log, "Strings", "10"), "C:\\x"), "Deleting file C:\\x");
}

// TextStartsWithOne looks at the first character alone: "10" and "1yes" pass, while "01" and " 1"
// fail because neither zeros nor blanks are skipped. For LogFlagIsOne a missing flag is false.
TEST(InstallLog, FlagsAreExactlyOneOrStartWithOne) {
    EXPECT_TRUE(LogFlagIsOne(*Fixture("install.log"), "Strings", "AdminRights"));
    EXPECT_FALSE(LogFlagIsOne(*Fixture("minimal.log"), "Strings", "AdminRights"));  // "01"
    EXPECT_FALSE(LogFlagIsOne(*Fixture("no_appid.log"), "Strings", "AdminRights"));
    struct Case {
        const char* text;
        bool startsWithOne;
    } cases[] = {{"1", true},   {"1yes", true}, {"10", true},
                 {"01", false}, {"", false},    {" 1", false}};
    for (const Case& c : cases) EXPECT_EQ(TextStartsWithOne(c.text), c.startsWithOne) << c.text;
}

// Three logs cover the three situations: settings given, settings partly given or unusable, and
// settings absent. Font settings stay raw text here; ParseFontSpec takes them apart later.
TEST(InstallLog, DisplaySettingsAndTheirDefaults) {
    TDisplaySettings full = ReadDisplaySettings(*Fixture("install.log"));
    EXPECT_EQ(full.DialogFont, "Tahoma,8");
    EXPECT_EQ(full.TitleFont, "Verdana,12,$00FF0000,BU");
    EXPECT_EQ(full.SubtitleFont, "'Segoe, UI',9,255,I");
    EXPECT_TRUE(full.ShowTitle);
    EXPECT_FALSE(full.ShowSubtitle);
    EXPECT_EQ(full.Charset, 0xEE);
    EXPECT_EQ(full.ProgressColor, 0x0000FF00u);
    EXPECT_TRUE(full.ForceRemoveDataFiles);

    // Each setting falls back by itself, so a bad color does not disturb the fonts beside it.
    // "Arial" is kept as written and is not filled up with the size and style of the default title
    // font.
    TDisplaySettings partial = ReadDisplaySettings(*Fixture("minimal.log"));
    EXPECT_EQ(partial.DialogFont, "MS Sans Serif,8");
    EXPECT_EQ(partial.TitleFont, "Arial");
    EXPECT_EQ(partial.SubtitleFont, "MS Sans Serif,8");
    EXPECT_FALSE(partial.ShowTitle);
    EXPECT_TRUE(partial.ShowSubtitle);
    EXPECT_EQ(partial.Charset, 1);                // empty
    EXPECT_EQ(partial.ProgressColor, 12692902u);  // "green"
    EXPECT_TRUE(partial.ForceRemoveDataFiles);    // "1 ": the reader trims the line

    // The title default differs from the one for dialog and subtitle: size 10 and bold instead of
    // 8. ForceRemoveDataFiles defaults to false, so removing data files has to be requested by the
    // log.
    TDisplaySettings none = ReadDisplaySettings(*Fixture("no_appid.log"));
    EXPECT_EQ(none.TitleFont, "MS Sans Serif,10,0,B");
    EXPECT_TRUE(none.ShowTitle);
    EXPECT_EQ(none.ProgressColor, 12692902u);
    EXPECT_FALSE(none.ForceRemoveDataFiles);
}

// A specification is face, size, color and style letters, separated by commas. A missing, empty or
// unreadable size becomes 8 and such a color 0, without rejecting the rest: "Arial,big,red,XBIUS"
// still yields the styles B, I, U and S, with the unknown X ignored. Colors may be decimal or
// hexadecimal after "$", and 2147483663 is above the signed 32-bit maximum, so the color has to be
// read as unsigned.
TEST(InstallLog, FontSpecifications) {
    struct Case {
        const char* spec;
        const char* face;
        int32_t size;
        uint32_t color;
        const char* styles;  // B I U S present
    } cases[] = {
        {"MS Sans Serif,10,0,B", "MS Sans Serif", 10, 0, "B"},
        {"Verdana,12,$00FF0000,BU", "Verdana", 12, 0xFF0000, "BU"},
        {"'Segoe, UI',9,255,I", "Segoe, UI", 9, 255, "I"},
        {"Arial", "Arial", 8, 0, ""},
        {"Arial,,,", "Arial", 8, 0, ""},
        {"Arial,big,red,XBIUS", "Arial", 8, 0, "BIUS"},
        {"Arial, 11 , 2147483663 ,iu", "Arial", 11, 2147483663u, "IU"},
        {"", "", 8, 0, ""},
    };
    for (const Case& c : cases) {
        TFontSpec f = ParseFontSpec(c.spec);
        // The letters are rebuilt in the fixed order B, I, U, S, so expected strings must use that
        // order too. Lower-case "iu" in a specification therefore appears as "IU".
        std::string styles = std::string(f.Bold ? "B" : "") + (f.Italic ? "I" : "") +
                             (f.Underline ? "U" : "") + (f.StrikeOut ? "S" : "");
        EXPECT_EQ(f.Face, c.face) << c.spec;
        EXPECT_EQ(f.Size, c.size) << c.spec;
        EXPECT_EQ(f.Color, c.color) << c.spec;
        EXPECT_EQ(styles, c.styles) << c.spec;
    }
}

// Single quotes group text and are removed, with '' inside standing for one apostrophe; double
// quotes group text but stay in the field. Within a run of one kind the other kind is ordinary
// text. Whatever follows a closing single quote up to the next comma is dropped, so "'quoted'rest
// dropped,2" gives "quoted" and "2". Blanks around fields are kept, and an empty value is one
// empty field, not zero fields.
TEST(InstallLog, FieldLists) {
    struct Case {
        const char* value;
        TStrings fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,c,", {"a", "", "c", ""}},
        {"", {""}},
        {"'x, y',z", {"x, y", "z"}},
        {"'it''s',2", {"it's", "2"}},
        {"'quoted'rest dropped,2", {"quoted", "2"}},
        {"\"C:\\A, B\\f.exe\",/s", {"\"C:\\A, B\\f.exe\"", "/s"}},
        {"\"it's\",'say \"hi\", ok'", {"\"it's\"", "say \"hi\", ok"}},
        // A quote that no quote of its kind follows opens no run: it is an ordinary character
        // (an apostrophe in a path), and the commas after it still split.
        {"'unterminated, run", {"unterminated", " run"}},
        {"C:\\Tom's Apps\\x.exe,/s,,0", {"C:\\Tom's Apps\\x.exe", "/s", "", "0"}},
        {"a\"b,c,'d''e',f", {"a\"b", "c", "d'e", "f"}},
        {"a\"b,c\"d,e", {"a\"b,c\"d", "e"}},
        {" a , b", {" a ", " b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitFieldList(c.value), c.fields) << c.value;

    // SplitPlainList knows no quotes: the commas in "1,'a,b',c" make four parts, where
    // SplitFieldList would keep "a,b" together and return three.
    EXPECT_EQ(SplitPlainList("1,'a,b',c"), (TStrings{"1", "'a", "b'", "c"}));
    EXPECT_EQ(SplitPlainList(""), TStrings{""});
    // Text after the closing double quote is discarded; a name without quotes is returned
    // unchanged.
    EXPECT_EQ(UnquoteFileName("\"C:\\A B\\x.exe\" extra"), "C:\\A B\\x.exe");
    EXPECT_EQ(UnquoteFileName("C:\\x.exe"), "C:\\x.exe");
    // The second argument is the field index, the third the fallback. Blanks around a number are
    // tolerated, while text, an empty field and an index past the end (9 of 4 fields) give the
    // fallback, so short lines need no length check by the caller.
    EXPECT_EQ(FieldNumber({"7", " 3 ", "x", ""}, 0, -1), 7);
    EXPECT_EQ(FieldNumber({"7", " 3 ", "x", ""}, 1, -1), 3);
    EXPECT_EQ(FieldNumber({"7", " 3 ", "x", ""}, 2, -1), -1);
    EXPECT_EQ(FieldNumber({"7", " 3 ", "x", ""}, 3, -1), -1);
    EXPECT_EQ(FieldNumber({"7", " 3 ", "x", ""}, 9, -1), -1);
}

TEST(InstallLog, LineFormsOfActionSections) {
    auto log = Fixture("install.log");
    // The first of two CopyFiles sections wins whole.
    const TStrings& copies = LogSectionLines(*log, "copyfiles");
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(PathKey(copies[0]), "C:\\Program Files\\Harbor Notes\\notes.exe");
    EXPECT_EQ(PathKey(copies[1]), "C:\\Program Files\\Harbor Notes\\notes.hlp");
    // A file name may itself contain "=". For "a=b.txt=1" PathKey cuts at the last "=" and gives
    // "a=b.txt", whereas LineName and LineValue cut at the first and give "a" and "b.txt=1".
    // Choosing the wrong one for a path would name another file.
    EXPECT_EQ(PathKey(copies[2]), "C:\\Program Files\\Harbor Notes\\a=b.txt");
    EXPECT_EQ(LineName(copies[2]), "C:\\Program Files\\Harbor Notes\\a");
    EXPECT_EQ(LineValue(copies[2]), "b.txt=1");
    // A section without lines to offer gives an empty list, so loops over it simply do nothing.
    EXPECT_TRUE(LogSectionLines(*log, "DataFiles").empty());
}

// Rows stand in the order of the fixture's AddReg lines, because the loop pairs them by index.
// Data stays text whatever the type: 4294967295, the largest 32-bit number, is not converted, and
// the binary bytes keep their mixed case. A list of type 7 has "\r\n" between its entries, unlike
// the lone "\r" of LogText.
TEST(InstallLog, AddRegLines) {
    struct Expected {
        const char* keyPath;
        const char* valueName;
        int32_t type;
        const char* data;
    } expected[] = {
        {"HKCU\\Software\\Harbor Notes\\Settings", "Window", 1, "normal"},
        {"HKLM\\Software\\Harbor Notes", "Path\\With\\Backslashes", 1, "C:\\Data"},
        {"HKCU\\Software\\Harbor Notes\\Settings", "", 1, "default, with comma"},
        {"HKCU\\Software\\Harbor Notes\\Settings", "Count", 4, "4294967295"},
        {"HKCU\\Software\\Harbor Notes\\Settings", "Raw", 3, "01 aB ff"},
        {"HKCU\\Software\\Harbor Notes\\Settings", "List", 7, "first\r\nsecond"},
        {"HKCU\\Software\\Harbor Notes\\Settings", "Gone", 0, ""},
        {"HKCU\\Software\\Harbor Notes\\Settings", "a=b", 1, "x=y"},
    };
    auto log = Fixture("install.log");
    const TStrings& lines = LogSectionLines(*log, "AddReg");
    // Must stop the test on a mismatch, since the loop would otherwise read past the end of the
    // expected rows.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        TAddRegEntry e = ParseAddRegLine(lines[i]);
        EXPECT_TRUE(e.Valid) << lines[i];
        EXPECT_EQ(e.Path.KeyPath, expected[i].keyPath) << lines[i];
        EXPECT_EQ(e.Path.ValueName, expected[i].valueName) << lines[i];
        EXPECT_EQ(e.Value.Type, expected[i].type) << lines[i];
        EXPECT_EQ(e.Value.Data, expected[i].data) << lines[i];
    }
    // NamePart keeps the quotes as written, while Path.ValueName is the unquoted name. The quotes
    // are what stops the backslashes inside the value name from being taken for key separators.
    EXPECT_EQ(ParseAddRegLine(lines[1]).NamePart,
              "HKLM\\Software\\Harbor Notes\\'Path\\With\\Backslashes'");

    // An apostrophe inside a key name quotes nothing: the value name is still after the last
    // backslash, and the first "=" still ends the name part.
    struct Apostrophe {
        const char* line;
        const char* keyPath;
        const char* valueName;
        const char* data;
    } apostrophes[] = {
        {"HKCU\\Software\\Tom's Tools\\Size=1,big", "HKCU\\Software\\Tom's Tools", "Size", "big"},
        {"HKCU\\Software\\Tom's Tools\\Size=1,can't = 2", "HKCU\\Software\\Tom's Tools", "Size",
         "can't = 2"},
        {"HKCU\\Tom's\\'a\\b'=1,x", "HKCU\\Tom's", "a\\b", "x"},
    };
    // In "HKCU\Tom's\'a\b'=1,x" the apostrophe in the middle of "Tom's" is plain text, but the one
    // right after a backslash opens the value name, so the result is key "HKCU\Tom's" and name
    // "a\b". An "=" within the data, as in "can't = 2", stays there with its blanks.
    for (const Apostrophe& a : apostrophes) {
        TAddRegEntry e = ParseAddRegLine(a.line);
        EXPECT_TRUE(e.Valid) << a.line;
        EXPECT_EQ(e.Path.KeyPath, a.keyPath) << a.line;
        EXPECT_EQ(e.Path.ValueName, a.valueName) << a.line;
        EXPECT_EQ(e.Value.Type, 1) << a.line;
        EXPECT_EQ(e.Value.Data, a.data) << a.line;
    }
    struct IniCase {
        const char* line;
        const char* file;
        const char* key;
        const char* value;
    } inis[] = {
        {"C:\\Tom's Files\\a.ini,Section,Key=it's", "C:\\Tom's Files\\a.ini", "Key", "it's"},
        // Blanks around an "=" after a quoted "=" are dropped as loading drops them at the first.
        {"\"C:\\a=b.ini\",Section,Key \t= v", "C:\\a=b.ini", "Key", "v"},
    };
    for (const IniCase& c : inis) {
        TAddIniEntry e = ParseAddIniLine(c.line);
        EXPECT_EQ(e.File, c.file) << c.line;
        EXPECT_EQ(e.Section, "Section") << c.line;
        EXPECT_EQ(e.Key, c.key) << c.line;
        EXPECT_EQ(e.Value, c.value) << c.line;
    }

    // In Japanese (932) "\x95\x5C" is one character: its 0x5C byte splits nothing.
    struct Dbcs {
        const char* namePart;
        const char* keyPath;
        const char* valueName;
    } dbcs[] = {
        {"HKCU\\X\\\x95\x5C\x8E\xA6", "HKCU\\X", "\x95\x5C\x8E\xA6"},
        {"HKCU\\\x83\x5C\\V", "HKCU\\\x83\x5C", "V"},
        {"HKCU\\X\\'\x95\x5C'", "HKCU\\X", "\x95\x5C"},
    };
    // Searching byte by byte for the last backslash in the first row would hit the 0x5C inside the
    // character and leave "\x8E\xA6" as the name. Passing 932 makes the result independent of the
    // code page of the machine.
    for (const Dbcs& d : dbcs) {
        TRegValuePath path;
        EXPECT_TRUE(SplitRegValuePath(d.namePart, path, 932)) << d.namePart;
        EXPECT_EQ(path.KeyPath, d.keyPath) << d.namePart;
        EXPECT_EQ(path.ValueName, d.valueName) << d.namePart;
    }

    // Without a backslash before "=" there is no key path, which makes the entry invalid. An
    // unreadable type does not: the entry stays valid and its type becomes 0.
    TAddRegEntry noKey = ParseAddRegLine("Value=1,x");
    EXPECT_FALSE(noKey.Valid);
    TAddRegEntry junk = ParseAddRegLine("HKCU\\Key\\V=abc");
    EXPECT_TRUE(junk.Valid);
    EXPECT_EQ(junk.Value.Type, 0);  // unconvertible type: delete
}

// An AddIni line carries file, section and key=value. File and section may hold commas of their
// own, and an empty value is a legitimate result.
TEST(InstallLog, AddIniAndEnvVarLines) {
    auto log = Fixture("install.log");
    const TStrings& ini = LogSectionLines(*log, "AddIni");
    ASSERT_EQ(ini.size(), 3u);
    struct IniCase {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    } inis[] = {{"C:\\Windows\\harbor.ini", "Options", "Theme", "Dark"},
                {"win.ini", "Harbor", "Installed", ""},
                {"C:\\odd,name.ini", "Sec, tion", "Key", "v"}};
    for (size_t i = 0; i < ini.size(); ++i) {
        TAddIniEntry e = ParseAddIniLine(ini[i]);
        EXPECT_EQ(e.File, inis[i].file);
        EXPECT_EQ(e.Section, inis[i].section);
        EXPECT_EQ(e.Key, inis[i].key);
        EXPECT_EQ(e.Value, inis[i].value);
    }

    const TStrings& env = LogSectionLines(*log, "EnvVars");
    ASSERT_EQ(env.size(), 3u);
    // Items holds the whole semicolon-separated list as one string; splitting it is left to the
    // caller. It may be empty, and a comma inside a path, as in "a,b.jar", does not cut it.
    TEnvVarEntry path = ParseEnvVarLine(env[0]);
    EXPECT_EQ(path.Name, "PATH");
    EXPECT_TRUE(path.Machine);
    EXPECT_EQ(path.Items, "C:\\Program Files\\Harbor Notes;C:\\Program Files\\Harbor Notes\\bin");
    TEnvVarEntry home = ParseEnvVarLine(env[1]);
    EXPECT_FALSE(home.Machine);
    EXPECT_EQ(home.Items, "");
    TEnvVarEntry classpath = ParseEnvVarLine(env[2]);
    EXPECT_FALSE(classpath.Machine);
    EXPECT_EQ(classpath.Items, "C:\\lib\\a,b.jar");
}

TEST(InstallLog, ProgramFieldsAndTheirDefaults) {
    auto log = Fixture("install.log");
    const TStrings& run = LogSectionLines(*log, "RunApp");
    ASSERT_EQ(run.size(), 2u);

    // LineValue removes the name before "=", and the rest is the program description. Omitted
    // texts become empty, but Window, Wait and FailOnExitCode become 1.
    TProgramFields only = ParseProgramFields(LineValue(run[0]));
    EXPECT_EQ(only.Program, "C:\\Program Files\\Harbor Notes\\cleanup.exe");
    EXPECT_EQ(only.Parameters, "");
    EXPECT_EQ(only.Folder, "");
    EXPECT_EQ(only.Window, 1);
    EXPECT_EQ(only.Status, "");
    EXPECT_EQ(only.Wait, 1);
    EXPECT_EQ(only.FailOnExitCode, 1);

    // The three numbers are 0 here on purpose: that differs from their default of 1 and so proves
    // that the fields were really read.
    TProgramFields all = ParseProgramFields(LineValue(run[1]));
    EXPECT_EQ(all.Program, "C:\\Program Files\\Harbor Notes\\reg.exe");
    EXPECT_EQ(all.Parameters, "/u \"x\"");
    EXPECT_EQ(all.Folder, "C:\\Program Files\\Harbor Notes");
    EXPECT_EQ(all.Window, 0);
    EXPECT_EQ(all.Status, "Cleaning up");
    EXPECT_EQ(all.Wait, 0);
    EXPECT_EQ(all.FailOnExitCode, 0);

    const TStrings& pre = LogSectionLines(*log, "PreRunApp");
    ASSERT_EQ(pre.size(), 2u);
    for (const std::string& line : pre) {
        TProgramFields p = ParseProgramFields(LineValue(line));
        EXPECT_EQ(p.Window, 1) << line;
        EXPECT_EQ(p.Wait, 1) << line;
        EXPECT_EQ(p.FailOnExitCode, 1) << line;
    }
}

// Logs come from outside: empty, binary, huge lines, broken quotes, repeated sections.
TEST(InstallLog, HostileLogsAreReadWithDefaults) {
    std::string dir = ScratchDir();
    // 1 << 20 is 1,048,576 characters. The later size check on this value shows that a long line
    // comes back uncut.
    std::string huge(1 << 20, 'x');
    struct Case {
        const char* name;
        // A std::string with an explicit length is needed for the binary log, because its content
        // starts with a zero byte and a plain C string would end there.
        std::string content;
    } cases[] = {
        {"empty.log", ""},
        {"binary.log", std::string("\0\x01\xFF[Strings]\0\r\nAppID\0=\x80\r\n", 24)},
        {"huge.log",
         "[Strings]\r\nAppID=Big\r\n1=" + huge + "\r\n[Display]\r\nTitleFont='" + huge + "\r\n"},
        {"quotes.log",
         "[Strings]\r\nAppID='\r\n[AddReg]\r\nHKCU\\K\\'unterminated=1,'x\r\n[RunApp]\r\na=\"\r\n"},
        {"repeated.log",
         "[Display]\r\nCharset=2\r\n[display]\r\nCharset=3\r\n[Strings]\r\nAppID=R\r\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.content));
        auto log = OpenInstallLog(path);
        TDisplaySettings d = ReadDisplaySettings(*log);
        EXPECT_GE(d.Charset, 0) << c.name;
        // Lines go through each parser, whatever section they come from, so parsers also meet
        // formats they were not made for. The results are ignored: returning at all is what is
        // tested.
        for (const char* section : {"AddReg", "RunApp", "AddIni", "EnvVars", "CopyFiles"}) {
            for (const std::string& line : LogSectionLines(*log, section)) {
                ParseAddRegLine(line);
                ParseAddIniLine(line);
                ParseEnvVarLine(line);
                ParseProgramFields(LineValue(line));
            }
        }
        ParseFontSpec(d.TitleFont);
    }
    EXPECT_FALSE(IsInstallLog(*OpenInstallLog(dir + "empty.log")));
    EXPECT_EQ(LogText(*OpenInstallLog(dir + "huge.log"), "Strings", "1").size(), huge.size());
    // Section names match without regard to case, so "[Display]" and "[display]" are the same
    // section and the first one decides: 2, not 3.
    EXPECT_EQ(ReadDisplaySettings(*OpenInstallLog(dir + "repeated.log")).Charset, 2);
    EXPECT_EQ(LogText(*OpenInstallLog(dir + "quotes.log"), "Strings", "AppID"), "'");
    // The line is "HKCU\K\'unterminated=1,'x". The first apostrophe has a partner only beyond the
    // "=", and that does not carry the name across it. The line splits into "HKCU\K\'unterminated"
    // and "1,'x", and both parts lose their leading apostrophe.
    TAddRegEntry broken =
        ParseAddRegLine(LogSectionLines(*OpenInstallLog(dir + "quotes.log"), "AddReg")[0]);
    EXPECT_TRUE(broken.Valid);
    EXPECT_EQ(broken.Path.KeyPath, "HKCU\\K");
    EXPECT_EQ(broken.Path.ValueName, "unterminated");
    EXPECT_EQ(broken.Value.Type, 1);
    EXPECT_EQ(broken.Value.Data, "x");
}

// Bounded random input: the splitter never crashes and keeps its promises.
TEST(InstallLog, RandomFieldListsKeepTheInvariants) {
    // The fixed seed gives the same 3000 inputs on each run, so a failure can be repeated.
    std::mt19937 random(97531);
    // A char array rather than a string literal, so sizeof counts exactly the 13 choices with no
    // terminator added. Commas and apostrophes are listed twice to make them twice as likely, as
    // they steer the splitting.
    const char alphabet[] = {'a', 'b',  ',', ',', '\'', '\'',  '"',
                             ' ', '\\', '=', '|', '\0', '\xE4'};
    for (int round = 0; round < 3000; ++round) {
        std::string value;
        size_t n = random() % 24;
        for (size_t i = 0; i < n; ++i) value.push_back(alphabet[random() % sizeof alphabet]);
        size_t commas = 0;
        for (char c : value) commas += c == ',';
        TStrings fields = SplitFieldList(value);
        // Quotes can only join pieces that commas would separate, so commas + 1 is the upper
        // limit. The total length cannot grow either, because splitting removes separators and
        // quotes but adds nothing.
        ASSERT_GE(fields.size(), 1u) << value;
        ASSERT_LE(fields.size(), commas + 1) << value;
        size_t total = 0;
        for (const std::string& f : fields) total += f.size();
        ASSERT_LE(total, value.size()) << value;
        // With no quote of either kind present, each comma must split, so the upper limit becomes
        // the exact count.
        if (value.find('\'') == std::string::npos && value.find('"') == std::string::npos) {
            ASSERT_EQ(fields.size(), commas + 1) << value;
        }
        ASSERT_EQ(SplitPlainList(value).size(), commas + 1);

        TRegValuePath path;
        // A successful split needs at least one backslash outside the key path, so the key must be
        // shorter than the input.
        if (SplitRegValuePath(value, path)) {
            ASSERT_LT(path.KeyPath.size(), value.size());
        }
        TProgramFields p = ParseProgramFields(value);
        ASSERT_LE(p.Program.size(), value.size());
        ParseFontSpec(value);
        ParseAddIniLine(value);
        ParseEnvVarLine(value);
    }
}

}  // namespace

// An editor that saves the log as UTF-8 puts a byte-order mark before "[Strings]"; read as part
// of the first line it would hide the section that names the installation.
TEST(InstallLog, AUtf8MarkBeforeTheFirstSectionIsSkipped) {
    const std::string path = ScratchDir() + "install.log";
    // The mark is the three bytes EF BB BF. Finding AppID afterwards proves that "[Strings]" was
    // recognized as a section header.
    ASSERT_TRUE(WriteFileBytes(path, "\xEF\xBB\xBF[Strings]\r\nAppID=Bytewell\r\n"));
    auto log = OpenInstallLog(path);
    EXPECT_TRUE(IsInstallLog(*log));
    EXPECT_EQ(LogText(*log, "Strings", "AppID"), "Bytewell");
}

namespace {

// One log text in every Unicode form an editor may save it in.
struct EncodedLog {
    const char* name;
    std::string bytes;
};
// The flag picks little-endian for UTF-16 and the leading mark for UTF-8. In the form without a
// mark, the bytes themselves are the only hint of the encoding.
std::vector<EncodedLog> EncodedLogs(const std::wstring& text) {
    return {{"UTF-16 LE", Utf16FileBytes(text, true)},
            {"UTF-16 BE", Utf16FileBytes(text, false)},
            {"UTF-8 with mark", Utf8FileBytes(text, true)},
            {"UTF-8 without mark", Utf8FileBytes(text, false)}};
}

// A name of each kind: what the ANSI code page (1252 in the test prefix) holds exactly, and what
// it can only show as a look-alike of "/" or "\" (best fit) or as "?".
struct NameCase {
    const char* what;
    std::wstring name;
    bool exact;
    std::string ansi;  // the name as the log object holds it, when exact
};
// U+2215 shown as "/" would turn the path into "C:\App\data\x/../../victim", which resolves to
// "C:\App\victim", a different file. The Latin-1 literal is split after \xDC because the "b" that
// follows is a hexadecimal digit and would be swallowed by the escape.
const NameCase kNameCases[] = {
    {"plain", L"C:\\App\\data\\notes.txt", true, "C:\\App\\data\\notes.txt"},
    {"Latin-1", L"C:\\App\\Caf\u00E9 \u00DCbung\\x.txt", true,
     "C:\\App\\Caf\xE9 \xDC"
     "bung\\x.txt"},
    {"code page 1252 beyond Latin-1", L"C:\\App\\\u20AC \u2122.txt", true,
     "C:\\App\\\x80 \x99.txt"},
    {"division slash", L"C:\\App\\data\\x\u2215..\u2215..\u2215victim", false, ""},
    {"fullwidth reverse solidus", L"C:\\\u041E\u0442\u0447\u0451\u0442\uFF3C\u041F.txt", false, ""},
    {"fullwidth solidus", L"C:\\App\\a\uFF0F..\uFF0Fb", false, ""},
    {"fraction slash", L"C:\\App\\a\u2044b", false, ""},
    {"set minus", L"C:\\App\\a\u2216b", false, ""},
    {"Cyrillic and CJK", L"C:\\App\\\u0421\u043F\u0440\u0430\u0432\u043A\u0430 \u4E2D\u6587.txt",
     false, ""},
    {"character beyond the BMP", L"C:\\App\\\U0001F600.txt", false, ""},
};

}  // namespace

// Every encoding is read through one conversion: exact names come through as the ANSI text the
// same log in ANSI would hold; a name that cannot be held exactly makes the whole log suspect.
TEST(InstallLog, UnicodeLogsAreHeldExactlyOrMarkedAsNot) {
    const std::string dir = ScratchDir();
    for (const NameCase& c : kNameCases) {
        const std::wstring text = L"[Strings]\r\nAppID=Enc\r\n[CopyFiles]\r\n" + c.name + L"=1\r\n";
        for (const EncodedLog& e : EncodedLogs(text)) {
            SCOPED_TRACE(std::string(c.what) + ", " + e.name);
            const std::string path = dir + "install.log";
            ASSERT_TRUE(WriteFileBytes(path, e.bytes));
            auto log = OpenInstallLog(path);
            EXPECT_EQ(log->HeldExactly(), c.exact);
            // Plain ASCII values stay readable even in a log that is not held exactly, so
            // HeldExactly has to be asked separately; a successful lookup says nothing about it.
            EXPECT_EQ(LogText(*log, "Strings", "AppID"), "Enc");
            const TStrings& lines = LogSectionLines(*log, "CopyFiles");
            ASSERT_EQ(lines.size(), 1u);
            if (c.exact) {
                EXPECT_EQ(PathKey(lines[0]), c.ansi);
            } else {
                // Whatever the text became, no look-alike turned into a separator.
                EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '/'), 0);
            }
        }
    }
}

// An ANSI log stays ANSI: its bytes beyond ASCII are no valid UTF-8, and a UTF-8 mark in front
// of broken UTF-8 makes the log suspect rather than half read.
TEST(InstallLog, AnsiLogsStayAnsiAndBrokenUtf8IsSuspect) {
    const std::string path = ScratchDir() + "install.log";
    // In UTF-8, E9 announces two continuation bytes, but "\r" follows. The text is thus not valid
    // UTF-8 and is taken as ANSI, which holds it exactly.
    ASSERT_TRUE(WriteFileBytes(path, "[Strings]\r\nAppID=Caf\xE9\r\n"));
    auto ansi = OpenInstallLog(path);
    EXPECT_TRUE(ansi->HeldExactly());
    EXPECT_EQ(LogText(*ansi, "Strings", "AppID"), "Caf\xE9");

    // The same bytes behind a mark are declared to be UTF-8, so there is no falling back to ANSI.
    ASSERT_TRUE(WriteFileBytes(path, "\xEF\xBB\xBF[Strings]\r\nAppID=Caf\xE9\r\n"));
    EXPECT_FALSE(OpenInstallLog(path)->HeldExactly());
    // An odd number of bytes after a UTF-16 mark: the last character is cut.
    ASSERT_TRUE(WriteFileBytes(path, Utf16FileBytes(L"[Strings]\r\nAppID=E\r\n") + "x"));
    EXPECT_FALSE(OpenInstallLog(path)->HeldExactly());
}

// AddReg's list of texts (type 7) breaks at "||" between characters of the log's code page: in
// Japanese "\x83\x7C" (ポ) followed by "||" is one entry ending in ポ.
TEST(InstallLog, AddRegDataBreaksBetweenDoubleByteCharacters) {
    // The bytes are 83 7C 7C 7C. A plain search for "||" would match one byte too early, cutting
    // the character in half and leaving a stray "|" before the next entry.
    EXPECT_EQ(ParseAddRegValue("7,\x83\x65\x83\x93\x83\x7C||\x95\x5C", 932).Data,
              "\x83\x65\x83\x93\x83\x7C\r\n\x95\x5C");
    // Here too two 7C bytes are adjacent, but the first belongs to the character, so just one bar
    // remains and nothing breaks.
    EXPECT_EQ(ParseAddRegValue("7,\x83\x7C|x", 932).Data, "\x83\x7C|x");
    EXPECT_EQ(ParseAddRegValue("7,one||two").Data, "one\r\ntwo");
}
