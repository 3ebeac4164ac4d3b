// A record file read as a stream, line by line: memory grows with the
// stations heard, never with the length of the record.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "heard/heard_list.h"
#include "platform/platform.h"

namespace heard {

// Lines that were no event: how many, and where the first one was.
struct skipped_lines {
    long long count = 0;
    std::string first_path;
    long long first_line = 0;
};

// What one file held: a file of lines none of which is an event is no
// record at all, most likely the text log (--log), whose lines start with
// a time stamp.
struct file_contents {
    long long lines = 0;
    long long events = 0;
    bool starts_as_text_log = false;
};

// Each line of the open file, its line end left off, up to the first
// limit bytes (-1: all); too_long when the line was too long to be an
// event and is not given. false when reading fails, with the system's
// reason. A request to end (platform::ending_signal) stops it at once,
// the line under way not given; the caller looks at the request.
bool read_lines(platform::file_t file, long long limit, const std::function<void(std::string_view line, bool too_long)>& take,
                std::string* reason);

// Adds every event of the open file to list. false when reading fails, with
// the system's reason.
bool read_record(platform::file_t file, const char* path, heard_list& list, skipped_lines& skipped, std::string* reason,
                 file_contents* contents = nullptr);

}  // namespace heard
