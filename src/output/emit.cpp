#include <stdexcept>

#include "output/output.h"

namespace output {

namespace {

// The broker, the two record files, the watch list and a page: a handful.
constexpr int MOST_SINKS = 8;

struct fan_out {
    sink sinks[MOST_SINKS];
    int count;
    mark watched;
    std::string device;  // empty: none
};
fan_out to;

}  // namespace

void add_sink(sink s) {
    if (to.count == MOST_SINKS) throw std::length_error(std::string(platform::ERROR_PREFIX) + "more sinks than there is room for");
    to.sinks[to.count++] = s;
}

void set_watch_mark(mark m) { to.watched = m; }

void set_device(const char* path) { to.device = path ? path : ""; }

const char* device() { return to.device.empty() ? nullptr : to.device.c_str(); }

void clear_sinks() { to = {}; }

void emit(event& e) {
    // Without sinks nothing needs the time, and the screen is all there is.
    if (to.count > 0) {
        const when t = platform::local_time_now();
        e.watched = to.watched != nullptr && to.watched(e);
        e.device = device();
        for (int i = 0; i < to.count; ++i) to.sinks[i](e, t);
    }
    if (e.line_len > 0) platform::write_output(e.line, e.line_len);
}

void tell(event_kind kind, const char* line, int line_len, const char* port) {
    event e{.kind = kind, .line = line, .line_len = line_len, .port = port};
    emit(e);
}

}  // namespace output
