// What the last-heard page shows, kept up to date from the monitor's
// events (the JSON record's objects) and answered as JSON: the heard list,
// the recent transmissions, the activity of the last day and the status.
// Memory is bounded whatever the length of the run: at most MOST_STATIONS
// stations (the longest unheard make room), RECENT_TRANSMISSIONS
// transmissions of at most MESSAGES_PER_TRANSMISSION messages each, and one
// day of ten-minute counts.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "heard/heard_list.h"
#include "output/watch_list.h"

namespace heard {

inline constexpr std::size_t MOST_STATIONS = 5000;
inline constexpr int RECENT_TRANSMISSIONS = 100;
inline constexpr std::size_t MESSAGES_PER_TRANSMISSION = 4;
inline constexpr int BUCKET_MINUTES = 10;
inline constexpr int BUCKETS = 24 * 60 / BUCKET_MINUTES;
// Stations counted per ten minutes for the busiest; calls beyond count in
// the chart only.
inline constexpr std::size_t MOST_CALLS_PER_BUCKET = 200;
inline constexpr int BUSIEST = 10;

struct activity_bucket {
    long long index = -1;  // ten-minute steps of local time since 1970
    long long count = 0;
    std::unordered_map<std::string, long long> calls;
};

struct line_state {
    std::string state = "waiting";  // waiting, setup, ready, lost
    std::string since;              // the record's time form; empty: not known
    std::string port;               // empty: none
};

struct broker_state {
    std::string url;  // empty: no broker
    bool connected = false;
    std::string since;
};

struct last_heard {
    // Fixed at the start.
    std::string station, version;
    std::string watch_text;  // --watch as given
    std::vector<output::watch_item> watch;
    // Kept from the events.
    heard_list list;
    std::deque<std::string> recent;  // call-sign and message objects, oldest first
    int recent_calls = 0;
    activity_bucket buckets[BUCKETS];
    line_state line;
    broker_state broker;
    std::string last_report;
};

// Takes one event object. A record read at the start (history) counts for
// the lists but not for the line's state, which is this run's. Returns
// true when the event changed the status beyond its last report.
bool take_event(last_heard& model, std::string_view object, bool history);
// The port is open, the handshake on its way.
void line_opened(last_heard& model, const std::string& port, const std::string& now);
// true when the broker's state changed.
bool broker_now(last_heard& model, bool connected, const std::string& now);

// The answers, each a JSON object; now is the record's time form.
std::string status_json(const last_heard& model, const std::string& now);
std::string heard_json(const last_heard& model, const std::string& now);
std::string heard_csv(const last_heard& model);
std::string recent_json(const last_heard& model);
std::string activity_json(const last_heard& model, const std::string& now);

// The events of an open record from since_ms on, up to its first limit
// bytes (what was there when the monitor started: the rest comes live).
void read_history(last_heard& model, std::FILE* file, long long limit, long long since_ms);

}  // namespace heard
