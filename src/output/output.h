// Everything the monitor tells on standard output is an event, and every
// event goes one way: to each sink the command line asked for (the heard
// log, the JSON record, ...), then to the screen. The sinks come first so
// that whatever ends the program, a file holds at least what was shown.
#pragma once

#include <string>

#include "civ/report_frames.h"
#include "platform/platform.h"

namespace output {

enum class event_kind { callsign, message, ready, line_lost, line_wait, open_error, dcb_error };

struct event {
    event_kind kind;
    const char* line = "";  // the line as standard output gets it, '\n' at its end
    int line_len = 0;
    const unsigned char* frame = nullptr;  // callsign and message: the frame as received
    int frame_len = 0;
    const civ::callsign_report* callsign = nullptr;  // callsign events
    const civ::message_report* message = nullptr;    // message events
    const char* port = nullptr;  // open_error, line_wait: the device path, if one was tried
    bool watched = false;        // the watch list's mark
};

// The local time an event happened, read once and shared by every sink.
using when = platform::wall_time;

// A sink sees every event once, in the order they happen. The sinks run in
// the order they were added, the screen after them all.
using sink = void (*)(event& e, const when& t);
void add_sink(sink s);

void emit(event& e);
// An event that is its line alone (ready, line lost, the errors).
void tell(event_kind kind, const char* line, int line_len, const char* port = nullptr);
template <int N>
void tell(event_kind kind, const char (&line)[N], const char* port = nullptr) {
    tell(kind, line, N - 1, port);
}

// The JSON Lines object of an event, without its line end.
std::string json_object(const event& e, const when& t);
// ISO 8601 with milliseconds and the offset: 2026-12-12T21:04:31.120+09:00
std::string time_text(const when& t);

}  // namespace output
