// What the last-heard page shows, kept up to date from the monitor's
// events (the JSON record's objects) and answered as JSON: the heard list,
// the recent transmissions, the activity of the last day and the status.
// Memory is bounded whatever the length of the run: at most MOST_STATIONS
// stations (the longest unheard make room), RECENT_TRANSMISSIONS
// transmissions of at most MESSAGES_PER_TRANSMISSION messages each and
// RECENT_BYTES in all, and one day of ten-minute counts. Each call's own
// last CALL_HISTORY transmissions (its detail: the call's fields, at most
// HISTORY_MESSAGES messages, and on a dashboard the station that heard it)
// are kept for the calls held, HISTORY_BYTES for all calls together (the
// oldest transmission of any call makes room); a call's leave with its row.
// Today's RPT?/UR? flags are counted for at most MOST_MARK_PORTS
// (station, RPT1) pairs.
//
// The page computes nothing of its own: every live change is handed out
// as a delta the server made (a row, a transmission, the activity, the
// status), the same the answers give after a reload.
//
// Times: an event timed before 1970-01-01T00:00:00Z, or more than
// LATEST_AHEAD_MS after the page's clock (now_ms, when set), is refused
// whole, by every reader of events and snapshots alike: no row, no
// transmission, no count. A monitor's clock is never that wrong; a
// publisher's or a record's time that is would otherwise pin a row on top
// for ever or take a column of the activity day for its own.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "heard/heard_list.h"
#include "output/watch_list.h"
#include "platform/platform.h"

