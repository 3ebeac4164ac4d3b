// The sinks the command line can ask for. Each kind is defined by the room
// that knows its subject (the records and the broker here, the page in
// page/) and listed, once, in the sink table (app/sink_table.cpp); what it
// needs from the command line is a field of sink_options, filled by the
// option table (app/arguments.cpp).
#pragma once

#include <span>
#include <vector>

#include "output/watch_list.h"

namespace output {

// What the command line gave the sinks; each nullptr (or empty) when not given.
struct sink_options {
    const char* log_path = nullptr;   // --log: the heard log
    const char* json_path = nullptr;  // --json: the JSON record
    // --mqtt: the broker. The cafile and the station mean nothing without it.
    const char* mqtt_url = nullptr;
    const char* mqtt_cafile = nullptr;
    const char* station = nullptr;
    // --watch: call the operator when one of these stations is heard, once
    // every watch_every_minutes (--watch-every) at most.
    std::vector<watch_item> watch_list = {};
    long long watch_every_minutes = 10;
    // --web [ADDR:]PORT: the last-heard page.
    const char* web = nullptr;
};

// One kind of sink. start adds its sink when the options ask for it and
// returns true (true as well when they do not); false, after one line on
// standard error, when it cannot start. settle, when there is one, runs on
// every way out once monitoring is over, the last started first. reopen,
// when there is one, opens its files anew when asked from outside (log
// rotation). tick, when there is one, is the sink's periodic work, asked
// by the receive loop whenever it is idle and after each frame: work that
// is due by the clock is done then, not on every event.
struct sink_kind {
    bool (*start)(const sink_options& options);
    void (*settle)();
    void (*reopen)() = nullptr;
    void (*tick)() = nullptr;
};

// The kinds of this room, each defined in its own file.
extern const sink_kind watch_alert;  // watch_sink.cpp
extern const sink_kind heard_log;    // records.cpp
extern const sink_kind json_record;  // records.cpp
extern const sink_kind mqtt_broker;  // broker_sink.cpp

// Starts every kind of kinds in its order, which is also the order the
// sinks see each event in; false as soon as one cannot start. The kinds
// are remembered for settle_sinks and reopen_sinks.
bool start_sinks(const sink_options& options, std::span<const sink_kind* const> kinds);
// Settles the ones started: what the broker has not taken yet gets its
// time, the records tell of lines a full disk kept out.
void settle_sinks();
// The files of the ones started are opened anew if their paths name other
// files now: asked by log rotation, once it has moved them.
void reopen_sinks();
// The periodic work of the ones started.
void tick_sinks();

}  // namespace output
