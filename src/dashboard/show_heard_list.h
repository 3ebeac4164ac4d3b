// ic9100-monitor --heard FILE...: the heard list of one or more records.
#pragma once

#include <vector>

namespace page {
struct last_heard;
}

namespace dashboard {

struct heard_request {
    std::vector<const char*> files;
    const char* since;  // "YYYY-MM-DD HH:MM:SS", local: events before it do not count; "": from the start
    bool csv;
};

// Prints the list on standard output. Returns the exit status: 0, or 2
// when a file cannot be read or holds lines but no event (and then no
// list, which would be short).
// With stations (a broker's, already read), each file counts as a
// station of its own beside them, named after the file, and the list is
// of them all.
int show_heard_list(const heard_request& request, page::last_heard* stations = nullptr);

}  // namespace dashboard
