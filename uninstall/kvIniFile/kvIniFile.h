// TkvIniFile: an INI-style text file read completely into memory, answered from memory and
// written back whole when changed. Its line reader and normalisation differ on purpose from the
// system's profile functions: CR LF, LF and CR each end a line (written back as CR LF), comments,
// lines without "=" and quotes around values can be stripped, and of two sections with the same
// name (ignoring case) the first wins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/kvStrings.h"

// The I/O error an INI file that exists but cannot be opened raises: "Cannot open file <name>".
class EInOutError : public std::runtime_error {
  public:
    explicit EInOutError(const std::string& message) : std::runtime_error(message) {}
};

// Maps names to the first index holding them, ignoring case. Plain ASCII names are hashed
// by their upper-case form; as soon as another name or query shows up, all names are also
// hashed by the locale's sort key, so that every answer equals the linear SameText search.
// Its templates live in kvIniFile.cpp: use it through TSectionList or TLineNameIndex.
class TNameIndex {
  public:
    bool Built = false;
    void Clear();
    // Adds a name at an index above all indexes added before; a name already present
    // keeps its first index.
    template <typename NameOf>
    void Add(std::string_view name, int32_t index, NameOf nameOf);
    // Builds the index over count names on first use.
    template <typename NameOf>
    int32_t Find(std::string_view name, int32_t count, NameOf nameOf);

  private:
    template <typename NameOf>
    int32_t FindAscii(std::string_view name, uint32_t hash, NameOf nameOf) const;
    void Place(uint32_t hash, int32_t index);
    void Grow();

    // Open addressing over the plain ASCII names: their upper-case hash and index.
    std::vector<uint32_t> SlotHash;
    std::vector<int32_t> SlotIndex;  // -1: free
    size_t Used = 0;
    bool HasOther = false;
    bool SortBuilt = false;
    std::unordered_map<std::string, int32_t> Sorted;  // all names, by sort key
};

// The sections of one file in file order, each a name with its lines (name=value). Lookups by
// name go through case-insensitive hash indexes that give exactly the answers of the linear
// case-insensitive searches: section names are unique ignoring case, and for keys the index
// keeps the first line of each name.
class TSectionList {
  public:
    TSectionList() = default;
    TSectionList(const TSectionList&) = delete;
    TSectionList& operator=(const TSectionList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    const std::string& Name(int32_t index) const { return Items[index]->Name; }
    // The line list of a section; it stays at the same address while the section exists. After
    // changing it through this reference call LinesChanged.
    TStrings& Lines(int32_t index) { return Items[index]->Lines; }
    const TStrings& Lines(int32_t index) const { return Items[index]->Lines; }

    // Index of the section named name (ignoring case) or -1; a hit updates LastFound.
    int32_t IndexOf(std::string_view name);
    // Appends a section; returns its index. The caller keeps names unique ignoring case.
    int32_t Add(std::string name);
    void Delete(int32_t index);
    void Clear();

    // Index of the first line of section index whose name (text before the first "=") equals
    // ident ignoring case, or -1.
    int32_t IndexOfKey(int32_t index, std::string_view ident);
    // Drops the key index of a section whose lines changed.
    void LinesChanged(int32_t index);
    // Tells the key index about a line appended to section index (cheaper than LinesChanged).
    void LineAppended(int32_t index);

    // Of sections with the same name (ignoring case) the first in file order survives, unless
    // onDuplicate (when given) returns false, which makes the later one the survivor. The lines
    // of sections dropped are not merged. True when a section was dropped.
    bool MergeDuplicateSections(bool (*onDuplicate)(void*, const std::string&, const TStrings&,
                                                    const TStrings&),
                                void* context);

    int32_t LastFound = 0;

  private:
    struct TSection {
        std::string Name;
        TStrings Lines;
        TNameIndex Keys;
    };

    int32_t Find(std::string_view name);
    void RebuildNameIndex();
    auto SectionNames() const {
        return [this](int32_t i, std::string_view& n) {
            n = Items[i]->Name;
            return true;
        };
    }

    std::vector<std::unique_ptr<TSection>> Items;
    TNameIndex Names;
};

// The first line of a list whose name (text before the first "=") equals a name ignoring case,
// through the same hashed index as TkvIniFile's key lookups: for loops that look up every line
// of one list in another (kept shared files, ...) without becoming quadratic.
class TLineNameIndex {
  public:
    explicit TLineNameIndex(const TStrings& lines) : Lines(lines) {}
    TLineNameIndex(const TLineNameIndex&) = delete;
    TLineNameIndex& operator=(const TLineNameIndex&) = delete;

    // Index of the first line named name, or -1.
    int32_t IndexOfName(std::string_view name);
    // Must be called after the list changed (the index is rebuilt on the next lookup).
    void Changed();

