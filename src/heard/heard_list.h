// Who was heard: one row per station, from the events of a record.
#pragma once

#include <cstddef>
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

// The stations --heard lists at most, those heard last: a record of a
// million stations (one written to hurt, or years of them) would otherwise
// take most of a small computer's memory, a station's row costing close to
// a kilobyte by the time the list is written.
inline constexpr std::size_t MOST_HEARD_STATIONS = 100000;

struct heard_list {
    std::unordered_map<std::string, station> stations;
    // At most this many stations while events are read (0: no bound), and
    // an eighth more between two clear-outs, which keep_most makes.
    std::size_t most = 0;
    // Stations that made room: left out of the list, counted.
    long long left_out = 0;
    // The station whose call was the last read, while that call is still
    // its latest: the one a message that follows belongs to.
    station* speaking = nullptr;
    long long spoke_ms = 0;
    char since[20] = "";  // events before this local time do not count
};

void add_event(heard_list& list, const event& e);

// The stations heard longest ago leave the list, counted in left_out,
// until at most most remain. A station left out that is heard again comes
// back as new, its count from then on. left, when given, gets the calls
// that left.
void keep_most(heard_list& list, std::size_t most, std::vector<std::string>* left = nullptr);

// Newest last-heard first; stations heard at the same moment by call.
std::vector<const station*> rows(const heard_list& list);

}  // namespace heard
