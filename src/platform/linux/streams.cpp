// Standard input, and the screen's side of the two text streams.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/linux/terminal_text.h"
#include "platform/linux/write_all.h"
#include "platform/screen.h"

namespace platform {

const char NATIVE_LINE_END[] = "\n";
// Programs here take UTF-8 as given; a mark would be part of the first field.
const char UTF8_FILE_MARK[] = "";

int read_input_char() {
    const int c = std::getchar();
    return c == EOF ? -1 : c;
}

bool is_screen(int stream) { return isatty(stream) == 1; }

void write_bytes(int stream, const char* bytes, int count) { posix::write_all(stream, bytes, count); }

void write_characters(int stream, const char32_t* points, int count) {
    // A character takes at most 4 bytes in the terminal's character set.
    constexpr int PIECE = 512;
    char text[4 * PIECE];
    for (int done = 0; done < count; done += PIECE) {
        const int part = count - done < PIECE ? count - done : PIECE;
        posix::write_all(stream, text, posix::encode_for_terminal(points + done, part, text));
    }
}

}  // namespace platform
