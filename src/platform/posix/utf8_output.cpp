// Standard output's UTF-8 text (the heard list), and the operator's bell.
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "platform/posix/terminal_text.h"
#include "platform/posix/write_all.h"

namespace platform {

void write_output_utf8(const char* text, int count) {
    if (!isatty(STDOUT_FILENO)) {
        posix::write_all(STDOUT_FILENO, text, count);
        return;
    }
    std::vector<char> shown(4 * static_cast<std::size_t>(count) + 1);
    posix::write_all(STDOUT_FILENO, shown.data(), posix::render_utf8_for_terminal(text, count, shown.data()));
}

void ring_bell() { posix::write_all(STDERR_FILENO, "\a", 1); }

}  // namespace platform
