// Standard input, and the screen's side of the two text streams, written
// straight to their handles: nothing waits in a C runtime buffer.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr UINT SHIFT_JIS = 932;

HANDLE handle_of(int stream) { return GetStdHandle(stream == OUTPUT_STREAM ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

}  // namespace

const char NATIVE_LINE_END[] = "\r\n";

// A Windows process whose standard handles are missing has no handle that
// a port could take the place of: CreateFile never hands out those values.
void start_up() {}

int read_input_char() {
    const int c = std::getchar();
    return c == EOF ? -1 : c;
}

long decode_cp932(const unsigned char* bytes, int count) {
    wchar_t wide[2];
    const int n = MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), count,
                                      wide, 2);
    return n == 1 ? static_cast<long>(wide[0]) : -1;
}

bool is_console(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

void write_bytes(int stream, const char* bytes, int count) {
    const HANDLE h = handle_of(stream);
    for (int sent = 0; sent < count;) {
        DWORD written = 0;
        if (!WriteFile(h, bytes + sent, static_cast<DWORD>(count - sent), &written, nullptr) || written == 0) return;
        sent += static_cast<int>(written);
    }
}

// As characters, so that they read the same whatever the console's code
// page; code page 932 is all in the basic plane, one UTF-16 unit each.
void write_characters(int stream, const char32_t* points, int count) {
    const HANDLE h = handle_of(stream);
    constexpr int PIECE = 512;
    wchar_t wide[PIECE];
    for (int done = 0; done < count; done += PIECE) {
        const int part = count - done < PIECE ? count - done : PIECE;
        for (int i = 0; i < part; ++i) wide[i] = static_cast<wchar_t>(points[done + i]);
        for (int sent = 0; sent < part;) {
            DWORD written = 0;
            if (!WriteConsoleW(h, wide + sent, static_cast<DWORD>(part - sent), &written, nullptr) || written == 0)
                return;
            sent += static_cast<int>(written);
        }
    }
}

}  // namespace platform
