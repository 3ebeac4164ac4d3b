// Standard output and error, the same on every system: LF goes out as
// CR LF; on a screen the text is shown under the screen's character
// rules; redirected it is the exact bytes, or UTF-8 text when asked.
#include <string>
#include <vector>

#include "platform/screen_text.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/text_mode.h"

namespace platform {

namespace {

constexpr int CHUNK = 256;
bool utf8_output;

// Asked once; the broker's thread writes its notices here too, so the
// answer is settled the way a static's first use is, safe for both.
bool on_screen(int stream) {
    static const bool answers[3] = {false, is_screen(OUTPUT_STREAM), is_screen(ERROR_STREAM)};
    return answers[stream];
}

// Our lines are far shorter than a chunk; a longer text is cut where it
// must be, at worst through a two-byte character shown then as ".".
void write_text(int stream, const char* text, int count) {
    for (int done = 0; done < count; done += CHUNK) {
        const int part = count - done < CHUNK ? count - done : CHUNK;
        char crlf[2 * CHUNK];
        const int n = to_crlf(text + done, part, crlf);
        if (on_screen(stream)) {
            char32_t shown[2 * CHUNK];
            write_characters(stream, shown, shown_code_points(crlf, n, decode_cp932, shown));
        } else if (utf8_output) {
            // Standard error too: a service's journal holds both, and shows
            // a line with a CR in it as binary data.
            char utf8[4 * 2 * CHUNK];
            write_bytes(stream, utf8, utf8_text(crlf, n, decode_cp932, NATIVE_LINE_END, utf8));
        } else {
            write_bytes(stream, crlf, n);
        }
    }
}

}  // namespace

void write_output(const char* text, int count) { write_text(OUTPUT_STREAM, text, count); }

void write_error(const char* text, int count) { write_text(ERROR_STREAM, text, count); }

void redirected_output_as_utf8() { utf8_output = true; }

void write_output_utf8(const char* text, int count) {
    if (!on_screen(OUTPUT_STREAM)) {
        write_bytes(OUTPUT_STREAM, text, count);
        return;
    }
    std::vector<char32_t> shown(static_cast<std::size_t>(count));
    write_characters(OUTPUT_STREAM, shown.data(), shown_utf8_code_points(text, count, shown.data()));
}

void write_output_utf8_document(const char* text, int count) {
    const std::string mark = UTF8_FILE_MARK;
    if (!mark.empty() && !on_screen(OUTPUT_STREAM)) write_bytes(OUTPUT_STREAM, mark.data(), static_cast<int>(mark.size()));
    write_output_utf8(text, count);
}

void write_error_utf8(const char* text, int count) {
    std::vector<char> crlf(2 * static_cast<std::size_t>(count));
    const int n = to_crlf(text, count, crlf.data());
    if (on_screen(ERROR_STREAM)) {
        std::vector<char32_t> shown(static_cast<std::size_t>(n));
        write_characters(ERROR_STREAM, shown.data(), shown_utf8_code_points(crlf.data(), n, shown.data()));
    } else if (utf8_output) {
        // UTF-8 already: only the line ends become the system's own.
        std::string native;
        for (int i = 0; i < count; ++i) {
            if (text[i] == '\n') native += NATIVE_LINE_END;
            else native += text[i];
        }
        write_bytes(ERROR_STREAM, native.data(), static_cast<int>(native.size()));
    } else {
        write_bytes(ERROR_STREAM, crlf.data(), n);
    }
}

// A screen sounds the BEL it is given as a character, and shows none. A
// file or a journal would only keep it, as a byte that makes a journal
// show the line as binary data: there is nobody to hear it there.
void ring_bell() {
    const char32_t bell = U'\a';
    if (on_screen(ERROR_STREAM)) write_characters(ERROR_STREAM, &bell, 1);
}

}  // namespace platform
