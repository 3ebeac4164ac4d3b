// Standard output's UTF-8 text (the heard list), and the operator's bell.
#include <windows.h>

#include <string>

#include "platform/console_text.h"
#include "platform/platform.h"

namespace platform {

namespace {

bool on_console(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

void write_bytes(HANDLE h, const char* bytes, int count) {
    for (int sent = 0; sent < count;) {
        DWORD written = 0;
        if (!WriteFile(h, bytes + sent, static_cast<DWORD>(count - sent), &written, nullptr) || written == 0) return;
        sent += static_cast<int>(written);
    }
}

void write_wide(HANDLE h, const std::wstring& wide) {
    for (std::size_t sent = 0; sent < wide.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(h, wide.data() + sent, static_cast<DWORD>(wide.size() - sent), &written, nullptr) ||
            written == 0)
            return;
        sent += written;
    }
}

}  // namespace

// On a console as characters, whatever its code page, by the rules the
// reports follow there; redirected, the UTF-8 bytes.
void write_output_utf8(const char* text, int count) {
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!on_console(h)) {
        write_bytes(h, text, count);
        return;
    }
    std::u32string shown(static_cast<std::size_t>(count), U'\0');
    shown.resize(static_cast<std::size_t>(shown_utf8_code_points(text, count, shown.data())));
    std::wstring wide;
    wide.reserve(shown.size());
    for (const char32_t c : shown) {
        if (c < 0x10000) {
            wide += static_cast<wchar_t>(c);
        } else {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    write_wide(h, wide);
}

// A console sounds the BEL it is given as a character; redirected, the byte.
void ring_bell() {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (on_console(h)) write_wide(h, L"\a");
    else write_bytes(h, "\a", 1);
}

}  // namespace platform
