// Everything the monitor tells on standard output is an event, and every
// event goes one way: to each sink the command line asked for (the heard
// log, the JSON record, ...), then to the screen. The sinks come first so
// that whatever ends the program, a file holds at least what was shown.
#pragma once

#include <string>

#include "civ/report_frames.h"
#include "platform/platform.h"

namespace output {

// A cut frame has no line: the screen and the heard log never show it, the
// sinks that keep everything the radio sent do.
enum class event_kind { callsign, message, ready, line_lost, line_wait, open_error, dcb_error, cut_frame };

struct event {
    event_kind kind;
    const char* line = "";  // the line as standard output gets it, '\n' at its end
    int line_len = 0;
    const unsigned char* frame = nullptr;  // callsign, message, cut_frame: the frame as received
    int frame_len = 0;
    const civ::callsign_report* callsign = nullptr;  // callsign events
    const civ::message_report* message = nullptr;    // message events
    const char* port = nullptr;  // open_error, line_wait: the device path, if one was tried
    bool watched = false;        // the watch list's mark, set by emit before any sink sees it
    // The serial device the event came from (the one open, else the one
    // tried last), set by emit before any sink sees it: with two radios
    // on one machine, the records and the broker tell them apart.
    const char* device = nullptr;
};

// The local time an event happened, read once and shared by every sink.
using when = platform::wall_time;

// A sink sees every event once, in the order they happen, and never
// changes it: what one sink sees, every other sees too, whatever the order
// they were added in. The sinks run in that order, the screen after them
// all. Which sinks run is decided in one place: output/sinks.cpp.
using sink = void (*)(const event& e, const when& t);
// Throws std::length_error past the handful there is room for: a sink
// dropped without a word would be a record that silently stays empty.
void add_sink(sink s);
// What decides an event's watched mark (the watch list's): asked once per
// event, before any sink sees it. nullptr: no event is marked.
using mark = bool (*)(const event& e);
void set_watch_mark(mark m);
// The serial device the events from now on come from; nullptr: none
// (no port tried yet, or an answer that names no port).
void set_device(const char* path);
const char* device();
// For tests: no sink, no mark and no device from now on.
void clear_sinks();

// Marks the event, then hands it to every sink and to the screen.
void emit(event& e);
// An event that is its line alone (ready, line lost, the errors).
void tell(event_kind kind, const char* line, int line_len, const char* port = nullptr);
template <int N>
void tell(event_kind kind, const char (&line)[N], const char* port = nullptr) {
    tell(kind, line, N - 1, port);
}

// The JSON Lines object of an event, without its line end.
std::string json_object(const event& e, const when& t);
// What a broker's subscribers are told of events dropped while it was away:
// how many, and the time of the oldest (an object of json_object).
std::string events_dropped_object(long long count, const std::string& oldest, const when& now);
// The record's own event: lost lines were not written, from since on.
std::string json_lines_lost(long lost, const when& since, const when& now);
// ISO 8601 with milliseconds and the offset: 2026-12-12T21:04:31.120+09:00
std::string time_text(const when& t);

}  // namespace output
