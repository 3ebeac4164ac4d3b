// ic9100-monitor --heard FILE...: the heard list of one or more records.
#pragma once

#include <vector>

namespace heard {

struct heard_request {
    std::vector<const char*> files;
    const char* since;  // "YYYY-MM-DD HH:MM:SS", local: events before it do not count; "": from the start
    bool csv;
};

// Prints the list on standard output. Returns the exit status: 0, or 2
// when a file cannot be read or holds lines but no event (and then no
// list, which would be short).
int show_heard_list(const heard_request& request);

}  // namespace heard
