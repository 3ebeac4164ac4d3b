// One line of a JSON record, as far as the heard list needs it.
#pragma once

#include <string>
#include <string_view>

#include "heard/time_stamp.h"

namespace heard {

// cut: a frame cut short, after which no message belongs to the call before.
enum class event_kind { callsign, message, cut, other };

struct event {
    event_kind kind;
    time_stamp time;
    std::string my, suffix, ur, ur_kind, rpt1, rpt2;  // callsign events
    std::string mark;                                 // callsign events: "RPT?", "UR?" or empty
    std::string text;                                 // message events
    std::string name, time_text;  // "event" and "time" as the line has them
    std::string port;             // the port an event names, if any
};

// false when line is not one JSON object with a "time" and an "event", or
// when a call-sign event has no "my", a message no "text", or a field the
// list reads is not a string. Events of other kinds are valid and
// event_kind::other: a record gains kinds over time.
bool read_event(std::string_view line, event* e);

}  // namespace heard
