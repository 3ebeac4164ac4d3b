// A file the monitor keeps a record in (the heard log, the JSON record).
// Left running for months it meets what a station's disk meets: a log
// rotated away under it, a disk that fills up and empties again. Nothing
// is lost without a word, and a line cut short never runs into the next.
#pragma once

#include <string>

#include "output/output.h"

namespace output {

struct record_file {
    const char* path = nullptr;
    const char* what = "";       // "log file", "JSON record": for the operator
    const char* line_end = "\n"; // ends a line a full disk cut short
    platform::file_t file = platform::INVALID_FILE;
    long long next_check_ms = 0;
    bool cut = false;            // the last write stopped inside a line
    long lost = 0;               // lines not written whole since the trouble began
    when lost_since{};
    // The line that tells the record how many lines it is missing, and
    // since when, once there is room again.
    std::string (*gap_line)(long lost, const when& since, const when& now) = nullptr;
};

// Opens path for f; on failure the line to tell the operator, without its
// line end: ic9100-monitor: cannot open log file "x": reason
bool open_record(record_file& f, const char* path, std::string* error_line);

// Appends one line (or a piece of one, ending in the record's line end).
// A path that names another file now (renamed, removed) is opened anew
// first, looked at no more than about once a second.
void write_record(record_file& f, const char* bytes, int count, const when& t);

// Asked from outside (log rotation has moved the file): the path is looked
// at now instead of within the second, and opened anew if it names
// another file or none.
void reopen_record(record_file& f);

// At the end: lines lost that no later line told of are told now, to the
// record if it takes the line, to the operator in any case.
void settle_record(record_file& f, const when& t);

}  // namespace output
