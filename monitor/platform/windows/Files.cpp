/*
 * Reads, writes, renames and identifies files through Win32, with wide calls on the NT family and
 * ANSI calls elsewhere. WholeFileWriter expects Open, then Write as often as needed, then Commit:
 * the bytes gather in a temporary file beside the target, which takes the target's name once they
 * are flushed and the handle is closed. A device is written directly instead. Discard, which Open
 * and the destructor also run, drops whatever was not committed. The remaining functions close the
 * handles they open, and most report failure by their return value, some with a reason in an
 * optional error string.
 */
#include "platform/Files.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/Text.h"

namespace platform {

using windows::Ansi;
using windows::IsNtFamily;
using windows::Wide;

// Exists from a successful Open until Commit or Discard; a null native_ means that no file is
// open.
struct WholeFileWriter::Native {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool inPlace = false;
    std::string target;
    // While this is not empty, Discard deletes the file it names; it stays empty for a device.
    std::string temporary;
    // Set by a failed Write and not reset, so a later Commit cannot put a partial file in the
    // target's place.
    bool failed = false;
};

namespace {

DWORD Attributes(const std::string& path) {
    return IsNtFamily() ? ::GetFileAttributesW(Wide(path).c_str())
                        : ::GetFileAttributesA(Ansi(path).c_str());
}

// Deletion is not shared, so the file cannot be renamed or deleted while the handle is open.
// Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, which KindOf and FileSize count on.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    return IsNtFamily() ? ::CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)
                        : ::CreateFileA(Ansi(path).c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsDevice(HANDLE file) {
    const DWORD type = ::GetFileType(file);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Reads the thread's last error, so call it before another system call can overwrite that.
std::string Failure() { return windows::ErrorMessage(::GetLastError()); }

bool Replace(const std::string& from, const std::string& to) {
    if (IsNtFamily()) {
        // Without MOVEFILE_COPY_ALLOWED the move must stay on one volume; write-through makes the
        // call wait until the move has reached the disk.
        return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // The Windows 9x family renames only onto a free name.
    const std::string a = Ansi(from);
    const std::string b = Ansi(to);
    // A missing target skips the deletion; one that cannot be deleted ends the attempt with the
    // source still under its own name.
    if (::GetFileAttributesA(b.c_str()) != INVALID_FILE_ATTRIBUTES && !::DeleteFileA(b.c_str()))
        return false;
    return ::MoveFileA(a.c_str(), b.c_str()) != 0;
}

void Remove(const std::string& path) {
    if (IsNtFamily()) {
        ::DeleteFileW(Wide(path).c_str());
    } else {
        ::DeleteFileA(Ansi(path).c_str());
    }
}

}  // namespace

PathKind KindOf(const std::string& path) {
    // Devices ("NUL", "COM1", "\\.\pipe\name") are told by what opening them gives.
    const HANDLE file = OpenFile(path, 0, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        const bool device = IsDevice(file);
        ::CloseHandle(file);
        if (device) return PathKind::Device;
    }
    // Folders, and files that refuse to open, arrive here too, since attributes can be read
    // without a handle from OpenFile.
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

std::int64_t FileSize(const std::string& path) {
    const HANDLE file = OpenFile(path, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a valid low half, as for a file of 4294967295 bytes, so the last
    // error has to decide.
    const bool failed = low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR;
    ::CloseHandle(file);
    if (failed) return -1;
    // The halves join into 64 bits: high 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter() { Discard(); }

bool WholeFileWriter::Open(const std::string& path) {
    // A file still open from an earlier Open is dropped without being committed.
    Discard();
    error_.clear();
    native_ = std::make_unique<Native>();
    Native& n = *native_;
    n.target = path;
    const PathKind kind = KindOf(path);
    if (kind == PathKind::Folder) {
        error_ = "\"" + path + "\" is a folder";
        native_.reset();
        return false;
    }
    if (kind == PathKind::Device) {
        n.inPlace = true;
        n.file = OpenFile(path, GENERIC_WRITE, OPEN_EXISTING);
    } else {
        static LONG serial = 0;
        n.temporary = path + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(::InterlockedIncrement(&serial)) + ".tmp";
        // CREATE_NEW fails on a name already taken, so a file that is already there is not
        // overwritten.
        n.file = OpenFile(n.temporary, GENERIC_WRITE, CREATE_NEW);
        if (n.file == INVALID_HANDLE_VALUE) n.temporary.clear();
    }
    if (n.file == INVALID_HANDLE_VALUE) {
        error_ = Failure();
        native_.reset();
        return false;
    }
    return true;
}

bool WholeFileWriter::Write(std::string_view bytes) {
    if (!native_ || native_->failed) return false;
    while (!bytes.empty()) {
        // Pieces of at most 1 MiB fit a DWORD whatever the view's size; 2.5 MiB takes at least
        // three rounds.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        // A successful call that wrote nothing counts as failure, or the loop would not end.
        if (!::WriteFile(native_->file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            error_ = Failure();
            native_->failed = true;
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool WholeFileWriter::Commit() {
    if (!native_) {
        // After a failed Open the reason it left in error_ is kept.
        if (error_.empty()) error_ = "no file is open";
        return false;
    }
    Native& n = *native_;
    // After a failed Write the steps below are skipped apart from closing and discarding, and
    // error_ keeps that write's reason.
    bool ok = !n.failed;
    // A device may have nothing to flush to.
    if (ok && !::FlushFileBuffers(n.file) && !n.inPlace) {
        error_ = Failure();
        ok = false;
    }
    const HANDLE file = n.file;
    // Cleared so that Discard does not close the same handle a second time.
    n.file = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file) && ok) {
        error_ = Failure();
        ok = false;
    }
    // The handle must be closed by now, because it does not share deletion and would block the
    // rename.
    if (ok && !n.inPlace && !Replace(n.temporary, n.target)) {
        error_ = Failure();
        ok = false;
    }
    // The temporary name no longer exists after the rename, so Discard has nothing to delete.
    if (ok) n.temporary.clear();
    Discard();
    return ok;
}

// Closes before removing, since the open handle would block the deletion. It leaves error_ alone,
// so Commit's reason outlives it.
void WholeFileWriter::Discard() {
    if (!native_) return;
    if (native_->file != INVALID_HANDLE_VALUE) ::CloseHandle(native_->file);
    if (!native_->temporary.empty()) Remove(native_->temporary);
    native_.reset();
}

bool WholeFileWriter::InPlace() const { return native_ && native_->inPlace; }

bool AppendToFile(const std::string& path, std::string_view bytes) {
    // OPEN_ALWAYS makes a missing file and keeps the contents of an existing one.
    const HANDLE file = OpenFile(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = ::SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
              ::GetLastError() == NO_ERROR;
    while (ok && !bytes.empty()) {
        DWORD written = 0;
        ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written > 0;
        if (ok) bytes.remove_prefix(written);
    }
    // The system call stands first here and in the return, so flushing and closing happen even
    // after a failed write.
    ok = ::FlushFileBuffers(file) && ok;
    return ::CloseHandle(file) && ok;
}

bool MakeOneFolder(const std::string& path, std::string* error) {
    const bool made = IsNtFamily() ? ::CreateDirectoryW(Wide(path).c_str(), nullptr)
                                   : ::CreateDirectoryA(Ansi(path).c_str(), nullptr);
    // A folder that already exists counts as success. Just the last part of the path is made, so
    // its parent must exist.
    if (made || KindOf(path) == PathKind::Folder) return true;
    if (error) *error = Failure();
    return false;
}

// A folder's read-only attribute says nothing about new files on Windows:
// making one tells.
bool FolderWritable(const std::string& folder) {
    static LONG serial = 0;
    const std::string probe = folder + "\\~bytewell-" + std::to_string(::GetCurrentProcessId()) +
                              "-" + std::to_string(::InterlockedIncrement(&serial)) + ".tmp";
    // CREATE_NEW keeps the probe from opening a file that already has this name.
    const HANDLE file = OpenFile(probe, GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    Remove(probe);
    return true;
}

std::string CanonicalPath(const std::string& path) {
    if (KindOf(path) == PathKind::Missing) return {};
    if (IsNtFamily()) {
        wchar_t full[MAX_PATH * 4];
        const DWORD length = ::GetFullPathNameW(Wide(path).c_str(), MAX_PATH * 4, full, nullptr);
        // A result at or above the buffer's size is the room needed, not a length written, so the
        // buffer holds no usable path.
        if (length == 0 || length >= MAX_PATH * 4) return {};
        wchar_t longer[MAX_PATH * 4];
        const DWORD longLength = ::GetLongPathNameW(full, longer, MAX_PATH * 4);
        // Short names are expanded, such as PROGRA~1 to Program Files; if that fails, the full
        // path is returned as it is.
        return windows::Utf8(longLength && longLength < MAX_PATH * 4 ? longer : full);
    }
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(Ansi(path).c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return {};
    return windows::FromAnsi(full);
}

namespace {

// The file's information read through a handle that asks for no access, so
// a file that others hold open is read too.
bool FileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open as well, so SameFile can compare them; sharing
    // deletion admits files that another handle has open for deletion.
    const HANDLE file =
        IsNtFamily() ? ::CreateFileW(Wide(path).c_str(), 0, share | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                     : ::CreateFileA(Ansi(path).c_str(), 0, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool read = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return read;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!FileInformation(a, first) || !FileInformation(b, second)) return false;
    // A file index is unique just within its volume, so the serial number must match too. Two hard
    // links to one file compare equal; a path that cannot be opened equals nothing, not even
    // itself.
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Folders open successfully above, so they are turned away here by attribute.
    if (!FileInformation(path, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool OpenFilesCanBeMoved() { return false; }

namespace {

bool WriteStandardHandle(DWORD which, std::string_view bytes, std::string* error) {
    const HANDLE output = ::GetStdHandle(which);
    // Null means the process has no such handle, as in a windowed program started without a
    // console. That sets no last error, hence the fixed code.
    if (output == INVALID_HANDLE_VALUE || output == nullptr) {
        if (error) *error = windows::ErrorMessage(ERROR_INVALID_HANDLE);
        return false;
    }
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0) {
            if (error) *error = Failure();
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool WriteStandardOutput(std::string_view bytes, std::string* error) {
    return WriteStandardHandle(STD_OUTPUT_HANDLE, bytes, error);
}

bool WriteStandardError(std::string_view bytes, std::string* error) {
    return WriteStandardHandle(STD_ERROR_HANDLE, bytes, error);
}

std::string LastErrorText() { return windows::ErrorMessage(::GetLastError()); }

}  // namespace platform

namespace platform {

bool CopyToNewFile(const std::string& source, const std::string& target, std::string* error) {
    const HANDLE from = OpenFile(source, GENERIC_READ, OPEN_EXISTING);
    if (from == INVALID_HANDLE_VALUE) {
        if (error) *error = Failure();
        return false;
    }
    // An existing target makes this fail and stays untouched, which also means the removal below
    // concerns a file made here.
    const HANDLE to = OpenFile(target, GENERIC_WRITE, CREATE_NEW);
    if (to == INVALID_HANDLE_VALUE) {
        if (error) *error = Failure();
        ::CloseHandle(from);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) break;
        DWORD done = 0;
        while (ok && done < got) {
            DWORD written = 0;
            ok = ::WriteFile(to, buffer + done, got - done, &written, nullptr) && written > 0;
            done += written;
        }
        if (!ok) break;
    }
    ok = ok && ::FlushFileBuffers(to);
    // The reason is taken before the handles are closed, as those calls may replace the last
    // error.
    const std::string reason = ok ? std::string() : Failure();
    ok = ::CloseHandle(to) && ok;
    ::CloseHandle(from);
    if (!ok) {
        // Both handles are closed by now, so the incomplete copy can be deleted.
        Remove(target);
        if (error) *error = reason.empty() ? Failure() : reason;
    }
    return ok;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, std::string* error) {
    // MoveFile never replaces a file.
    const bool moved = IsNtFamily() ? ::MoveFileW(Wide(from).c_str(), Wide(to).c_str())
                                    : ::MoveFileA(Ansi(from).c_str(), Ansi(to).c_str());
    if (!moved && error) *error = Failure();
    return moved;
}

bool RemoveFile(const std::string& path) {
    Remove(path);
    // Success is judged by whether the path is gone, so a file that was already missing gives
    // true.
    return Attributes(path) == INVALID_FILE_ATTRIBUTES;
}

bool FileWritable(const std::string& path) {
    // Attributes alone decide: a missing path, a folder or a read-only file gives false, and
    // access rights are not consulted.
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

}  // namespace platform
