#include "output/output.h"

namespace output {

namespace {

// The broker, the two record files and the watch list: a handful at most.
constexpr int MOST_SINKS = 8;
sink sinks[MOST_SINKS];
int sink_count;

}  // namespace

void add_sink(sink s) {
    if (sink_count < MOST_SINKS) sinks[sink_count++] = s;
}

void emit(event& e) {
    // Without sinks nothing needs the time, and the screen is all there is.
    if (sink_count > 0) {
        const when t = platform::local_time_now();
        for (int i = 0; i < sink_count; ++i) sinks[i](e, t);
    }
    platform::write_output(e.line, e.line_len);
}

void tell(event_kind kind, const char* line, int line_len, const char* port) {
    event e{kind, line, line_len, nullptr, 0, nullptr, nullptr, port, false};
    emit(e);
}

}  // namespace output
