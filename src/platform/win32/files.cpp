// The files the monitor keeps its records in.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

HANDLE handle_of(file_t file) { return reinterpret_cast<HANDLE>(file); }

// In UTF-8, as the path the operator is told of beside it.
void say_error(DWORD error, std::string* said) {
    // As much as a line has room for.
    constexpr int REASON_SIZE = 256;
    char reason[REASON_SIZE];
    const int reason_size = REASON_SIZE;
    wchar_t wide[256];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        wide, 256, nullptr);
    int n = length == 0 ? 0
                        : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), reason, reason_size - 1,
                                              nullptr, nullptr);
    if (n == 0)
        n = std::snprintf(reason, static_cast<std::size_t>(reason_size), "error %lu", static_cast<unsigned long>(error));
    reason[n] = '\0';
    // The system's text ends in CR LF; our message ends the line itself.
    while (n > 0 && (reason[n - 1] == '\r' || reason[n - 1] == '\n' || reason[n - 1] == ' ')) reason[--n] = '\0';
    *said = reason;
}

// Paths come as UTF-8, so that a folder named in any language opens
// whatever the system's ANSI code page.
bool wide_path(const char* path, wchar_t* wide, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, size) > 0;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Shared with every other reader and writer, and for deleting too, so that
// a rotation may rename or remove the file while it is open. Only a disk
// file will do: CON, a COM port, a pipe: a console would take the radio's
// raw bytes as commands, and a pipe's reader could leave.
file_t open_shared(const char* path, DWORD access, DWORD disposition, std::string* reason) {
    wchar_t wide[MAX_PATH * 4];
    if (!wide_path(path, wide, MAX_PATH * 4)) {
        say_error(ERROR_INVALID_NAME, reason);
        return INVALID_FILE;
    }
    const HANDLE h = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        say_error(GetLastError(), reason);
        return INVALID_FILE;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *reason = "not a regular file";
        return INVALID_FILE;
    }
    return reinterpret_cast<file_t>(h);
}

}  // namespace

// Append access alone makes every write land whole at the end of the file.
// Others may read it while we run, a second monitor may append to it, and
// a rotation may rename or delete it, as on POSIX systems.
file_t open_append(const char* path, std::string* reason) {
    return open_shared(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, reason);
}

int append(file_t file, const char* bytes, int count, std::string* reason) {
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(count), &written, nullptr))
        say_error(GetLastError(), reason);
    else if (static_cast<int>(written) < count)
        say_error(ERROR_DISK_FULL, reason);
    return static_cast<int>(written);
}

bool still_named(file_t file, const char* path) {
    wchar_t wide[MAX_PATH * 4];
    if (!wide_path(path, wide, MAX_PATH * 4)) return false;
    const HANDLE named = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool same = GetFileInformationByHandle(handle_of(file), &a) && GetFileInformationByHandle(named, &b) &&
                      same_file(a, b);
    CloseHandle(named);
    return same;
}

void close_file(file_t file) { CloseHandle(handle_of(file)); }

file_t open_read(const char* path, std::string* reason) {
    return open_shared(path, GENERIC_READ, OPEN_EXISTING, reason);
}

file_t open_source(const char* path, std::string* reason) { return open_read(path, reason); }

int read_file(file_t file, char* bytes, int count) {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), bytes, static_cast<DWORD>(count), &got, nullptr)) return -1;
    return static_cast<int>(got);
}

long long file_size(file_t file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_of(file), &size) ? static_cast<long long>(size.QuadPart) : -1;
}

void seek_file(file_t file, long long offset) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN);
}

}  // namespace platform
