// The sinks the command line can ask for, in one table (sinks.cpp). A new
// sink is a file of this folder that defines its sink_kind, and its line
// in that table; what it needs from the command line is a field of
// sink_options, filled by the option table (monitor/arguments.cpp).
#pragma once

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
// rotation).
struct sink_kind {
    bool (*start)(const sink_options& options);
    void (*settle)();
    void (*reopen)() = nullptr;
};

// Starts every kind in the table's order, which is also the order the
// sinks see each event in; false as soon as one cannot start.
bool start_sinks(const sink_options& options);
// Settles the ones started: what the broker has not taken yet gets its
// time, the records tell of lines a full disk kept out.
void settle_sinks();
// The files of the ones started are opened anew if their paths name other
// files now: asked by log rotation, once it has moved them.
void reopen_sinks();

}  // namespace output
