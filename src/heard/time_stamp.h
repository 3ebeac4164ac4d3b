// The record's times: "2026-12-12T21:04:31.120+09:00", the local time the
// line was written and the offset of that zone from UTC.
#pragma once

#include <string_view>

namespace heard {

struct time_stamp {
    long long instant_ms;  // milliseconds since 1970 UTC: what orders events
    char local[20];        // "YYYY-MM-DD HH:MM:SS", as the record shows it
};

// false when text is no such time: a date not on the calendar (2026-02-31)
// and a second 60 included.
bool read_time_stamp(std::string_view text, time_stamp* t);

enum class time_fault {
    none,
    form,          // not "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" at all
    no_such_day,   // a month past 12, a day past its month's last (2026-02-29)
    no_such_time,  // an hour past 23, a minute past 59
};

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" as the local[] of its first second,
// written only when the answer is none.
time_fault read_since(std::string_view text, char local[20]);

}  // namespace heard