namespace page {

inline constexpr std::size_t MOST_STATIONS = 5000;
inline constexpr int RECENT_TRANSMISSIONS = 100;
inline constexpr std::size_t MESSAGES_PER_TRANSMISSION = 4;
// The recent list's objects together, whatever the objects' sizes.
inline constexpr std::size_t RECENT_BYTES = 1024 * 1024;
inline constexpr long long LATEST_AHEAD_MS = 15 * 60 * 1000LL;
inline constexpr int BUCKET_MINUTES = 10;
inline constexpr int BUCKETS = 24 * 60 / BUCKET_MINUTES;
// Stations counted per ten minutes for the busiest; calls beyond count in
// the chart only.
inline constexpr std::size_t MOST_CALLS_PER_BUCKET = 200;
inline constexpr int BUSIEST = 10;

struct activity_bucket {
    long long index = LLONG_MIN;  // ten-minute steps of local time since 1970; none yet
    long long count = 0;
    std::unordered_map<std::string, long long> calls;
};

// One transmission of the recent list: a call and the messages that
// followed it from the same station within heard::MESSAGE_WINDOW_MS with no
// cut frame between (the last of them the one its row shows), or messages
// that followed no call, together until the station's next call. The
// objects as the record (or the station) has them.
struct transmission {
    long long id = 0;          // counts up; the page replaces what it holds by it
    std::string station;       // a dashboard's: the station that heard it
    std::string call;          // the call-sign object; empty: none
    long long call_ms = 0;
    std::deque<std::string> messages;  // the newest MESSAGES_PER_TRANSMISSION
    std::string cut;           // the cut frame that closed it, if one did
    std::size_t bytes = 0;     // what it holds, as RECENT_BYTES counts
};

// One of a call's past transmissions, for its detail: the call-sign
// event's fields and the messages that followed it (as the heard list
// pairs them). station: a dashboard's, the station that heard it; each
// station's hearing of one transmission is its own (what one station
// reports changes only its own).
inline constexpr std::size_t CALL_HISTORY = 50;
inline constexpr std::size_t HISTORY_MESSAGES = 4;
inline constexpr std::size_t HISTORY_BYTES = 4 * 1024 * 1024;
struct past_call {
    std::string call, station, time, suffix, ur, ur_kind, rpt1, rpt2, mark;
    long long instant_ms = 0;
    std::vector<std::string> messages;
    std::size_t bytes = 0;  // as HISTORY_BYTES counts
};
struct call_histories {
    std::list<past_call> all;  // every call's, the first taken first
    // Each call's, the oldest first by time (a dashboard's records are read
    // one after the other, not in time order). A vector: a deque's first
    // block alone would cost half a kilobyte a call.
    std::unordered_map<std::string, std::vector<std::list<past_call>::iterator>> by_call;
    std::size_t bytes = 0;
};

// Today's RPT? and UR? flags on one repeater port (RPT1) as one station
// heard them; day: the local date ("YYYY-MM-DD") the counts are of.
inline constexpr std::size_t MOST_MARK_PORTS = 256;
struct mark_count {
    std::string day;
    long long rpt = 0, ur = 0;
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

// A dashboard's view of the stations (monitors) it follows: how many it
// keeps (the one quiet longest makes room, an offline one first), how many
// (station, call) rows in all (when full, the eighth heard longest ago make
// room at once), and how many of each station's events it remembers to
// know a broker's second delivery of one.
inline constexpr std::size_t MOST_MONITORS = 1000;
inline constexpr std::size_t MOST_ROWS = 20000;
inline constexpr std::size_t REMEMBERED_EVENTS = 4096;

struct monitor_station {
    std::string source;  // "mqtt" or "record"
    std::string state;   // "online", "offline", or "" while not known
    std::string since;   // when the dashboard saw the state change; "": not seen
    std::string last_report;
    long long last_ms = 0;  // its last report's instant, for who makes room
    heard::heard_list list;  // what this station heard, as --heard counts it
    // Its last REMEMBERED_EVENTS events, by a 64-bit hash of their bytes.
    std::deque<std::uint64_t> seen_order;
    std::unordered_set<std::uint64_t> seen;
};

struct last_heard {
    // Fixed at the start.
    std::string station, version;
    std::string watch_text;  // --watch as given
    std::vector<output::watch_item> watch;
    // Kept from the events.
    heard::heard_list list;
    std::deque<transmission> recent;  // oldest first
    call_histories history;
    std::map<std::pair<std::string, std::string>, mark_count> marks;  // by (station, rpt1)
    long long next_transmission = 1;
    std::size_t recent_bytes = 0;
    long long now_ms = 0;  // the page's clock for the times' rule; 0: not set
    // The page's clock's offset from UTC, in minutes: the chart's columns
    // are ten minutes of the operator's clock, whatever zone an event was
    // written in (a dashboard hears stations of other zones). Unset, an
    // event's own offset is taken.
    std::optional<int> offset_minutes;
    long long change = 0;  // inputs taken: the live stream's ids, the answers' "change"
    activity_bucket buckets[BUCKETS];
    line_state line;
    broker_state broker;
    std::string last_report;
    // Its instant: a dashboard's stations write their times in zones of
    // their own, so which is later is told by the instant, not the text.
    long long last_report_ms = LLONG_MIN;
    // A dashboard (--heard with --web): the list is made from the stations'.
    bool dashboard = false;
    std::map<std::string, monitor_station> monitors;
    std::size_t rows = 0;  // (station, call) rows of all the monitors
    char since[20] = "";   // each station's list counts events from then on (--since)
    // Stations that made room, for a list that must not look whole.
    long long monitors_left_out = 0;
    // A list printed once: its rows are bounded by its stations' snapshots.
    bool listing = false;
};

// What one input changed, for the live stream's deltas.
struct page_delta {
    std::vector<std::string> rows;  // the calls whose row changed
    long long transmission = 0;     // the transmission changed; 0: none
    bool activity = false;
    bool report = false;  // the last report's time
};

// Takes one event object. A record read at the start (history) counts for
// the lists but not for the line's state, which is this run's. Returns
// true when the event changed the status beyond its last report.
bool take_event(last_heard& model, std::string_view object, bool history, page_delta* changed = nullptr);
// The port is open, the handshake on its way.
void line_opened(last_heard& model, const std::string& port, const std::string& now);
// true when the broker's state changed.
bool broker_now(last_heard& model, bool connected, const std::string& now);

// The answers, each a JSON object; now is the record's time form.
std::string status_json(const last_heard& model, const std::string& now);
std::string heard_json(const last_heard& model, const std::string& now);
// The heard list a page at a time, as /api/heard serves it: at most limit
// rows (1 to HEARD_PAGE_ROWS) and HEARD_PAGE_BYTES, from the row after
// `after` on (the "next" of the page before; "" for the first). "next" is
// there when rows remain. A dashboard's rows are merged_rows(model), or
// merged when given (made once for many pages while nothing changed).
inline constexpr std::size_t HEARD_PAGE_ROWS = 1000;
inline constexpr std::size_t HEARD_PAGE_BYTES = 512 * 1024;
struct merged_row;
std::string heard_page_json(const last_heard& model, const std::string& now, std::size_t limit,
                            const std::string& after, const std::vector<merged_row>* merged = nullptr);
// The page's CSV: the heard list's columns (--heard --csv's), then rpt2,
// mark, today, watched and, on a dashboard, heard_by ("STATION TIME
// TIMES; ..."), of the rows the filter keeps.
struct heard_by_station;
struct heard_filter {
    std::string prefix;   // the call begins with it, in any case; "": any
    std::string station;  // a dashboard's: heard by it; "": by any
    bool keeps(const heard::station& row, const std::vector<heard_by_station>* heard_by) const;
};
std::string heard_csv(const last_heard& model, const std::string& now, const heard_filter& filter = {},
                      const std::vector<merged_row>* merged = nullptr);
// The recent transmissions, and their events as the record has them; the
// reports' frames only when asked (the page shows none).
std::string recent_json(const last_heard& model, bool frames = false);
// The activity, with today's RPT?/UR? counts per (station, RPT1).
std::string activity_json(const last_heard& model, const std::string& now);
// One call's last transmissions, newest first, as /api/station serves
// them; "" when none is held.
std::string call_history_json(const last_heard& model, const std::string& call);
// The activity's last column at now: when it moves on, the chart does.
long long activity_column(const std::string& now);
// The page's clock's offset from UTC, as its time now (the record's form)
// ends: the activity's columns follow it from then on.
void set_offset(last_heard& model, const std::string& now);
// The deltas: one row as /api/heard has it ("" when none holds it); a
// transmission with the id of the oldest still held ("" when gone); the
// last report's time.
std::string row_delta(const last_heard& model, const std::string& call, const std::string& now);
std::string transmission_delta(const last_heard& model, long long id);
std::string report_delta(const last_heard& model);
// The bytes the model holds in its strings and containers, as near as
// counted (the fuzz target holds it under a stated bound).
std::size_t held_bytes(const last_heard& model);

// A monitor's event is a line of a few hundred bytes (a cut frame's hex the
// longest); one over this is none, and would cost every page that loads it.
inline constexpr std::size_t EVENT_BYTES = 4 * 1024;
// No monitor counts a call more often than this: a snapshot's larger count
// is taken as this.
inline constexpr long long MOST_TIMES = 1000000000;

// A dashboard's inputs, each from one station: each changes that
// station's rows alone. An event (a record's object) that station already
// gave, one over EVENT_BYTES, or one the times' rule refuses, is not
// taken: false, and nothing changes. changed gets what the event changed.
bool take_station_event(last_heard& model, const std::string& station, std::string_view object,
                        const std::string& source, page_delta* changed, std::string* shown);
// "online" or "offline", retained or as it happened (now: when seen).
// true when the station's state changed.
bool take_station_status(last_heard& model, const std::string& station, std::string_view payload, bool retained,
                         const std::string& now);
// A station's snapshot (its /api/heard): rows newer than those held
// replace them, so the same snapshot twice changes nothing.
void take_station_snapshot(last_heard& model, const std::string& station, std::string_view payload,
                           std::vector<std::string>* calls);
// One call's row as /api/heard has it, with heard_by; "" when none holds it.
std::string station_row_json(const last_heard& model, const std::string& call, const std::string& now);
// The stations' panel: {"stations":[...]}.
std::string monitors_json(const last_heard& model);

// The heard list of the stations' lists together: one row per call, the
// fields of the station that heard it last, times the most any one heard
// it (today's likewise, of the row's last day), and who heard it, each
// with the time it last did and its own counts (what each station claims
// stays its own, and shows as such).
struct heard_by_station {
    std::string station;
    std::string time;
    long long times = 0;
    long long time_ms = 0;  // the time's instant, for the order
    long long that_day = 0;  // its count of the day of time
};
struct merged_row {
    heard::station row;
    std::vector<heard_by_station> heard_by;  // the latest first
};
std::vector<merged_row> merged_rows(const last_heard& model);
std::vector<const heard::station*> rows_of(const std::vector<merged_row>& merged);

// The list printed once from the stations' snapshots (station, payload):
// the MOST_MONITORS stations heard last, whatever order they came in, each
// with its whole snapshot (so at most SNAPSHOT_ROWS rows a station, not
// MOST_ROWS in all); the stations left out are counted.
void take_snapshots_for_list(last_heard& model, const std::vector<std::pair<std::string, std::string>>& snapshots);

// A monitor's snapshot for the broker: its heard_json, the most recent
// SNAPSHOT_ROWS stations and at most SNAPSHOT_BYTES.
inline constexpr int SNAPSHOT_ROWS = 100;
inline constexpr std::size_t SNAPSHOT_BYTES = 64 * 1024;
std::string snapshot_json(const heard::heard_list& list, const std::string& now);

// The events of an open record from since_ms on, up to its first limit
// bytes (what was there when the monitor started: the rest comes live).
void read_history(last_heard& model, platform::file_t file, long long limit, long long since_ms);
// The same, each line handed to take.
void read_history(platform::file_t file, long long limit, long long since_ms,
                  const std::function<void(std::string_view line)>& take);
// One station's entry of the stations' panel.
std::string monitor_json(const last_heard& model, const std::string& station);
// The station a record file stands for: its name without folder or extension.
std::string record_station(const std::string& path);

}  // namespace page
