// Record files a dashboard follows, as tail -F does: each a station named
// after the file, read from its last day, then every line appended as it
// comes; a new file at its path (a rotation renamed the old one), a file
// cut back (copytruncate) or one that appears only later is read from its
// start.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dashboard {

struct followed {
    std::string path, station;
    platform::file_t file = platform::INVALID_FILE;
    long long offset = 0;
    std::string partial;  // the start of a line whose end has not come yet
    std::string tail;     // the last bytes read, just before offset
};

// Each whole line a record gives, with the station it stands for.
using line_taker = std::function<void(const std::string& station, std::string_view line)>;

// The records of these paths, each named after its file (osaka.jsonl is
// osaka), not yet opened.
std::vector<followed> records_of(const std::vector<const char*>& paths);
// The last day (from since_ms on) of each record; following goes on from
// where the file ended.
void read_last_day(std::vector<followed>& records, long long since_ms, const line_taker& take);
// What each record got since the last look: at most a few MiB a record,
// so that a huge file appearing holds nobody up.
void follow(std::vector<followed>& records, const line_taker& take);

}  // namespace dashboard
