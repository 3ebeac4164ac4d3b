// The record's times: "2026-12-12T21:04:31.120+09:00", the local time the
// line was written and the offset of that zone from UTC.
#pragma once

#include <string_view>

namespace heard {

struct time_stamp {
    long long instant_ms;  // milliseconds since 1970 UTC: what orders events
    char local[20];        // "YYYY-MM-DD HH:MM:SS", as the record shows it
};

// false when text is no such time.
bool read_time_stamp(std::string_view text, time_stamp* t);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" as the local[] of its first second;
// false when text is neither.
bool read_since(std::string_view text, char local[20]);

}  // namespace heard
