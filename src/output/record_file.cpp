#include "output/record_file.h"

#include "output/local_time.h"

#include <cstdio>

namespace output {

namespace {

// How often the path is compared with the open file: rotation is rare, and
// the look costs a system call or two.
constexpr long long CHECK_EVERY_MS = 1000;


// The file's path is UTF-8, as the command line gave it.
void tell_operator(const std::string& text) {
    platform::write_error_utf8(text.data(), static_cast<int>(text.size()));
}

std::string named(const record_file& f) { return std::string(f.what) + " \"" + f.path + "\""; }

std::string stamp_text(const when& t) {
    char text[LOCAL_TIME_SIZE];
    write_local_time(t, text);
    return std::string(text, LOCAL_TIME_SIZE);
}

// The operator hears of the trouble once when it starts and once when it
// is over, never once a line.
void lose(record_file& f, const when& t, const std::string& reason) {
    if (f.lost++ == 0) {
        f.lost_since = t;
        tell_operator(platform::ERROR_PREFIX + std::string("cannot write to the ") + named(f) + ": " + reason +
                      "; the lines lost are counted until it takes them again\n");
    }
}

// One write, with the line a full disk cut short ended first. true when
// the file took every byte.
bool put(record_file& f, const char* line, int count, std::string* reason) {
    std::string repaired;
    if (f.cut) {
        repaired = std::string(f.line_end) + std::string(line, static_cast<std::size_t>(count));
        line = repaired.data();
        count = static_cast<int>(repaired.size());
    }
    const int taken = platform::append(f.file, line, count, reason);
    if (taken == count) {
        f.cut = false;
        return true;
    }
    if (taken > 0) f.cut = true;
    return false;
}

void reopen_if_moved(record_file& f, std::string* reason) {
    const long long now = platform::clock_ms();
    if (now < f.next_check_ms) return;
    f.next_check_ms = now + CHECK_EVERY_MS;
    if (f.file != platform::INVALID_FILE && platform::still_named(f.file, f.path)) return;
    if (f.file != platform::INVALID_FILE) platform::close_file(f.file);
    // A new file: whatever the old one was cut short in stays there.
    f.cut = false;
    f.file = platform::open_append(f.path, reason);
}

std::string lines_lost(const record_file& f) {
    return std::to_string(f.lost) + (f.lost == 1 ? " line was" : " lines were") + " lost from " +
           stamp_text(f.lost_since) + " on";
}

// The line that tells the record of its gap; true once it is written.
bool record_the_gap(record_file& f, const when& t, std::string* reason) {
    const std::string gap = f.gap_line(f.lost, f.lost_since, t);
    if (!put(f, gap.data(), static_cast<int>(gap.size()), reason)) return false;
    tell_operator(platform::ERROR_PREFIX + std::string("the ") + named(f) + " takes lines again; " + lines_lost(f) + "\n");
    f.lost = 0;
    return true;
}

}  // namespace

bool open_record(record_file& f, const char* path, std::string* error_line) {
    std::string reason;
    f.path = path;
    f.file = platform::open_append(path, &reason);
    f.next_check_ms = platform::clock_ms() + CHECK_EVERY_MS;
    if (f.file != platform::INVALID_FILE) return true;
    *error_line = platform::ERROR_PREFIX + std::string("cannot open ") + named(f) + ": " + reason;
    return false;
}

void write_record(record_file& f, const char* bytes, int count, const when& t) {
    std::string reason;
    reopen_if_moved(f, &reason);
    if (f.file == platform::INVALID_FILE) {
        lose(f, t, reason);
        return;
    }
    if (f.lost > 0 && !record_the_gap(f, t, &reason)) {
        lose(f, t, reason);
        return;
    }
    if (!put(f, bytes, count, &reason)) lose(f, t, reason);
}

void reopen_record(record_file& f) {
    std::string reason;
    f.next_check_ms = 0;
    // A path that cannot be opened is told by the next line, as any other.
    reopen_if_moved(f, &reason);
}

void settle_record(record_file& f, const when& t) {
    if (f.lost == 0) return;
    std::string reason;
    // The end may come long after the disk has room again and before any
    // other line: the record still learns of its gap, and the operator
    // hears how it ended either way.
    f.next_check_ms = 0;
    reopen_if_moved(f, &reason);
    if (f.file != platform::INVALID_FILE && record_the_gap(f, t, &reason)) return;
    tell_operator(platform::ERROR_PREFIX + std::string("the ") + named(f) + " never took them again; " + lines_lost(f) + "\n");
}

}  // namespace output
