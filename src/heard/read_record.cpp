#include "heard/read_record.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace heard {

namespace {

// No event is near this long; a longer line (a file that is no record) is
// skipped without being held.
constexpr std::size_t LONGEST_LINE = 1 << 20;
constexpr std::size_t CHUNK = 1 << 20;

// "YYYY-MM-DD HH:MM:SS ", the stamp every line of the text log starts with.
bool log_stamped(std::string_view line) {
    constexpr std::string_view FORM = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < FORM.size()) return false;
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (FORM[i] == 'd' ? !digit : line[i] != FORM[i]) return false;
    }
    return true;
}

struct line_reader {
    const char* path;
    heard_list& list;
    skipped_lines& skipped;
    file_contents& contents;
    event e{};

    void take(std::string_view line, bool too_long) {
        const long long number = ++contents.lines;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (number == 1) contents.starts_as_text_log = log_stamped(line);
        if (!too_long && read_event(line, &e)) {
            add_event(list, e);
            ++contents.events;
            return;
        }
        if (skipped.count++ == 0) {
            skipped.first_path = path;
            skipped.first_line = number;
        }
    }
};

}  // namespace

bool read_lines(platform::file_t file, long long limit, const std::function<void(std::string_view line, bool too_long)>& take,
                std::string* reason) {
    std::vector<char> chunk(CHUNK);
    std::string partial;  // a line that runs on into the next chunk
    bool too_long = false;
    auto give = [&](std::string_view line, bool long_line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        take(line, long_line);
    };
    // A source that never ends (a pipe kept open, a device) is read until
    // the program is asked to end; the request also cuts a blocked read
    // short, which is no failure.
    for (;;) {
        if (platform::ending_signal() != 0) return true;
        const std::size_t want =
            limit < 0 || static_cast<unsigned long long>(limit) > chunk.size() ? chunk.size() : static_cast<std::size_t>(limit);
        const int got = want == 0 ? 0 : platform::read_file(file, chunk.data(), static_cast<int>(want));
        if (got < 0) {
            if (platform::ending_signal() != 0) return true;
            *reason = "reading failed";
            return false;
        }
        const std::size_t n = static_cast<std::size_t>(got);
        if (n == 0) break;
        if (limit >= 0) limit -= static_cast<long long>(n);
        std::string_view rest(chunk.data(), n);
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            if (partial.empty()) {
                give(rest.substr(0, end), too_long);
            } else {
                too_long = too_long || partial.size() + end > LONGEST_LINE;
                if (!too_long) partial.append(rest.substr(0, end));
                give(partial, too_long);
                partial.clear();
            }
            too_long = false;
        }
        too_long = too_long || partial.size() + rest.size() > LONGEST_LINE;
        if (too_long) partial.assign(1, ' ');  // marks a line under way
        else partial.append(rest);
    }
    if (platform::ending_signal() != 0) return true;
    // A last line without its line end: a record cut short, most likely.
    if (!partial.empty() || too_long) give(partial, too_long);
    return true;
}

bool read_record(platform::file_t file, const char* path, heard_list& list, skipped_lines& skipped, std::string* reason,
                 file_contents* contents) {
    file_contents unasked;
    line_reader reader{path, list, skipped, contents ? *contents : unasked};
    return read_lines(file, -1, [&](std::string_view line, bool too_long) { reader.take(line, too_long); }, reason);
}

}  // namespace heard
