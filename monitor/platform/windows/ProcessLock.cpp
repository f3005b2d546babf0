/*
 * Lets one process at a time hold a lock on a file, and tells whether a process id is in use.
 * TakeProcessLock opens the file, tries the lock without waiting, and then either writes its own
 * text or reads the one the holder left. The open handle carries the lock, so it is kept on
 * success and closed on the refused and failed paths.
 */
#include "platform/ProcessLock.h"

#include <windows.h>

#include "platform/windows/Text.h"

namespace platform {
namespace {

// The lock covers one byte far past the holder's line, so the line stays
// readable for a refused process.
constexpr DWORD kLockOffset = 0x7FFFFFF0;

HANDLE OpenLockFile(const std::string& path) {
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    // Sharing both ways lets a second process open the file while the holder has it; otherwise the
    // open itself would fail and the result would be Failed, not HeldByOther.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    return windows::IsNtFamily()
               ? ::CreateFileW(windows::Wide(path).c_str(), access, share, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
               : ::CreateFileA(windows::Ansi(path).c_str(), access, share, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Lock(HANDLE file) {
    if (windows::IsNtFamily()) {
        OVERLAPPED at{};
        at.Offset = kLockOffset;
        return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &at) != 0;
    }
    return ::LockFile(file, kLockOffset, 0, 1, 0) != 0;
}

}  // namespace

LockResult TakeProcessLock(const std::string& path, const std::string& holderText,
                           std::string* otherText, std::string* error) {
    // Kept open, never closed: the system closes it, and lets go of the lock,
    // when the process ends.
    const HANDLE file = OpenLockFile(path);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = windows::ErrorMessage(::GetLastError());
        return LockResult::Failed;
    }
    if (Lock(file)) {
        // Cut to nothing first, so that a longer text from an earlier holder leaves no tail behind
        // this one.
        DWORD written = 0;
        ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file);
        ::WriteFile(file, holderText.data(), static_cast<DWORD>(holderText.size()), &written,
                    nullptr);
        ::FlushFileBuffers(file);
        return LockResult::Held;
    }
    // Taken before any other call can replace it. The two codes below mean that the byte is locked
    // elsewhere; others are real failures.
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_LOCK_VIOLATION && failure != ERROR_IO_PENDING) {
        if (error) *error = windows::ErrorMessage(failure);
        ::CloseHandle(file);
        return LockResult::Failed;
    }
    if (otherText) {
        char text[256];
        DWORD got = 0;
        // A fresh handle reads from the start of the file. At most 256 bytes are taken, without a
        // terminating null, and a failed read gives an empty text.
        if (!::ReadFile(file, text, sizeof text, &got, nullptr)) got = 0;
        otherText->assign(text, got);
    }
    ::CloseHandle(file);
    return LockResult::HeldByOther;
}

std::int64_t CurrentProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRunning(std::int64_t pid) {
    if (pid <= 0) return false;
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Being denied access proves that the process exists.
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle is set once its process has ended, and an ended process can still be opened
    // while someone holds a handle to it, so opening alone proves nothing.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace platform