  private:
    const TStrings& Lines;
    TNameIndex Index;
};

// A callback that decides which of two same-named sections survives: true keeps the earlier.
using TDuplicateSectionEvent = bool (*)(void* context, const std::string& name,
                                        const TStrings& earlier, const TStrings& later);

class TkvIniFile {
  public:
    // All four parsing options on.
    TkvIniFile(const std::string& fileName, bool readOnly);
    TkvIniFile(const std::string& fileName, bool readOnly, bool stripComments,
               bool skipLinesWithoutEquals, bool trimAroundEquals, bool unquoteValues);
    // readUtf8: a file in UTF-8 (with a byte-order mark, or valid UTF-8 holding characters
    // beyond ASCII) is read through its conversion to ANSI, like a UTF-16 file; otherwise its
    // bytes are taken as ANSI.
    TkvIniFile(const std::string& fileName, bool readOnly, bool stripComments,
               bool skipLinesWithoutEquals, bool trimAroundEquals, bool unquoteValues,
               bool readUtf8);
    TkvIniFile(const TkvIniFile&) = delete;
    TkvIniFile& operator=(const TkvIniFile&) = delete;

    // The fourteen operations come first and in this order: they are the class's table of
    // virtual operations, slots 0 to 13.
    virtual std::string ReadString(const std::string& section, const std::string& ident,
                                   const std::string& def);
    virtual void WriteString(const std::string& section, const std::string& ident,
                             const std::string& value);
    virtual int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def);
    virtual void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    virtual bool ReadBool(const std::string& section, const std::string& ident, bool def);
    virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Appends the key names of the section.
    virtual void ReadSection(const std::string& section, TStrings& target);
    // Replaces target by all section names; lines (if given) receives each section's line list,
    // owned by this object.
    virtual void ReadSections(TStrings& target, std::vector<const TStrings*>* lines = nullptr);
    // target := the section's lines, then the lines of target's previous contents whose names
    // do not occur in the section. A missing section leaves target unchanged.
    virtual void ReadSectionValues(const std::string& section, TStrings& target);
    virtual void WriteSectionValues(const std::string& section, const TStrings& source);
    virtual void EraseSection(const std::string& section);
    virtual void DeleteKey(const std::string& section, const std::string& ident);
    // Appends the file as it would be written.
    virtual void SaveToStrings(TStrings& target);
    // Writes the file when modified.
    virtual void UpdateFile();

    // Writes pending changes (UpdateFile) and closes the file.
    virtual ~TkvIniFile();

    // Writes pending changes of the current file, then loads fileName. A UTF-8 byte-order mark
    // at the start is skipped (and written back); a file starting with a UTF-16 byte-order mark
    // (or a UTF-8 one, when the object reads UTF-8) is read through its conversion to ANSI and
    // never written back, whatever changes.
    void LoadFile(const std::string& fileName);

    // False when the file was read through a conversion to ANSI in which some character had no
    // exact form (it became "?" or a look-alike, or the UTF-8 was broken): the text in memory
    // then names other things than the file does.
    bool HeldExactly() const { return Exact_; }

    // The lines of a section in file order, or nullptr when there is no such section. Valid
    // until the object changes.
    const TStrings* SectionLines(const std::string& section);

    const std::string& FileName() const { return FileName_; }
    bool Modified() const { return Modified_; }
    bool ReadOnly() const { return ReadOnly_; }
    TSectionList& Sections() { return Sections_; }

    TDuplicateSectionEvent OnDuplicateSection = nullptr;
    void* OnDuplicateSectionContext = nullptr;

  private:
    // Line index of ident in section, or -1; lines is the section's index or -1. With create a
    // missing section is appended.
    int32_t FindKey(std::string_view section, std::string_view ident, bool create,
                    int32_t& sectionIndex);
    void Parse(std::string_view content);
    // The file's bytes as ANSI text, its byte-order mark noted and removed.
    std::string TextOfFile(std::string& content);
    void CloseHandle();

    std::string FileName_;
    HANDLE FileHandle_ = INVALID_HANDLE_VALUE;
    bool Modified_ = false;
    TSectionList Sections_;
    int32_t CurrentSection_ = 0;
    bool ReadOnly_ = false;
    bool Utf8Mark_ = false;   // written back with the UTF-8 byte-order mark it had
    bool Converted_ = false;  // read through a conversion from Unicode, so never written back
    bool Exact_ = true;       // that conversion kept every character
    bool ReadUtf8_ = false;
    bool StripComments_ = true;
    bool SkipLinesWithoutEquals_ = true;
    bool TrimAroundEquals_ = true;
    bool UnquoteValues_ = true;
};
