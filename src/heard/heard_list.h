// Who was heard: one row per station, from the events of a record.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "heard/read_event.h"

namespace heard {

struct station {
    std::string my;  // as heard, case kept; the station's key
    std::string suffix, ur, ur_kind, rpt1, rpt2, mark;  // from its last call-sign event
    std::string message;  // the message that followed that event, if any
    long long times = 0;  // call-sign events
    time_stamp first, last;
    std::string last_text;  // the last call-sign event's time as the record has it
    // Call-sign events on the local day of the last one.
    long long that_day = 0;
};

// A message belongs to the call-sign event before it when no other
// station's call and no cut frame came between and it came within this time.
inline constexpr long long MESSAGE_WINDOW_MS = 60 * 1000;

struct heard_list {
    std::unordered_map<std::string, station> stations;
    // The station whose call was the last read, while that call is still
    // its latest: the one a message that follows belongs to.
    station* speaking = nullptr;
    long long spoke_ms = 0;
    char since[20] = "";  // events before this local time do not count
};

void add_event(heard_list& list, const event& e);

// Newest last-heard first; stations heard at the same moment by call.
std::vector<const station*> rows(const heard_list& list);

}  // namespace heard
