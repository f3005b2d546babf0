/*
 * Loads INI fixtures and generated files into TkvIniFile and checks what it reads, what it keeps
 * in memory and which bytes it writes back. Changes are made in memory and set Modified; they
 * reach the disk through UpdateFile, a WriteString with three empty arguments, a LoadFile of
 * another file, or the destructor. That is why many tests put the object in its own block and read
 * the file after it. Fixtures are mostly opened read-only, and tests that write work on copies in
 * a scratch folder. The last part compares the hashed lookups with a plain search, feeds random
 * input and covers Unicode marks.
 */
#include "kvIniFile/kvIniFile.h"

#include <gtest/gtest.h>

#include <random>

#include "TestEnv.h"

namespace {

// Gives the normalised content as lines, each written section followed by an empty one, so that a
// test can look at the result without saving a file.
TStrings Saved(TkvIniFile& ini) {
    TStrings lines;
    ini.SaveToStrings(lines);
    return lines;
}

// Copies a fixture so that a test may change it: "ini\plain.ini" becomes dir + "plain.ini". The
// folder must end in a separator, because the name is simply appended. An existing copy is
// overwritten.
std::string Copy(const std::string& fixture, const std::string& dir) {
    std::string path = dir + fixture.substr(fixture.find_last_of('\\') + 1);
    EXPECT_TRUE(CopyFileA(FixturePath(fixture).c_str(), path.c_str(), FALSE)) << fixture;
    return path;
}

// allOptions feeds all four option arguments of the constructor at once, so the table knows only
// "all on" and "all off".
struct ParseCase {
    const char* fixture;
    bool allOptions;
    TStrings expected;
};

TEST(TkvIniFile, ParsesRealFilesWithAndWithoutTheOptions) {
    // With the options on, blanks around "=" go, as do comments, lines without "=" and one
    // matching pair of outer quotes: 'it''s' becomes it''s with the inner pair kept, while "a'
    // stays because its quotes differ. With them off, those lines survive as written. In both
    // cases a section without lines is absent from the result.
    const ParseCase cases[] = {
        {"ini\\normalise.ini",
         true,
         {"[Main]", "Name=Spaced value", "#hash=an ordinary key", "Double=quoted value",
          "Single=it''s", "Open='only opening", "Empty=", "Mixed=\"a'", "=starts with equals", "",
          "[ Spaced Section ]", "Key=Value ; not a comment", ""}},
        {"ini\\normalise.ini",
         false,
         {"[Main]", "Name \t=\t  Spaced value", "#hash=an ordinary key", "Double=\"quoted value\"",
          "Single='it''s'", "Open='only opening", "Empty=''", "Mixed=\"a'", "no equals sign here",
          "=starts with equals", "; indented comment", "", "[ Spaced Section ]",
          "Key=Value ; not a comment", ""}},
        // [A], k = v, [a], k=w and a third [A]: the first section wins whole.
        {"ini\\duplicates.ini", true, {"[A]", "k=v", "", "[Other]", "x=1", ""}},
        // CR LF, LF and CR each end a line, wherever they stand.
        {"ini\\lf_only.ini", true, {"[S]", "k=v", ""}},
        {"ini\\cr_only.ini", true, {"[S]", "k=v", "other=1", ""}},
        {"ini\\mixed_breaks.ini", true, {"[S]", "k=v", "=joined", "", "[T]", "x=", ""}},
    };
    for (const ParseCase& c : cases) {
        TkvIniFile ini(FixturePath(c.fixture), true, c.allOptions, c.allOptions, c.allOptions,
                       c.allOptions);
        EXPECT_EQ(Saved(ini), c.expected) << c.fixture << (c.allOptions ? " (options)" : "");
        // Normalising while loading does not count as a change; otherwise merely opening a file
        // for writing would rewrite it.
        EXPECT_FALSE(ini.Modified());
    }
}

// The names and the line lists run in parallel. The lists are pointers into the object, not
// copies, as the comparison with SectionLines shows, so they must not be used after the object is
// gone.
TEST(TkvIniFile, KeepsEmptySectionsInTheListButNeverWritesThem) {
    TkvIniFile ini(FixturePath("ini\\normalise.ini"), true);
    TStrings names;
    std::vector<const TStrings*> lines;
    ini.ReadSections(names, &lines);
    EXPECT_EQ(names, (TStrings{"Main", " Spaced Section ", "Empty"}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ini.SectionLines("MAIN"));
    EXPECT_TRUE(lines[2]->empty());
    EXPECT_EQ(ini.SectionLines("missing"), nullptr);
}

TEST(TkvIniFile, ReadsValuesIgnoringCase) {
    TkvIniFile ini(FixturePath("ini\\normalise.ini"), true);
    EXPECT_EQ(ini.ReadString("main", "NAME", "d"), "Spaced value");
    EXPECT_EQ(ini.ReadString("Main", "#hash", "d"), "an ordinary key");
    // The line "=starts with equals" has an empty name, and an empty ident finds it. Reading thus
    // treats an empty ident as a name, whereas WriteString gives it a special meaning.
    EXPECT_EQ(ini.ReadString("Main", "", "d"), "starts with equals");
    EXPECT_EQ(ini.ReadString("Main", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("missing", "Name", "d"), "d");
    EXPECT_EQ(ini.ReadString(" spaced section ", "key", "d"), "Value ; not a comment");
    // The header is "[ Spaced Section ]", and blanks inside the brackets belong to the name, so
    // the trimmed spelling finds nothing.
    EXPECT_EQ(ini.ReadString("Spaced Section", "key", "d"), "d");

    // ReadSection appends to the list it is given and does not clear it, so the entry already
    // there stays in front. The final empty string is the key of the nameless line.
    TStrings keys{"kept"};
    ini.ReadSection("Main", keys);
    EXPECT_EQ(keys, (TStrings{"kept", "Name", "#hash", "Double", "Single", "Open", "Empty", "Mixed",
                              ""}));
}

TEST(TkvIniFile, ReadsIntegersAndBooleans) {
    TkvIniFile ini(FixturePath("ini\\numbers.ini"), true);
    struct Case {
        const char* key;
        int32_t value;  // ReadInteger with default -5
        bool flag;      // ReadBool with default false
    } cases[] = {
        {"hex", 31, true},    {"upper", 16, true}, {"dollar", 255, true},  {"dec", -42, true},
        {"text", -5, false},  {"two", 2, true},    {"zero", 0, false},     {"zeroone", 1, true},
        {"empty", -5, false}, {"big", -5, false},  {"missing", -5, false},
    };
    // Text that is no usable number gives the default instead of an error, so text, empty and big
    // read like a missing key. As a boolean any number other than zero is true, which is why -42
    // and 2 count as set.
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadInteger("N", c.key, -5), c.value) << c.key;
        EXPECT_EQ(ini.ReadBool("N", c.key, false), c.flag) << c.key;
    }
    // With false as default, a missing key could not be told from a fixed false, so it is tried
    // once more with true.
    EXPECT_TRUE(ini.ReadBool("N", "missing", true));
}

TEST(TkvIniFile, WritesBackTheNormalisedFileAndCreatesItsFolders) {
    std::string dir = ScratchDir();
    std::string path = dir + "new\\deeper\\settings.ini";
    {
        // The block matters: the file and its folders are written when the object is destroyed at
        // the closing brace.
        TkvIniFile ini(path, false);
        EXPECT_TRUE(ini.SectionLines("x") == nullptr);
        EXPECT_FALSE(FileExists(path)) << "a missing file is not created by opening it";
        ini.WriteString("Second", "b", "2");
        ini.WriteString("First", "a", "1");
        ini.WriteInteger("Second", "n", -7);
        ini.WriteBool("Second", "flag", true);
        // Finds "b=2" ignoring case and replaces the line in place, so the key takes the new
        // spelling "B" while the header stays "[Second]" and the order is kept.
        ini.WriteString("SECOND", "B", "changed");
        // Deleting from an unknown section must not create it, so no such header appears in the
        // bytes below.
        ini.DeleteKey("NoSuchSection", "x");
        EXPECT_TRUE(ini.Modified());
    }
    EXPECT_EQ(ReadFileBytes(path),
              "[Second]\r\nB=changed\r\nn=-7\r\nflag=1\r\n\r\n[First]\r\na=1\r\n\r\n");

    // Windows takes "/" as a folder separator too; the missing folders are created all the same.
    std::string slashed = dir + "fwd/deeper/x.ini";
    {
        TkvIniFile ini(slashed, false);
        ini.WriteString("S", "k", "v");
    }
    EXPECT_EQ(ReadFileBytes(slashed), "[S]\r\nk=v\r\n\r\n");

    std::string copy = Copy("ini\\normalise.ini", dir);
    {
        TkvIniFile ini(copy, false);
        // One added key is enough to write the whole normalised content: the comments, the line
        // without "=" and the empty section of the original are gone from the file afterwards.
        ini.WriteString("Main", "Added", "x");
    }
    EXPECT_EQ(ReadFileBytes(copy),
              "[Main]\r\nName=Spaced value\r\n#hash=an ordinary key\r\nDouble=quoted value\r\n"
              "Single=it''s\r\nOpen='only opening\r\nEmpty=\r\nMixed=\"a'\r\n"
              "=starts with equals\r\nAdded=x\r\n\r\n[ Spaced Section ]\r\n"
              "Key=Value ; not a comment\r\n\r\n");
}

TEST(TkvIniFile, UnchangedFilesAreNeverRewritten) {
    // Loading drops the later [a] and [A] from memory only: untouched, the file keeps them.
    std::string path = Copy("ini\\duplicates.ini", ScratchDir());
    std::string original = ReadFileBytes(path);
    {
        TkvIniFile ini(path, false);
        ini.WriteString("A", "k", "v");  // identical to the stored line
        ini.ReadString("A", "k", "");
        EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(ReadFileBytes(path), original);
    {
        TkvIniFile ini(path, false);
        ini.WriteString("a", "K", "v");  // differs in case only, still a change
        EXPECT_TRUE(ini.Modified());
    }
    // Once a real change is saved, only what was loaded is written, so the later duplicate
    // sections now disappear from the file too.
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nK=v\r\n\r\n[Other]\r\nx=1\r\n\r\n");
}

// An empty ident turns WriteString into a command: with a section name it erases that section, and
// with all three arguments empty it saves.
TEST(TkvIniFile, EmptyIdentErasesTheSectionOrFlushes) {
    std::string path = Copy("ini\\cr_only.ini", ScratchDir());
    TkvIniFile ini(path, false);
    ini.WriteString("T", "a", "1");
    ini.WriteString("", "", "");  // flushes
    EXPECT_FALSE(ini.Modified());
    // The file can be read while the object is still alive, because a writable object shut out
    // only other writers. This shows that the data came from the flush and not from the
    // destructor.
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=v\r\nother=1\r\n\r\n[T]\r\na=1\r\n\r\n");
    ini.WriteString("s", "", "");
    EXPECT_EQ(ini.SectionLines("S"), nullptr);
    ini.WriteString("", "", "value");  // erases the section named "", which does not exist
    ini.UpdateFile();
    EXPECT_EQ(ReadFileBytes(path), "[T]\r\na=1\r\n\r\n");
}

TEST(TkvIniFile, EraseSectionAndDeleteKey) {
    TkvIniFile ini(FixturePath("ini\\duplicates.ini"), true);
    // A read-only object can still be changed in memory; what it never does is write the result to
    // its file.
    ini.DeleteKey("a", "K");
    EXPECT_TRUE(ini.Modified());
    // Removing the last key leaves the section in the list without lines, so the pointer is valid
    // here. Only EraseSection removes the section itself.
    EXPECT_TRUE(ini.SectionLines("A")->empty());
    ini.EraseSection("other");
    // Erasing a section that is already gone is harmless.
    ini.EraseSection("other");
    TStrings names;
    ini.ReadSections(names);
    EXPECT_EQ(names, TStrings{"A"});
    ini.UpdateFile();  // read-only: only clears Modified
    EXPECT_FALSE(ini.Modified());
}

TEST(TkvIniFile, ReadSectionValuesMergesWithTheTarget) {
    TkvIniFile ini(FixturePath("ini\\cr_only.ini"), true);
    // Entries of the target whose name occurs in the section are dropped ignoring case, here
    // "OTHER=old" and "k=old". The section's lines then stand in front in their own order, and the
    // unrelated entries follow in theirs.
    TStrings target{"OTHER=old", "keep=1", "no equals", "k=old"};
    ini.ReadSectionValues("s", target);
    EXPECT_EQ(target, (TStrings{"k=v", "other=1", "keep=1", "no equals"}));
    TStrings untouched{"a=1"};
    ini.ReadSectionValues("missing", untouched);
    EXPECT_EQ(untouched, TStrings{"a=1"});
}

TEST(TkvIniFile, WriteSectionValuesSkipsLinesWithoutAName) {
    TkvIniFile ini(FixturePath("ini\\cr_only.ini"), true);
    // Existing keys are replaced where they stand and new ones appended, so "other=1" stays second
    // although it comes last in the input. A line is split at its first "=", which makes "a=b" the
    // value of "added".
    ini.WriteSectionValues("S", {"k=new", "added=a=b", "no equals", "=nameless", "other=1"});
    EXPECT_EQ(*ini.SectionLines("S"), (TStrings{"k=new", "other=1", "added=a=b"}));
}

TEST(TkvIniFile, FilesWithoutAFolderLiveInTheWindowsDirectory) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string expected = std::string(windows) + "\\kvIniFile_test.ini";
    // A file left by an earlier run would be loaded by the constructor and mix with the expected
    // content.
    DeleteFileA(expected.c_str());
    {
        TkvIniFile ini("kvIniFile_test.ini", false);
        EXPECT_EQ(ini.FileName(), expected);
        ini.WriteString("S", "k", "v");
    }
    EXPECT_EQ(ReadFileBytes(expected), "[S]\r\nk=v\r\n\r\n");
    DeleteFileA(expected.c_str());
}

TEST(TkvIniFile, AWritableObjectKeepsOtherWritersOut) {
    std::string path = Copy("ini\\plain.ini", ScratchDir());
    {
        TkvIniFile writer(path, false);
        TkvIniFile reader(path, true);  // readers are still welcome
        EXPECT_EQ(reader.ReadString("Main", "Key", ""), "Value");
        // The constructor is expected to throw, so ADD_FAILURE is reached only if a second writer
        // gets in. The first writer has to stay alive for this, which is why all of it shares one
        // block.
        try {
            TkvIniFile second(path, false);
            ADD_FAILURE() << "a second writer opened the file";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
    }
    // A read-only object does not hold the file after loading.
    TkvIniFile reader(path, true);
    // A share mode of 0 succeeds only while nobody else has the file open, which proves that the
    // reader above let go of it. The same handle then serves to lock out the next object, so it is
    // closed only after that attempt.
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    try {
        TkvIniFile blocked(path, true);
        ADD_FAILURE() << "opened a file held exclusively";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    CloseHandle(exclusive);
}

// A folder is no INI file: it reads as a missing file, and writing to it fails quietly.
TEST(TkvIniFile, AFolderReadsLikeAMissingFile) {
    std::string dir = ScratchDir();
    ASSERT_TRUE(WriteFileBytes(dir + "inner.ini", "[S]\r\nk=v\r\n"));
    // ScratchDir ends in a separator, so the folder is tried once without it and once with it; the
    // two can take different ways through the splitting of the file name.
    for (const std::string& folder : {dir.substr(0, dir.size() - 1), dir}) {
        for (bool readOnly : {true, false}) {
            TkvIniFile ini(folder, readOnly);
            EXPECT_EQ(ini.Sections().Count(), 0) << folder;
            ini.WriteString("S", "k", "v");
            ini.UpdateFile();
            // UpdateFile clears the flag even though nothing could be written, so the destructor
            // does not try again and the change is lost without an error.
            EXPECT_FALSE(ini.Modified());
        }
    }
    EXPECT_EQ(ReadFileBytes(dir + "inner.ini"), "[S]\r\nk=v\r\n");
}

// A file too large to hold in memory cannot be opened as an INI file, and is not kept open.
TEST(TkvIniFile, AFileTooLargeForMemoryIsReportedAndReleased) {
    std::string path = ScratchDir() + "huge.ini";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Moving the pointer to 0x7FFFFFFF and setting the end there gives a file one byte short of 2
    // GB without writing any data.
    SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    try {
        TkvIniFile ini(path, true);
        ADD_FAILURE() << "loaded a file of 2 GB";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    // An exclusive open would fail if the constructor had left its handle open when it threw.
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << "the file is still held";
    CloseHandle(exclusive);
    DeleteFileA(path.c_str());
}

TEST(TkvIniFile, LoadFileWritesThePreviousFileFirst) {
    std::string dir = ScratchDir();
    std::string first = dir + "first.ini";
    TkvIniFile ini(first, false);
    ini.WriteString("S", "k", "1");
    // The unsaved change belongs to the first file and must be written before the new content
    // replaces it. Nothing is changed after this call, so the destructor leaves the fixture as it
    // is; keep it that way when extending the test.
    ini.LoadFile(FixturePath("ini\\plain.ini"));
    EXPECT_EQ(ReadFileBytes(first), "[S]\r\nk=1\r\n\r\n");
    EXPECT_EQ(ini.ReadString("Main", "Key", ""), "Value");
    EXPECT_FALSE(ini.Modified());
}

// Section and key names outside ASCII compare case-insensitively in the ANSI code page too.
TEST(TkvIniFile, NamesOutsideAsciiIgnoreCase) {
    // The bytes are single characters of a Western ANSI code page, where C4 and E4 as well as C9
    // and E9 are capital and small letters of a pair.
    TkvIniFile ini(FixturePath("ini\\ansi_names.ini"), true);
    TStrings names;
    ini.ReadSections(names);
    EXPECT_EQ(names, (TStrings{"\xC4pfel", "Birnen", "\xC9T\xC9"}));
    // The key is split into two literals because a hex escape takes in all hex digits that follow:
    // "\xDFE" would be read as one character.
    EXPECT_EQ(ini.ReadString("\xE4PFEL",
                             "GR\xD6\xDF"
                             "E",
                             "-"),
              "1");
    EXPECT_EQ(ini.ReadString("\xE9t\xE9", "sommer", "-"), "3");
    EXPECT_EQ(ini.ReadString("birnen", "K", "-"), "2");
    // If the section were not recognised in this spelling, a new one would be created and the
    // original would keep its single line.
    ini.WriteString("\xE9T\xE9", "Winter", "4");
    EXPECT_EQ(ini.SectionLines("\xC9T\xC9")->size(), 2u);
}

// Notes each duplicate as name and first line of the later section, then returns false, which
// makes the loader drop the earlier section and keep the later. It reads later.front(), so the
// later section must not be empty.
bool KeepLater(void* context, const std::string& name, const TStrings&, const TStrings& later) {
    static_cast<TStrings*>(context)->push_back(name + ":" + later.front());
    return false;
}

TEST(TkvIniFile, ADuplicateSectionHandlerMayKeepTheLaterSection) {
    TStrings calls;
    TkvIniFile ini("", true);
    ini.OnDuplicateSection = KeepLater;
    ini.OnDuplicateSectionContext = &calls;
    // The handler and its context have to be set before this call, since duplicates are settled
    // during loading. With three sections named A the handler runs twice. The survivor stands
    // where the last one was in the file, so [Other] now comes first.
    ini.LoadFile(FixturePath("ini\\duplicates.ini"));
    EXPECT_EQ(calls, (TStrings{"a:k=w", "A:k=third"}));
    EXPECT_EQ(Saved(ini), (TStrings{"[Other]", "x=1", "", "[A]", "k=third", "extra=3", ""}));
}

// The hashed lookups must answer exactly like a linear case-insensitive search, also for names
// outside plain ASCII and for sections that keep changing.
TEST(TkvIniFile, IndexedLookupsMatchTheLinearSearch) {
    std::mt19937 random(4711);
    // Few letters and words of one to three characters make equal names and names that differ only
    // in case frequent. Hyphen, apostrophe and control characters are included because the
    // comparison functions of Windows may treat them differently from letters.
    const std::string alphabet = "aAbBzZ-'\xE4\xC4\xE9\xC9\x01";
    auto word = [&]() {
        std::string s;
        size_t n = 1 + random() % 3;
        for (size_t i = 0; i < n; ++i) s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 6; ++round) {
        std::string content = "[S]\r\n";
        for (int i = 0; i < 60; ++i) content += word() + "=" + std::to_string(i) + "\r\n";
        std::string path = ScratchDir() + "keys.ini";
        ASSERT_TRUE(WriteFileBytes(path, content));
        TkvIniFile ini(path, true);
        // Writes and deletions are mixed in between the lookups, so an index that was not
        // refreshed after a change would soon give a wrong answer.
        for (int step = 0; step < 200; ++step) {
            std::string ident = word();
            if (random() % 5 == 0) ini.WriteString("S", word(), "w");
            if (random() % 7 == 0) ini.DeleteKey("S", word());
            std::string expected = "-";
            // The expected value comes from a walk over the lines themselves. It stops at the
            // first match, since the first of several equal names is the one that counts.
            for (const std::string& line : *ini.SectionLines("S")) {
                size_t p = line.find('=');
                if (SameText(line.substr(0, p), ident)) {
                    expected = line.substr(p + 1);
                    break;
                }
            }
            ASSERT_EQ(ini.ReadString("s", ident, "-"), expected) << "ident [" << ident << "]";
        }
    }
}

// The index reads the caller's list, so Changed must be called after the list is altered. Once the
// first line is erased, the name is found in the former third line, now at position 1. A line
// without "=" has no name and is never found.
TEST(TLineNameIndex, FindsTheFirstLineOfANameIgnoringCase) {
    TStrings lines{"C:\\A.dll=1", "c:\\b.dll=2", "C:\\a.DLL=3", "no name", "\xC4.dll=4"};
    TLineNameIndex index(lines);
    EXPECT_EQ(index.IndexOfName("c:\\a.dll"), 0);
    EXPECT_EQ(index.IndexOfName("C:\\B.DLL"), 1);
    EXPECT_EQ(index.IndexOfName("no name"), -1);
    EXPECT_EQ(index.IndexOfName("\xE4.DLL"), 4);
    lines.erase(lines.begin());
    index.Changed();
    EXPECT_EQ(index.IndexOfName("C:\\A.dll"), 1);
}

// Outside input must never crash the reader, and what it returns keeps the reader's promises.
TEST(TkvIniFile, RandomInputKeepsTheInvariants) {
    // The seed is fixed, so a failing round can be repeated exactly.
    std::mt19937 random(1234567);
    const std::string pieces[] = {"[",
                                  "]",
                                  "=",
                                  ";",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  " ",
                                  "\t",
                                  "'",
                                  "\"",
                                  "\x1A",
                                  std::string(1, '\0'),
                                  "a",
                                  "B",
                                  "\xE4",
                                  "[s]",
                                  "k=v"};
    std::string path = ScratchDir() + "random.ini";
    for (int round = 0; round < 300; ++round) {
        std::string content;
        size_t n = random() % 200;
        for (size_t i = 0; i < n; ++i) {
            // About a quarter of the steps add a raw byte, the others a piece of INI syntax. Bytes
            // alone would seldom form a section, and pieces alone would miss odd characters.
            if (random() % 4 == 0)
                content.push_back(static_cast<char>(random() % 256));
            else
                content += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        }
        ASSERT_TRUE(WriteFileBytes(path, content));
        bool options = round % 2 == 0;
        TkvIniFile ini(path, true, options, options, options, options);
        TStrings names;
        std::vector<const TStrings*> lists;
        ini.ReadSections(names, &lists);
        for (size_t i = 0; i < names.size(); ++i) {
            // Names are compared in pairs ignoring case, because duplicates must have been settled
            // during loading whatever the input was.
            for (size_t j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(SameText(names[i], names[j])) << "duplicate section";
            for (const std::string& line : *lists[i]) {
                EXPECT_FALSE(line.empty());
                EXPECT_EQ(line.find('\r'), std::string::npos);
                EXPECT_EQ(line.find('\n'), std::string::npos);
                // Blanks and control characters at the start are trimmed, so the first character
                // lies above 32. The cast keeps bytes from 128 upwards from counting as negative.
                EXPECT_GT(static_cast<unsigned char>(line.front()), 32u);
                if (options) {
                    EXPECT_NE(line.find('='), std::string::npos) << line;
                    EXPECT_NE(line.front(), ';');
                }
            }
        }
        TStrings saved = Saved(ini);
        // Loading may drop lines and saving adds one empty line per section, yet the number of
        // lines must stay within the number of bytes read.
        EXPECT_LE(saved.size(), content.size() + 1);
    }
}

}  // namespace

// A byte-order mark read as ANSI text hides the first section behind it.
TEST(TkvIniFile, AUtf8MarkIsSkippedAndKept) {
    const std::string path = ScratchDir() + "marked.ini";
    // The three bytes in front are the UTF-8 mark. They must not become part of the first header,
    // and they have to be there again after saving.
    ASSERT_TRUE(WriteFileBytes(path, "\xEF\xBB\xBF[First]\r\nk=v\r\n[Second]\r\nx=1\r\n"));
    {
        TkvIniFile ini(path, false);
        EXPECT_EQ(ini.ReadString("First", "k", "missing"), "v");
        ini.WriteString("Second", "x", "2");
    }
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF[First]\r\nk=v\r\n\r\n[Second]\r\nx=2\r\n\r\n");
}

// Written back byte by byte as ANSI, a UTF-16 file lost its entries and its headers became
// "[\0T\0w\0o\0]".
TEST(TkvIniFile, AUtf16FileIsReadButNeverWritten) {
    const std::string dir = ScratchDir();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Widens ASCII text to UTF-16 by adding a zero byte to each character, after it in
    // little-endian order and before it in big-endian: "k" becomes 6B 00 or 00 6B. The matching
    // byte-order mark goes first.
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : ascii) {
            bytes += little ? c : '\0';
            bytes += little ? '\0' : c;
        }
        return bytes;
    };
    const std::string text = "[One]\r\nk=v\r\n[Two]\r\nx=1\r\n";
    for (const Case& c :
         {Case{"little.ini", utf16(text, true)}, Case{"big.ini", utf16(text, false)}}) {
        const std::string path = dir + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        {
            // Opened as writable on purpose: the changes below are accepted without an error, and
            // the file must still be byte for byte the same after the destructor has run.
            TkvIniFile ini(path, false);
            EXPECT_EQ(ini.ReadString("One", "k", "missing"), "v") << c.name;
            EXPECT_EQ(ini.ReadString("Two", "x", "missing"), "1") << c.name;
            ini.WriteString("Two", "x", "2");
            ini.DeleteKey("One", "k");
        }
        EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.name;
    }
}
