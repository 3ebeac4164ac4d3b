// --heard SOURCE...: the heard list of records and brokers, printed once,
// or with --web a dashboard of every station they name, live.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "output/watch_list.h"

namespace dashboard {

// How long the list printed from brokers waits for a broker's answer, and
// for its next snapshot while it sends them: a broker that has not
// answered by then, or stopped before saying it was done, is named and
// the status is 2.
inline constexpr int BROKER_ANSWER_MS = 5000;
// The snapshots a list takes at most: two thousand stations of full ones.
inline constexpr std::size_t LIST_BYTES = std::size_t{128} << 20;

// The snapshots a list printed once keeps, up to most_bytes in all; those
// past it are counted, not kept (anyone who may publish retained topics
// could otherwise fill the memory).
struct list_snapshots {
    std::size_t most_bytes = LIST_BYTES;
    std::vector<std::pair<std::string, std::string>> kept;  // station, payload
    std::size_t bytes = 0;
    long long over = 0;
    void take(const std::string& station, const std::string& payload);
};

// Whether a list still waits for a broker that has not said it sent all
// it has: while answer_ms have not passed since the start or since its
// last snapshot (a large network over a slow link is still sending), and
// it has not said why it cannot be had (a refused port is known at once).
bool still_waiting(long long now_ms, long long start_ms, long long last_snapshot_ms, bool gave_up,
                   long long answer_ms = BROKER_ANSWER_MS);

// Whether a broker that gave no list is one that said nothing: none of
// its words came (away: "" when none), or only that it did not answer in
// time, which the library's keep-alive may tell before the list stops
// waiting. Such brokers are named together as silent.
bool said_nothing(const std::string& away);

// What the command line asked of these modes.
struct heard_options {
    std::vector<const char*> sources;  // record files and broker URLs
    const char* since_local = "";      // "YYYY-MM-DD HH:MM:SS": from then on ("": from the start)
    bool csv = false;
    const char* web = nullptr;      // [ADDR:]PORT of the dashboard's page; nullptr: print the list
    const char* station = nullptr;  // the page's own name (--station)
    const char* cafile = nullptr;   // --mqtt-cafile
    const char* version = "";
    std::vector<output::watch_item> watch;  // --watch: the page marks these
};

// Returns the exit status; with --web it runs until asked to end.
int show_heard(const heard_options& args);

}  // namespace dashboard
