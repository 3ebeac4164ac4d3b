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
// Excel reads a CSV without it in the ANSI code page (Shift-JIS in Japan).
const char UTF8_FILE_MARK[] = "\xEF\xBB\xBF";

// A Windows process whose standard handles are missing has no handle that
// a port could take the place of: CreateFile never hands out those values.
void start_up() {}

// The console's Ctrl-C and close end the program as they always have.
int ending_signal() { return 0; }

void end_as_signal(int) {}

void end_at_once_when_asked() {}

bool records_to_reopen() { return false; }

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

bool is_screen(int stream) {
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
    wchar_t wide[2 * PIECE];  // UTF-16: a character beyond the basic plane takes two
    for (int done = 0; done < count; done += PIECE) {
        const int part = count - done < PIECE ? count - done : PIECE;
        int n = 0;
        for (int i = 0; i < part; ++i) {
            const char32_t c = points[done + i];
            if (c < 0x10000) {
                wide[n++] = static_cast<wchar_t>(c);
            } else {
                wide[n++] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                wide[n++] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        for (int sent = 0; sent < n;) {
            DWORD written = 0;
            if (!WriteConsoleW(h, wide + sent, static_cast<DWORD>(n - sent), &written, nullptr) || written == 0)
                return;
            sent += static_cast<int>(written);
        }
    }
}

}  // namespace platform
