/*
 * Loads an INI file into a list of sections holding "name=value" lines, answers lookups from it
 * and writes the whole text back after a change. LoadFile reads the bytes, TextOfFile turns them
 * into ANSI text, and Parse splits that into sections and then merges those of equal name. Reads
 * and writes of single keys go through FindKey, which uses name indexes built on first need. These
 * indexes store positions, so a line added or removed must be reported through LineAppended or
 * LinesChanged. Changes only set Modified_; UpdateFile writes them, at the latest before another
 * file is loaded or the object is destroyed.
 */
#include "kvIniFile/kvIniFile.h"

#include <cstring>

namespace {

const char CR = '\r';
const char LF = '\n';
const char CtrlZ = '\x1A';

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The name of a line: the text before its first "="; a line without one has none.
bool LineName(const std::string& line, std::string_view& name) {
    size_t p = line.find('=');
    if (p == std::string::npos) return false;
    // The view points into line and is valid only while that string stays unchanged. "=x" does
    // have a name, the empty one.
    name = std::string_view(line).substr(0, p);
    return true;
}

// The names of a section's lines, for the key index.
auto LineNames(const TStrings& lines) {
    // The list is captured by reference, so it must outlive the returned function.
    return [&lines](int32_t i, std::string_view& n) { return LineName(lines[i], n); };
}

std::string_view NameOrEmpty(const std::string& line) {
    std::string_view name;
    return LineName(line, name) ? name : std::string_view();
}

bool HasDirectoryPart(const std::string& name) {
    // A colon counts too, so "C:app.ini" is left as it is and not moved to the Windows folder.
    return name.find(':') != std::string::npos || FindLastPathDelimiter(name) != std::string::npos;
}

std::string WindowsDirectory() {
    char buffer[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    // A result above MAX_PATH is the size the call would have needed, not a length, and the buffer
    // then holds no path.
    if (n == 0 || n > MAX_PATH) return std::string();
    std::string dir(buffer, n);
    // Only a root such as "C:\" comes with a trailing backslash; LoadFile adds its own.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

// Creates every missing folder of path, parents first. Windows takes "/" for "\" in paths, and
// in a double-byte code page a 0x5C byte may be the second half of a character.
void CreateFolders(std::string path) {
    size_t last = FindLastPathDelimiter(path);
    if (last != std::string::npos && last + 1 == path.size()) path.pop_back();
    // A bare drive such as "C:" ends the recursion, as does a folder that exists already.
    if (path.size() <= 2) return;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    size_t slash = FindLastPathDelimiter(path);
    if (slash != std::string::npos && slash > 0) {
        // For "C:\A\B" the parent "C:\A" is made first, because CreateDirectoryA makes only the
        // last folder of a path.
        std::string parent = path.substr(0, slash);
        if (parent != path) CreateFolders(parent);
    }
    // The result is not looked at here: if the folder is missing, opening the file in it fails in
    // UpdateFile.
    CreateDirectoryA(path.c_str(), nullptr);
}

bool ReadWholeFile(HANDLE file, std::string& content) {
    // GetFileSize rather than GetFileSizeEx: Windows 95, 98 and Me lack the latter, and the
    // program would not even start there.
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // INVALID_FILE_SIZE can also be the low half of a real size, so only the last error tells a
    // failure from that.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    if (high != 0 || low > 0x7FFFFFFF) return false;
    content.resize(low);
    size_t done = 0;
    while (done < content.size()) {
        // Reads go in pieces of at most 16 MB: a 40 MB file takes 16, 16 and 8 MB when each read
        // is filled.
        DWORD chunk = static_cast<DWORD>(
            content.size() - done > (1u << 24) ? (1u << 24) : content.size() - done);
        DWORD read = 0;
        if (!ReadFile(file, content.data() + done, chunk, &read, nullptr)) return false;
        if (read == 0) break;
        done += read;
    }
    // If the file ended earlier than its size said, the unread tail of zero bytes is cut off.
    content.resize(done);
    return true;
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool StartsWithBytes(const std::string& content, const char* bytes, size_t count) {
    return content.size() >= count && content.compare(0, count, bytes, count) == 0;
}

}  // namespace

// A UTF-8 file may start with a byte-order mark; read as ANSI it would become part of the first
// line and hide the first section. A UTF-16 file (and, where asked for, a UTF-8 one) is read
// through its conversion to ANSI, which cannot be written back as it was: such a file is never
// rewritten. The conversion takes no best-fit look-alikes; whether it held every character is
// kept in Exact_.
std::string TkvIniFile::TextOfFile(std::string& content) {
    Utf8Mark_ = false;
    Converted_ = false;
    Exact_ = true;
    const bool utf8Mark = StartsWithBytes(content, kUtf8Mark, 3);
    std::wstring wide;
    if (ReadUtf8_ && (utf8Mark || LooksLikeUtf8(content))) {
        // The three mark bytes are skipped before converting, so they do not become a character of
        // the first line.
        Exact_ = Utf8ToWide(std::string_view(content).substr(utf8Mark ? 3 : 0), wide);
    } else if (utf8Mark) {
        // The text itself stays as it is and only the mark is taken off; UpdateFile puts it back
        // in front, so this file can still be rewritten.
        Utf8Mark_ = true;
        return content.substr(3);
    } else {
        const bool little = StartsWithBytes(content, "\xFF\xFE", 2);
        const bool big = StartsWithBytes(content, "\xFE\xFF", 2);
        // Plain ANSI text is moved out rather than copied, so the caller must not use content
        // afterwards.
        if (!little && !big) return std::move(content);
        // An odd last byte is half a character: the file is not whole.
        Exact_ = content.size() % 2 == 0;
        // The two mark bytes are not counted and an odd last byte falls away: 7 bytes give (7 - 2)
        // / 2 = 2 characters.
        wide.assign((content.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < wide.size(); ++i) {
            const unsigned char first = static_cast<unsigned char>(content[2 + 2 * i]);
            const unsigned char second = static_cast<unsigned char>(content[3 + 2 * i]);
            // The bytes 41 00 in a little-endian file and 00 41 in a big-endian one both give
            // 0x0041.
            wide[i] = static_cast<wchar_t>(little ? first | (second << 8) : (first << 8) | second);
        }
    }
    Converted_ = true;
    std::string text;
    // The conversion stands left of "&&" so that it runs, and fills text, even when Exact_ is
    // already false.
    Exact_ = WideToAnsiExact(wide, text) && Exact_;
    return text;
}

// ---------------------------------------------------------------------------------------------
// TSectionList

namespace {

uint32_t AsciiFoldHash(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // Letters are folded just as AsciiSameText folds them. Names that compare equal must hash
        // alike, or FindAscii would miss "FILES" when "Files" is stored.
        if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
        h = (h ^ u) * 16777619u;
    }
    return h;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void TNameIndex::Clear() {
    // With Built off, the next Find reads the names again from the list it is given.
    Built = false;
    SlotHash.clear();
    SlotIndex.clear();
    Used = 0;
    HasOther = false;
    SortBuilt = false;
    Sorted.clear();
}

void TNameIndex::Place(uint32_t hash, int32_t index) {
    // The table size is a power of two, so the mask picks a slot: with 16 slots, hash 0x35 starts
    // at slot 5 and moves on to 6 if that is taken. The search for a free slot ends only because
    // Add keeps the table at most half full.
    size_t mask = SlotIndex.size() - 1;
    size_t slot = hash & mask;
    while (SlotIndex[slot] >= 0) slot = (slot + 1) & mask;
    SlotHash[slot] = hash;
    SlotIndex[slot] = index;
    ++Used;
}

void TNameIndex::Grow() {
    std::vector<uint32_t> hashes;
    std::vector<int32_t> indexes;
    hashes.swap(SlotHash);
    indexes.swap(SlotIndex);
    // Sizes run 16, 32, 64 and so on, which the mask in Place and FindAscii depends on. The stored
    // hashes are placed anew, so no name has to be read again.
    size_t size = indexes.empty() ? 16 : indexes.size() * 2;
    SlotHash.assign(size, 0);
    SlotIndex.assign(size, -1);
    Used = 0;
    for (size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i] >= 0) Place(hashes[i], indexes[i]);
}

template <typename NameOf>
int32_t TNameIndex::FindAscii(std::string_view name, uint32_t hash, NameOf nameOf) const {
    // Without this test the mask of an empty table would wrap around and the loop would read
    // outside it.
    if (SlotIndex.empty()) return -1;
    size_t mask = SlotIndex.size() - 1;
    // An empty slot ends the search. That is right because entries are not taken out singly; the
    // index is cleared as a whole instead.
    for (size_t slot = hash & mask; SlotIndex[slot] >= 0; slot = (slot + 1) & mask) {
        if (SlotHash[slot] != hash) continue;
        std::string_view candidate;
        if (nameOf(SlotIndex[slot], candidate) && AsciiSameText(candidate, name))
            return SlotIndex[slot];
    }
    return -1;
}

template <typename NameOf>
void TNameIndex::Add(std::string_view name, int32_t index, NameOf nameOf) {
    if (IsPlainAscii(name)) {
        uint32_t hash = AsciiFoldHash(name);
        // A name already present keeps its first position, so among duplicate keys the earliest
        // line is the one found.
        if (FindAscii(name, hash, nameOf) < 0) {
            // Eight names fit in 16 slots, since (7 + 1) * 2 is not above 16; the ninth makes it
            // 18 and doubles the table. An empty table grows to 16 on its first name.
            if ((Used + 1) * 2 > SlotIndex.size()) Grow();
            Place(hash, index);
        }
    } else {
        // Such a name is not in the hash table; the flag sends later searches to the sorted list,
        // which holds it.
        HasOther = true;
    }
    if (SortBuilt) Sorted.emplace(SortKey(name), index);
}

template <typename NameOf>
int32_t TNameIndex::Find(std::string_view name, int32_t count, NameOf nameOf) {
    // The first search after Clear fills the index, so a list that is never searched costs
    // nothing.
    if (!Built) {
        Clear();
        Built = true;
        for (int32_t i = 0; i < count; ++i) {
            std::string_view n;
            if (nameOf(i, n)) Add(n, i, nameOf);
        }
    }
    // The hash table answers only while both the name sought and the listed ones are plain ASCII.
    // Otherwise names are compared by SortKey.
    if (!HasOther && IsPlainAscii(name)) return FindAscii(name, AsciiFoldHash(name), nameOf);
    // The sorted list is filled from the names on its first use and takes in the ASCII ones as
    // well; from then on Add keeps it current.
    if (!SortBuilt) {
        Sorted.clear();
        for (int32_t i = 0; i < count; ++i) {
            std::string_view n;
            if (nameOf(i, n)) Sorted.emplace(SortKey(n), i);
        }
        SortBuilt = true;
    }
    auto hit = Sorted.find(SortKey(name));
    return hit == Sorted.end() ? -1 : hit->second;
}

int32_t TSectionList::Find(std::string_view name) {
    return Names.Find(name, Count(), SectionNames());
}

int32_t TSectionList::IndexOf(std::string_view name) {
    int32_t index = Find(name);
    // A failed search leaves LastFound at the section found before.
    if (index >= 0) LastFound = index;
    return index;
}

int32_t TSectionList::Add(std::string name) {
    // The section gets its own heap block, so its lines stay at the same address while Items
    // grows; Parse keeps a pointer to them. Names are not checked for duplicates here.
    auto section = std::make_unique<TSection>();
    section->Name = std::move(name);
    int32_t index = Count();
    Items.push_back(std::move(section));
    // An index not yet built will read this name on its first search.
    if (Names.Built) Names.Add(Items.back()->Name, index, SectionNames());
    return index;
}

void TSectionList::Delete(int32_t index) {
    Items.erase(Items.begin() + index);
    // The sections behind the deleted one move down by one, which makes the stored positions
    // wrong.
    RebuildNameIndex();
}

void TSectionList::Clear() {
    Items.clear();
    LastFound = 0;
    RebuildNameIndex();
}

void TSectionList::RebuildNameIndex() { Names.Clear(); }

int32_t TSectionList::IndexOfKey(int32_t index, std::string_view ident) {
    TSection& section = *Items[index];
    const TStrings& lines = section.Lines;
    // A short section is searched directly: building an index would cost more.
    if (lines.size() <= 8 && !section.Keys.Built) {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view name;
            if (LineName(lines[i], name) && SameText(name, ident)) return static_cast<int32_t>(i);
        }
        return -1;
    }
    // This index is dropped by LinesChanged and extended by LineAppended; without those calls it
    // would return positions of other lines.
    return section.Keys.Find(
        ident, static_cast<int32_t>(lines.size()),
        [&lines](int32_t i, std::string_view& n) { return LineName(lines[i], n); });
}

void TSectionList::LinesChanged(int32_t index) { Items[index]->Keys.Clear(); }

void TSectionList::LineAppended(int32_t index) {
    TSection& section = *Items[index];
    std::string_view name;
    // Only the new last line is added, so appending many keys does not rebuild the index each
    // time. An index not yet built finds the line by itself.
    if (section.Keys.Built && !section.Lines.empty() && LineName(section.Lines.back(), name))
        section.Keys.Add(name, static_cast<int32_t>(section.Lines.size()) - 1,
                         LineNames(section.Lines));
}

bool TSectionList::MergeDuplicateSections(bool (*onDuplicate)(void*, const std::string&,
                                                              const TStrings&, const TStrings&),
                                          void* context) {
    if (Count() < 2) return false;
    // Sections are grouped by name in file order; survivor[first] is the section of the group
    // (keyed by its first member's index) that currently survives.
    TNameIndex groups;
    // Marking the empty index as built stops Find from filling it in advance. Names enter one at a
    // time below, so a search meets only sections that come earlier in the file.
    groups.Built = true;
    std::vector<int32_t> survivor(Items.size(), -1);
    std::vector<bool> dropped(Items.size(), false);
    bool any = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const std::string& name = Items[i]->Name;
        int32_t first = groups.Find(name, i, SectionNames());
        if (first < 0) {
            groups.Add(name, i, SectionNames());
            survivor[i] = i;
            continue;
        }
        // With sections "A", "B", "a", the last finds group 0 and meets survivor 0. If the
        // callback returns false, the two swap roles: section 2 survives, section 0 is dropped,
        // and the result is "B", "a".
        int32_t earlier = survivor[first];
        int32_t later = i;
        // Without a callback the earlier section wins. The lines of the two are not combined.
        if (onDuplicate &&
            !onDuplicate(context, name, Items[earlier]->Lines, Items[later]->Lines)) {
            std::swap(earlier, later);
            survivor[first] = earlier;
        }
        Items[later]->Lines.clear();
        dropped[later] = true;
        any = true;
    }
    if (!any) return false;
    std::vector<std::unique_ptr<TSection>> kept;
    kept.reserve(Items.size());
    for (size_t i = 0; i < Items.size(); ++i)
        if (!dropped[i]) kept.push_back(std::move(Items[i]));
    Items = std::move(kept);
    // Positions have shifted, so the remembered one and the name index start afresh.
    LastFound = 0;
    RebuildNameIndex();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TkvIniFile

TkvIniFile::TkvIniFile(const std::string& fileName, bool readOnly)
    : TkvIniFile(fileName, readOnly, true, true, true, true) {}

TkvIniFile::TkvIniFile(const std::string& fileName, bool readOnly, bool stripComments,
                       bool skipLinesWithoutEquals, bool trimAroundEquals, bool unquoteValues)
    : TkvIniFile(fileName, readOnly, stripComments, skipLinesWithoutEquals, trimAroundEquals,
                 unquoteValues, false) {}

TkvIniFile::TkvIniFile(const std::string& fileName, bool readOnly, bool stripComments,
                       bool skipLinesWithoutEquals, bool trimAroundEquals, bool unquoteValues,
                       bool readUtf8)
    : ReadOnly_(readOnly),
      ReadUtf8_(readUtf8),
      StripComments_(stripComments),
      SkipLinesWithoutEquals_(skipLinesWithoutEquals),
      TrimAroundEquals_(trimAroundEquals),
      UnquoteValues_(unquoteValues) {
    // EInOutError from LoadFile leaves the constructor, and the destructor then does not run;
    // LoadFile therefore closes its handle itself before throwing.
    LoadFile(fileName);
}

TkvIniFile::~TkvIniFile() {
    try {
        UpdateFile();
    } catch (...) {
        // A destructor must not throw; what could not be written is lost like any write error.
    }
    CloseHandle();
}

void TkvIniFile::CloseHandle() {
    if (FileHandle_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(FileHandle_);
        FileHandle_ = INVALID_HANDLE_VALUE;
    }
}

void TkvIniFile::LoadFile(const std::string& fileName) {
    // Pending changes belong to the old file, so they are written while its name, handle and
    // sections are still in place.
    UpdateFile();
    CloseHandle();
    Sections_.Clear();
    CurrentSection_ = 0;
    Utf8Mark_ = false;
    Converted_ = false;
    Exact_ = true;

    FileName_ = fileName;
    // A bare "app.ini" means the one in the Windows folder, as with the Windows profile functions.
    if (!FileName_.empty() && !HasDirectoryPart(FileName_))
        FileName_ = WindowsDirectory() + "\\" + FileName_;

    // A folder of that name is no file: like a missing file it gives an empty object.
    DWORD attributes =
        FileName_.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(FileName_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A read-only object lets others write to the file and lets go of it after loading. A
        // writable one keeps its handle until the next load or its end, and others may only read
        // meanwhile.
        if (ReadOnly_) {
            FileHandle_ =
                CreateFileA(FileName_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        } else {
            FileHandle_ =
                CreateFileA(FileName_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (FileHandle_ == INVALID_HANDLE_VALUE) throw EInOutError("Cannot open file " + FileName_);
        // A file too large for memory is as unopenable as a locked one, and is not held.
        bool loaded = false;
        try {
            std::string content;
            loaded = ReadWholeFile(FileHandle_, content);
            if (loaded) Parse(TextOfFile(content));
        } catch (const std::exception&) {
            loaded = false;
        }
        if (!loaded) {
            // Sections parsed before the failure go too, so the object does not hold half a file.
            CloseHandle();
            Sections_.Clear();
            throw EInOutError("Cannot open file " + FileName_);
        }
        if (ReadOnly_) CloseHandle();
    }
    // Filling the sections is no change; without this, a missing file could be created merely by
    // being looked at.
    Modified_ = false;
}

void TkvIniFile::Parse(std::string_view content) {
    TStrings* current = nullptr;
    // CR LF, LF and CR each end a line: a file that an editor saved with LF alone loses none of
    // its lines when an entry of it is written back (with CR LF). The empty line between CR and
    // LF is skipped like any other.
    const char* next = content.data();
    const char* const stop = content.data() + content.size();
    while (next < stop) {
        const char* start = next;
        while (next < stop && *next != CR && *next != LF) ++next;
        std::string_view line(start, static_cast<size_t>(next - start));
        // Only one end character is passed over, so CR LF yields the line and then an empty one.
        if (next < stop) ++next;
        if (line.size() == 1 && line[0] == CtrlZ) continue;
        line = TrimView(line);
        if (line.empty()) continue;
        if (StripComments_ && line[0] == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // Text between the brackets is taken untrimmed, so "[ Files ]" is a section named "
            // Files ".
            int32_t index = Sections_.Add(std::string(line.substr(1, line.size() - 2)));
            current = &Sections_.Lines(index);
            continue;
        }

        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (SkipLinesWithoutEquals_ || !current) continue;
            current->emplace_back(line);
            continue;
        }
        // Entries before the first section header belong to no section and are dropped.
        if (!current) continue;
        std::string_view name = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        // With all options on, Path = "C:\App" is stored as Path=C:\App. Stored lines thus have
        // one form, which lets ReadString return the text behind the "=" unchanged. A line with
        // nothing before the "=" keeps its blanks.
        if (TrimAroundEquals_ && equals > 0) {
            while (!name.empty() && IsSpaceOrTab(name.back())) name.remove_suffix(1);
            if (!name.empty())
                while (!value.empty() && IsSpaceOrTab(value.front())) value.remove_prefix(1);
        }
        // One pair of equal quotes is removed; a lone quote or a mixed pair stays. The length test
        // keeps a single quote character from counting as both ends.
        if (UnquoteValues_ && !name.empty() && value.size() >= 2 &&
            (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::string& stored = current->emplace_back();
        stored.reserve(name.size() + 1 + value.size());
        stored.append(name);
        stored.push_back('=');
        stored.append(value);
    }
    // Section names are unique only after this step, and lookups by name rely on that.
    Sections_.MergeDuplicateSections(OnDuplicateSection, OnDuplicateSectionContext);
}

int32_t TkvIniFile::FindKey(std::string_view section, std::string_view ident, bool create,
                            int32_t& sectionIndex) {
    // Section names are unique ignoring case, so the hashed lookup finds the entry the search
    // from CurrentSection would find.
    sectionIndex = Sections_.Count() > 0 ? Sections_.IndexOf(section) : -1;
    if (sectionIndex < 0) {
        // The new section has no lines, and UpdateFile leaves out empty sections. With create off,
        // sectionIndex stays -1 and must not be used.
        if (create) {
            sectionIndex = Sections_.Add(std::string(section));
            CurrentSection_ = sectionIndex;
        }
        return -1;
    }
    CurrentSection_ = sectionIndex;
    return Sections_.IndexOfKey(sectionIndex, ident);
}

std::string TkvIniFile::ReadString(const std::string& section, const std::string& ident,
                                   const std::string& def) {
    int32_t sectionIndex;
    int32_t line = FindKey(section, ident, false, sectionIndex);
    if (line < 0) return def;
    const std::string& text = Sections_.Lines(sectionIndex)[line];
    // Only the first "=" separates, so "Cmd=a=b" gives "a=b".
    return text.substr(text.find('=') + 1);
}

void TkvIniFile::WriteString(const std::string& section, const std::string& ident,
                             const std::string& value) {
    // An empty key is a command: with a section or a value given it erases the section, with all
    // three empty it writes pending changes to disk.
    if (ident.empty()) {
        if (!section.empty() || !value.empty()) {
            EraseSection(section);
        } else {
            UpdateFile();
        }
        return;
    }
    std::string text = ident + "=" + value;
    int32_t sectionIndex;
    int32_t line = FindKey(section, ident, true, sectionIndex);
    TStrings& lines = Sections_.Lines(sectionIndex);
    if (line < 0) {
        lines.push_back(std::move(text));
        // This has to follow the push_back, since LineAppended reads the last line.
        Sections_.LineAppended(sectionIndex);
        Modified_ = true;
    } else if (lines[line] != text) {
        // The new line has the same name apart from case, so the key index stays valid. An equal
        // line is not replaced and causes no rewrite of the file.
        lines[line] = std::move(text);
        Modified_ = true;
    }
}

int32_t TkvIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) {
    std::string text = ReadString(section, ident, std::string());
    // "0x1F" becomes "$1F", the Pascal notation for hexadecimal numbers.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = "$" + text.substr(2, 255);
    return StrToIntDef(text, def);
}

void TkvIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

bool TkvIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
    // Numbers other than 0 count as true, so "2" is true.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TkvIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TkvIniFile::ReadSection(const std::string& section, TStrings& target) {
    int32_t index = Sections_.IndexOf(section);
    if (index < 0) return;
    // Names are appended to what target already holds. A line without "=" gives an empty entry, so
    // entries still match the section's lines one for one.
    for (const std::string& line : Sections_.Lines(index)) target.emplace_back(NameOrEmpty(line));
}

void TkvIniFile::ReadSections(TStrings& target, std::vector<const TStrings*>* lines) {
    target.clear();
    if (lines) lines->clear();
    for (int32_t i = 0; i < Sections_.Count(); ++i) {
        target.push_back(Sections_.Name(i));
        // These pointers lead into the live sections and end with them, for instance when a
        // section is erased or another file is loaded.
        if (lines) lines->push_back(&Sections_.Lines(i));
    }
}

void TkvIniFile::ReadSectionValues(const std::string& section, TStrings& target) {
    int32_t index = Sections_.IndexOf(section);
    if (index < 0) return;
    // The section's lines come first, followed by those lines of target whose name it lacks: "A=1"
    // in the section and "A=0", "B=2" in target give "A=1", "B=2". Lines of target without a name
    // are kept, and a missing section leaves target as it was.
    TStrings result = Sections_.Lines(index);
    for (std::string& line : target) {
        std::string_view name;
        if (!LineName(line, name) || Sections_.IndexOfKey(index, name) < 0)
            result.push_back(std::move(line));
    }
    target = std::move(result);
}

void TkvIniFile::WriteSectionValues(const std::string& section, const TStrings& source) {
    for (const std::string& line : source) {
        size_t equals = line.find('=');
        // A line without a name would read as "erase the section": such lines are skipped.
        if (equals == std::string::npos || equals == 0) continue;
        // Going key by key replaces or adds lines, and other keys of the section stay.
        WriteString(section, line.substr(0, equals), line.substr(equals + 1));
    }
}

void TkvIniFile::EraseSection(const std::string& section) {
    int32_t index = Sections_.IndexOf(section);
    if (index < 0) return;
    Sections_.Delete(index);
    Sections_.LastFound = 0;
    Modified_ = true;
    // The erased section may have been the last one, which would leave this position beyond the
    // end.
    if (CurrentSection_ >= Sections_.Count()) CurrentSection_ = 0;
}

void TkvIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    int32_t sectionIndex;
    int32_t line = FindKey(section, ident, true, sectionIndex);
    if (line < 0) return;
    TStrings& lines = Sections_.Lines(sectionIndex);
    lines.erase(lines.begin() + line);
    // Lines behind the erased one have moved up, so the key index must be built again.
    Sections_.LinesChanged(sectionIndex);
    Modified_ = true;
}

void TkvIniFile::SaveToStrings(TStrings& target) {
    for (int32_t i = 0; i < Sections_.Count(); ++i) {
        const TStrings& lines = Sections_.Lines(i);
        // Empty sections are left out, as in UpdateFile. The text is appended to target, with a
        // blank line after each section.
        if (lines.empty()) continue;
        target.push_back("[" + Sections_.Name(i) + "]");
        target.insert(target.end(), lines.begin(), lines.end());
        target.emplace_back();
    }
}

void TkvIniFile::UpdateFile() {
    if (!Modified_) return;
    // Changes to such a file live only in memory. Clearing the flag ends the matter here, so later
    // calls return at once.
    if (FileName_.empty() || ReadOnly_ || Converted_) {
        Modified_ = false;
        return;
    }
    if (FileHandle_ == INVALID_HANDLE_VALUE) {
        // A file that was missing at load time has no handle yet; it and its folders are created
        // only now that there is something to write.
        size_t slash = FindLastPathDelimiter(FileName_);
        if (slash != std::string::npos) CreateFolders(FileName_.substr(0, slash));
        FileHandle_ = CreateFileA(FileName_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (FileHandle_ != INVALID_HANDLE_VALUE) {
        std::string out = Utf8Mark_ ? kUtf8Mark : "";
        for (int32_t i = 0; i < Sections_.Count(); ++i) {
            const TStrings& lines = Sections_.Lines(i);
            if (lines.empty()) continue;
            out += "[";
            out += Sections_.Name(i);
            out += "]\r\n";
            for (const std::string& line : lines) {
                out += line;
                out += "\r\n";
            }
            out += "\r\n";
        }
        // Loading left the file position at the end, so without going back the new text would
        // follow the old.
        SetFilePointer(FileHandle_, 0, nullptr, FILE_BEGIN);
        size_t done = 0;
        while (done < out.size()) {
            DWORD written = 0;
            DWORD chunk =
                static_cast<DWORD>(out.size() - done > (1u << 24) ? (1u << 24) : out.size() - done);
            if (!WriteFile(FileHandle_, out.data() + done, chunk, &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        // If the new text is shorter than the old, this cuts off the remainder, which would
        // otherwise be read as entries next time.
        SetEndOfFile(FileHandle_);
    }
    Modified_ = false;
}

int32_t TLineNameIndex::IndexOfName(std::string_view name) {
    // Positions come from the list as it was when indexed, so a changed list needs Changed before
    // the next search.
    return Index.Find(name, static_cast<int32_t>(Lines.size()), LineNames(Lines));
}

void TLineNameIndex::Changed() { Index.Clear(); }

const TStrings* TkvIniFile::SectionLines(const std::string& section) {
    int32_t index = Sections_.IndexOf(section);
    // Null means there is no such section, while an empty list means one without lines. The
    // pointer leads to the live lines, not to a copy.
    return index < 0 ? nullptr : &Sections_.Lines(index);
}
