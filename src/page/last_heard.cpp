#include "page/last_heard.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <limits>
#include <nlohmann/json.hpp>

#include "heard/read_record.h"
#include "heard/table.h"
#include "output/json_fields.h"

namespace page {

using namespace heard;

namespace {

using json = nlohmann::ordered_json;

constexpr long long BUCKET_MS = BUCKET_MINUTES * 60 * 1000LL;

// Text from the air may hold what does not decode; it goes out as U+FFFD,
// never as a broken string.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json time_or_null(const std::string& t) { return t.empty() ? json(nullptr) : json(t); }

// The offset from UTC that the record's time form ends in, in minutes.
int offset_minutes(std::string_view t) {
    if (t.size() < 6) return 0;
    const std::string_view z = t.substr(t.size() - 6);
    if ((z[0] != '+' && z[0] != '-') || z[3] != ':') return 0;
    const int minutes = ((z[1] - '0') * 10 + (z[2] - '0')) * 60 + (z[4] - '0') * 10 + (z[5] - '0');
    return z[0] == '-' ? -minutes : minutes;
}

// Ten-minute steps of local time: the chart's columns start on the
// operator's clock's tens.
long long bucket_at(long long instant_ms, int offset) {
    const long long local_ms = instant_ms + offset * 60 * 1000LL;
    return local_ms >= 0 ? local_ms / BUCKET_MS : (local_ms - BUCKET_MS + 1) / BUCKET_MS;
}

long long bucket_index(const time_stamp& t, std::string_view text) { return bucket_at(t.instant_ms, offset_minutes(text)); }

// The ring's column of a ten-minute step; steps before 1970 of local time
// (an instant just after it, west of Greenwich) wrap as the others do.
std::size_t ring_at(long long index) { return static_cast<std::size_t>(((index % BUCKETS) + BUCKETS) % BUCKETS); }

void count_activity(last_heard& m, const event& e) {
    const long long index = m.offset_minutes ? bucket_at(e.time.instant_ms, *m.offset_minutes)
                                             : bucket_index(e.time, e.time_text);
    activity_bucket& b = m.buckets[ring_at(index)];
    if (b.index > index) return;  // older than the day the ring holds
    if (b.index < index) {
        b.index = index;
        b.count = 0;
        b.calls.clear();
    }
    ++b.count;
    auto found = b.calls.find(e.my);
    if (found != b.calls.end()) ++found->second;
    else if (b.calls.size() < MOST_CALLS_PER_BUCKET) b.calls.emplace(e.my, 1);
}

// The live stream carries one object a line: an object with line breaks
// between its tokens (a publisher's, or a record another program wrote)
// is written anew. object is one JSON object, as read_event found it.
std::string one_line(std::string_view object) {
    if (object.find_first_of("\r\n") == std::string_view::npos) return std::string(object);
    return dump(json::parse(object, nullptr, false));
}

// The times' rule (see the header): one place decides for every reader.
bool time_taken(const last_heard& m, const time_stamp& t) {
    return t.instant_ms >= 0 && (m.now_ms == 0 || t.instant_ms <= m.now_ms + LATEST_AHEAD_MS);
}

std::size_t bytes_of(const transmission& t) {
    std::size_t n = sizeof t + t.station.size() + t.call.size() + t.cut.size();
    for (const std::string& s : t.messages) n += sizeof s + s.size();
    return n;
}

transmission* newest_of(last_heard& m, const std::string& station) {
    for (auto it = m.recent.rbegin(); it != m.recent.rend(); ++it)
        if (it->station == station) return &*it;
    return nullptr;
}

// The recent list takes a call, a message or a cut (its kind already
// parsed); the transmission it changed, 0 when none. A message joins the
// station's last call when it came within the window and no cut came
// between (as the heard list pairs them, the last one shown), or the run
// of messages that followed no call; otherwise it starts such a run. Runs
// and calls keep their newest few messages, and the list its newest
// transmissions within RECENT_BYTES: a flood of messages and cut frames
// from the air costs no more than a hundred transmissions do.
long long keep_recent(last_heard& m, const std::string& station, const event& e, std::string_view object) {
    transmission* t = newest_of(m, station);
    const auto start = [&m, &station] {
        transmission& n = m.recent.emplace_back();
        n.id = m.next_transmission++;
        n.station = station;
        return &n;
    };
    if (e.kind == event_kind::callsign) {
        t = start();
        t->call = object;
        t->call_ms = e.time.instant_ms;
    } else if (e.kind == event_kind::message) {
        const long long after = t ? e.time.instant_ms - t->call_ms : -1;
        const bool joins = t && (t->call.empty() || (t->cut.empty() && after >= 0 && after <= MESSAGE_WINDOW_MS));
        if (!joins) t = start();
        t->messages.emplace_back(object);
        if (t->messages.size() > MESSAGES_PER_TRANSMISSION) t->messages.pop_front();
    } else {
        // Cuts in a row say no more than one, and before any call they part nothing.
        if (t == nullptr || !t->cut.empty()) return 0;
        t->cut = object;
    }
    const long long id = t->id;
    m.recent_bytes -= t->bytes;
    t->bytes = bytes_of(*t);
    m.recent_bytes += t->bytes;
    while (!m.recent.empty() &&
           (m.recent.size() > static_cast<std::size_t>(RECENT_TRANSMISSIONS) || m.recent_bytes > RECENT_BYTES)) {
        m.recent_bytes -= m.recent.front().bytes;
        m.recent.pop_front();
    }
    return id;
}

// --- each call's past transmissions, and today's flags -------------------------

std::size_t bytes_of(const past_call& p) {
    // the entry, its node in the list and its place in the call's deque
    std::size_t n = sizeof p + 4 * sizeof(void*) + p.call.size() + p.station.size() + p.time.size() +
                    p.suffix.size() + p.ur.size() + p.ur_kind.size() + p.rpt1.size() + p.rpt2.size() + p.mark.size();
    for (const std::string& s : p.messages) n += sizeof s + s.size();
    return n;
}

using past_at = std::list<past_call>::iterator;

void resize(call_histories& h, past_call& p) {
    h.bytes -= p.bytes;
    p.bytes = bytes_of(p);
    h.bytes += p.bytes;
}

void drop(call_histories& h, past_at at) {
    h.bytes -= at->bytes;
    h.all.erase(at);
}

// The first taken of all makes room until the bytes are within bounds.
void bound_history(call_histories& h) {
    while (h.bytes > HISTORY_BYTES && !h.all.empty()) {
        const past_at oldest = h.all.begin();
        const auto mine = h.by_call.find(oldest->call);
        std::erase(mine->second, oldest);
        if (mine->second.empty()) h.by_call.erase(mine);
        drop(h, oldest);
    }
}

void remember_call(last_heard& m, const std::string& station, const event& e) {
    call_histories& h = m.history;
    std::vector<past_at>& mine = h.by_call[e.my];
    const past_at at = h.all.insert(
        h.all.end(), {e.my, station, e.time_text, e.suffix, e.ur, e.ur_kind, e.rpt1, e.rpt2, e.mark, e.time.instant_ms, {}, 0});
    resize(h, *at);
    auto place = mine.end();
    while (place != mine.begin() && (*std::prev(place))->instant_ms > e.time.instant_ms) --place;
    mine.insert(place, at);
    if (mine.size() > CALL_HISTORY) {
        drop(h, mine.front());
        mine.erase(mine.begin());
    }
    bound_history(h);
}

// A message goes with the station's latest call of that call sign (the
// one the heard list paired it with); the same message again adds nothing.
void remember_message(last_heard& m, const std::string& station, const std::string& call, const std::string& text) {
    call_histories& h = m.history;
    const auto mine = h.by_call.find(call);
    if (mine == h.by_call.end()) return;
    for (auto i = mine->second.rbegin(); i != mine->second.rend(); ++i) {
        past_call& p = **i;
        if (p.station != station) continue;
        if (!p.messages.empty() && p.messages.back() == text) return;
        p.messages.push_back(text);
        if (p.messages.size() > HISTORY_MESSAGES) p.messages.erase(p.messages.begin());
        resize(h, p);
        bound_history(h);
        return;
    }
}

bool row_held(const last_heard& m, const std::string& station, const std::string& call) {
    if (!m.dashboard) return m.list.stations.count(call) > 0;
    const auto mon = m.monitors.find(station);
    return mon != m.monitors.end() && mon->second.list.stations.count(call) > 0;
}

// After rows made room: the transmissions of these calls whose row is
// gone go with it.
void prune_history(last_heard& m, const std::vector<std::string>& calls) {
    call_histories& h = m.history;
    for (const std::string& call : calls) {
        const auto mine = h.by_call.find(call);
        if (mine == h.by_call.end()) continue;
        std::erase_if(mine->second, [&](past_at at) {
            if (row_held(m, at->station, at->call)) return false;
            drop(h, at);
            return true;
        });
        if (mine->second.empty()) h.by_call.erase(mine);
    }
}

// The header's flags, counted per (station, RPT1) for the event's local
// day: a later day starts the count anew, an earlier one is past.
void count_mark(last_heard& m, const std::string& station, const event& e) {
    const bool rpt = e.mark == "RPT?";
    if (!rpt && e.mark != "UR?") return;
    const std::string day = e.time_text.substr(0, 10);
    const auto key = std::make_pair(station, e.rpt1);
    auto it = m.marks.find(key);
    if (it == m.marks.end()) {
        if (m.marks.size() >= MOST_MARK_PORTS) {
            // the pair counted on the oldest day makes room for a later day's
            const auto oldest = std::min_element(m.marks.begin(), m.marks.end(),
                                                 [](const auto& a, const auto& b) { return a.second.day < b.second.day; });
            if (oldest->second.day >= day) return;
            m.marks.erase(oldest);
        }
        it = m.marks.emplace(key, mark_count{day}).first;
    }
    mark_count& c = it->second;
    if (day < c.day) return;
    if (day > c.day) c = mark_count{day};
    ++(rpt ? c.rpt : c.ur);
}

// A COM port by its name, as the operator knows it: "COM3", not "\\.\COM3".
bool set_line(last_heard& m, const char* state, const std::string& since, const std::string& port) {
    constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";
    m.line = {state, since, port.starts_with(DEVICE_PREFIX) ? port.substr(DEVICE_PREFIX.size()) : port};
    return true;
}

// The instant of now, in the record's time form.
time_stamp instant_of(const std::string& now) {
    time_stamp t{};
    read_time_stamp(now, &t);
    return t;
}

}  // namespace

bool take_event(last_heard& m, std::string_view object, bool history, page_delta* d) {
    event e;
    if (object.size() > EVENT_BYTES || !read_event(object, &e) || !time_taken(m, e.time)) return false;
    page_delta none;
    if (d == nullptr) d = &none;
    if (e.kind == event_kind::callsign || e.kind == event_kind::message || e.kind == event_kind::cut) {
        station* speaking = m.list.speaking;
        add_event(m.list, e);
        if (e.kind == event_kind::callsign) {
            std::vector<std::string> left;
            keep_most(m.list, MOST_STATIONS, &left);  // the station heard longest ago makes room
            prune_history(m, left);
            remember_call(m, "", e);
            count_mark(m, "", e);
            count_activity(m, e);
            m.last_report = e.time_text;
            m.last_report_ms = e.time.instant_ms;
            d->rows.push_back(e.my);
            d->activity = d->report = true;
        } else if (e.kind == event_kind::message && speaking && m.list.speaking == speaking) {
            d->rows.push_back(speaking->my);
            remember_message(m, "", speaking->my, e.text);
        }
        d->transmission = keep_recent(m, "", e, one_line(object));
        return false;
    }
    if (history) return false;
    if (e.name == "ready") return set_line(m, "ready", e.time_text, m.line.port);
    if (e.name == "line_lost") return set_line(m, "lost", e.time_text, m.line.port);
    if (e.name == "line_wait" || e.name == "open_error") return set_line(m, "waiting", e.time_text, e.port);
    return false;
}

void line_opened(last_heard& m, const std::string& port, const std::string& now) { set_line(m, "setup", now, port); }

bool broker_now(last_heard& m, bool connected, const std::string& now) {
    if (m.broker.url.empty() || (connected == m.broker.connected && !m.broker.since.empty())) return false;
    m.broker.connected = connected;
    m.broker.since = now;
    return true;
}

std::string status_json(const last_heard& m, const std::string& now) {
    json watch = json::array();
    for (const output::watch_item& w : m.watch) watch.push_back(w.call + (w.prefix ? "*" : ""));
    json broker = nullptr;
    if (!m.broker.url.empty())
        broker = {{"url", m.broker.url},
                  {"state", m.broker.connected ? "connected" : "away"},
                  {"since", time_or_null(m.broker.since)}};
    const json status = {
        {"station", m.station},
        {"version", m.version},
        {"now", now},
        {"line", {{"state", m.line.state}, {"since", time_or_null(m.line.since)}, {"port", time_or_null(m.line.port)}}},
        {"broker", broker},
        {"last_report", time_or_null(m.last_report)},
        {"watch", watch},
        {"utc_offset_minutes", offset_minutes(now)},
        {"change", m.change},
    };
    if (!m.dashboard) return dump(status);
    json with = status;
    with["line"] = nullptr;
    with["dashboard"] = true;
    with["stations"] = json::parse(monitors_json(m))["stations"];
    return dump(with);
}

namespace {

json row_json(const station& s, const std::string& now, bool watched) {
    // Today's count is the last day's when that day is today.
    const bool today = std::strncmp(s.last_text.c_str(), now.c_str(), 10) == 0;
    return {
        {"call", s.my},
        {"suffix", s.suffix},
        {"times", s.times},
        {"first", s.first.local},
        {"last", s.last.local},
        {"ur", s.ur},
        {"ur_kind", s.ur_kind},
        {"rpt1", s.rpt1},
        {"message", s.message},
        {"rpt2", s.rpt2},
        {"mark", s.mark.empty() ? json(nullptr) : json(s.mark)},
        {"time", s.last_text},
        {"today", today ? s.that_day : 0},
        {"watched", watched},
    };
}

json merged_json(const last_heard& m, const merged_row& r, const std::string& now) {
    json j = row_json(r.row, now, output::is_watched(m.watch, r.row.my));
    json by = json::array();
    for (const auto& h : r.heard_by) {
        const bool today = std::strncmp(h.time.c_str(), now.c_str(), 10) == 0;
        by.push_back({{"station", h.station}, {"time", h.time}, {"times", h.times}, {"today", today ? h.that_day : 0}});
    }
    j["heard_by"] = by;
    return j;
}

}  // namespace

std::string heard_json(const last_heard& m, const std::string& now) {
    json stations = json::array();
    if (m.dashboard) {
        for (const merged_row& r : merged_rows(m)) stations.push_back(merged_json(m, r, now));
    } else {
        for (const station* s : rows(m.list)) stations.push_back(row_json(*s, now, output::is_watched(m.watch, s->my)));
    }
    return dump({{"stations", stations}, {"change", m.change}});
}

namespace {

// Where a page ends: its last row's instant and call, in the list's order
// (the latest first, then by call).
std::string cursor_of(const station& s) { return std::to_string(s.last.instant_ms) + ":" + s.my; }

bool past(const station& s, long long after_ms, const std::string& after_call) {
    return s.last.instant_ms != after_ms ? s.last.instant_ms < after_ms : s.my > after_call;
}

}  // namespace

std::string heard_page_json(const last_heard& m, const std::string& now, std::size_t limit, const std::string& after,
                            const std::vector<merged_row>* merged_now) {
    limit = std::clamp<std::size_t>(limit, 1, HEARD_PAGE_ROWS);
    long long after_ms = LLONG_MAX;
    std::string after_call;
    if (const std::size_t colon = after.find(':'); colon != std::string::npos) {
        try {
            after_ms = std::stoll(after.substr(0, colon));
            after_call = after.substr(colon + 1);
        } catch (const std::exception&) {
            after_ms = LLONG_MAX;
        }
    }
    std::vector<merged_row> made;
    if (m.dashboard && merged_now == nullptr) made = merged_rows(m);
    const std::vector<merged_row>& merged = merged_now ? *merged_now : made;
    std::vector<const station*> list;
    if (m.dashboard) {
        list = rows_of(merged);
    } else {
        list = rows(m.list);
    }
    std::string out = "{\"stations\":[";
    std::size_t count = 0, i = 0;
    while (i < list.size() && !past(*list[i], after_ms, after_call)) ++i;
    const station* last = nullptr;
    for (; i < list.size() && count < limit; ++i) {
        const station& s = *list[i];
        const json row = m.dashboard ? merged_json(m, merged[i], now) : row_json(s, now, output::is_watched(m.watch, s.my));
        const std::string text = dump(row);
        if (count > 0 && out.size() + text.size() > HEARD_PAGE_BYTES) break;
        if (count++ > 0) out += ',';
        out += text;
        last = &s;
    }
    out += "],\"change\":" + std::to_string(m.change);
    if (i < list.size() && last) out += ",\"next\":" + dump(json(cursor_of(*last)));
    return out + '}';
}

std::string snapshot_json(const heard_list& list, const std::string& now) {
    json stations = json::array();
    std::size_t bytes = 0;
    for (const station* s : rows(list)) {
        if (stations.size() >= static_cast<std::size_t>(SNAPSHOT_ROWS)) break;
        json row = row_json(*s, now, false);
        bytes += dump(row).size() + 1;
        if (bytes + 64 > SNAPSHOT_BYTES) break;
        stations.push_back(std::move(row));
    }
    return dump({{"stations", stations}, {"time", now}});
}

bool heard_filter::keeps(const heard::station& s, const std::vector<heard_by_station>* by) const {
    if (prefix.size() > s.my.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s.my[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    if (station.empty()) return true;
    if (by == nullptr) return false;
    return std::any_of(by->begin(), by->end(), [&](const heard_by_station& h) { return h.station == station; });
}

std::string heard_csv(const last_heard& m, const std::string& now, const heard_filter& filter,
                      const std::vector<merged_row>* merged) {
    std::vector<merged_row> made;
    if (m.dashboard && merged == nullptr) merged = &(made = merged_rows(m));
    std::vector<const station*> kept;
    std::vector<const std::vector<heard_by_station>*> by;
    if (m.dashboard) {
        for (const merged_row& r : *merged)
            if (filter.keeps(r.row, &r.heard_by)) kept.push_back(&r.row), by.push_back(&r.heard_by);
    } else {
        for (const station* s : rows(m.list))
            if (filter.keeps(*s, nullptr)) kept.push_back(s);
    }
    heard::csv_columns more;
    more.names = {"rpt2", "mark", "today", "watched"};
    if (m.dashboard) more.names.push_back("heard_by");
    more.values = [&](std::size_t i) {
        const station& s = *kept[i];
        const json row = row_json(s, now, output::is_watched(m.watch, s.my));
        std::vector<std::string> v = {s.rpt2, s.mark, std::to_string(row["today"].get<long long>()),
                                      row["watched"].get<bool>() ? "true" : "false"};
        if (m.dashboard) {
            std::string who;
            for (const heard_by_station& h : *by[i])
                who += (who.empty() ? "" : "; ") + h.station + " " + h.time + " " + std::to_string(h.times);
            v.push_back(std::move(who));
        }
        return v;
    };
    return csv(kept, more);
}

namespace {

// A report's frame is for other programs (the record has it): the page
// never shows one, so what it loads goes without, unless asked.
std::string without_frame(const std::string& object) {
    if (object.find("\"frame\"") == std::string::npos) return object;
    json j = json::parse(object, nullptr, false);
    if (!j.is_object()) return object;
    j.erase("frame");
    return dump(j);
}

std::string transmission_json(const last_heard& m, const transmission& t) {
    std::string out = "{\"id\":" + std::to_string(t.id) + ",\"station\":";
    out += m.dashboard ? dump(json(t.station)) : "null";
    out += ",\"call\":" + (t.call.empty() ? std::string("null") : without_frame(t.call));
    out += ",\"message\":" + (t.messages.empty() ? std::string("null") : without_frame(t.messages.back()));
    out += ",\"messages\":[";
    for (const std::string& s : t.messages) {
        if (out.back() != '[') out += ',';
        out += without_frame(s);
    }
    return out + "]}";
}

}  // namespace

// The events as the record has them, each transmission's in turn (its
// call, its messages, the cut that closed it), and the transmissions as
// the page shows them.
std::string recent_json(const last_heard& m, bool frames) {
    std::string out = "{\"events\":[";
    const auto add = [&out, frames](const std::string& object) {
        if (object.empty()) return;
        if (out.back() != '[') out += ',';
        out += frames ? object : without_frame(object);
    };
    for (const transmission& t : m.recent) {
        add(t.call);
        for (const std::string& s : t.messages) add(s);
        add(t.cut);
    }
    out += "],\"transmissions\":[";
    for (const transmission& t : m.recent) {
        if (out.back() != '[') out += ',';
        out += transmission_json(m, t);
    }
    return out + "],\"change\":" + std::to_string(m.change) + "}";
}

std::string transmission_delta(const last_heard& m, long long id) {
    for (auto it = m.recent.rbegin(); it != m.recent.rend(); ++it)
        if (it->id == id)
            return "{\"oldest\":" + std::to_string(m.recent.front().id) +
                   ",\"transmission\":" + transmission_json(m, *it) + "}";
    return "";
}

std::string report_delta(const last_heard& m) { return dump({{"last_report", time_or_null(m.last_report)}}); }

std::string row_delta(const last_heard& m, const std::string& call, const std::string& now) {
    if (m.dashboard) return station_row_json(m, call, now);
    const auto it = m.list.stations.find(call);
    if (it == m.list.stations.end()) return "";
    return dump(row_json(it->second, now, output::is_watched(m.watch, call)));
}

long long activity_column(const std::string& now) { return bucket_index(instant_of(now), now); }

void set_offset(last_heard& m, const std::string& now) { m.offset_minutes = offset_minutes(now); }

std::size_t held_bytes(const last_heard& m) {
    const auto row = [](const std::string& key, const station& s) {
        return 64 + key.size() + s.my.size() + s.suffix.size() + s.ur.size() + s.ur_kind.size() + s.rpt1.size() +
               s.rpt2.size() + s.mark.size() + s.message.size() + s.last_text.size() + sizeof s;
    };
    std::size_t n = sizeof m + m.recent_bytes + m.history.bytes;
    for (const auto& [call, mine] : m.history.by_call)
        n += 64 + call.size() + sizeof mine + mine.capacity() * sizeof(mine[0]);
    for (const auto& [key, c] : m.marks) n += 64 + sizeof key + sizeof c + key.first.size() + key.second.size() + c.day.size();
    for (const auto& [key, s] : m.list.stations) n += row(key, s);
    for (const activity_bucket& b : m.buckets)
        for (const auto& [call, times] : b.calls) n += 64 + call.size();
    for (const auto& [name, mon] : m.monitors) {
        n += sizeof mon + 2 * name.size() + mon.source.size() + mon.state.size() + mon.since.size() +
             mon.last_report.size() + mon.seen_order.size() * 3 * sizeof(std::size_t);
        for (const auto& [key, s] : mon.list.stations) n += row(key, s);
    }
    return n;
}

std::string activity_json(const last_heard& m, const std::string& now) {
    const long long end = bucket_index(instant_of(now), now);
    json counts = json::array();
    std::unordered_map<std::string, long long> calls;
    for (long long index = end - BUCKETS + 1; index <= end; ++index) {
        const activity_bucket& b = m.buckets[ring_at(index)];
        const bool current = b.index == index;
        counts.push_back(current ? b.count : 0);
        if (current)
            for (const auto& [call, times] : b.calls) calls[call] += times;
    }
    std::vector<std::pair<std::string, long long>> busiest(calls.begin(), calls.end());
    std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (busiest.size() > BUSIEST) busiest.resize(BUSIEST);
    json top = json::array();
    for (const auto& [call, times] : busiest) top.push_back({{"call", call}, {"times", times}});
    json marks = json::array();
    for (const auto& [key, c] : m.marks)
        if (c.day == now.substr(0, 10))
            marks.push_back({{"station", m.dashboard ? json(key.first) : json(nullptr)},
                             {"rpt1", key.second},
                             {"rpt", c.rpt},
                             {"ur", c.ur}});
    return dump({{"bucket_minutes", BUCKET_MINUTES},
                 {"end", now},
                 {"counts", counts},
                 {"busiest", top},
                 {"marks", marks},
                 {"change", m.change}});
}

std::string call_history_json(const last_heard& m, const std::string& call) {
    const auto mine = m.history.by_call.find(call);
    if (mine == m.history.by_call.end()) return "";
    json list = json::array();
    for (auto i = mine->second.rbegin(); i != mine->second.rend(); ++i) {
        const past_call& p = **i;
        list.push_back({{"time", p.time},
                        {"station", m.dashboard ? json(p.station) : json(nullptr)},
                        {"suffix", p.suffix},
                        {"ur", p.ur},
                        {"ur_kind", p.ur_kind},
                        {"rpt1", p.rpt1},
                        {"rpt2", p.rpt2},
                        {"mark", p.mark.empty() ? json(nullptr) : json(p.mark)},
                        {"messages", p.messages}});
    }
    return dump({{"call", call}, {"transmissions", list}, {"change", m.change}});
}

void read_history(last_heard& m, platform::file_t file, long long limit, long long since_ms) {
    read_history(file, limit, since_ms, [&m](std::string_view line) { take_event(m, line, true); });
}

void read_history(platform::file_t file, long long limit, long long since_ms,
                  const std::function<void(std::string_view line)>& take) {
    // A record of months is not read whole: the first line of the last day
    // is found by halving, the record being in the order it was written.
    long long low = 0, high = limit;
    std::string probe(4096, '\0');
    event e;
    while (high - low > 1 << 20) {
        const long long mid = low + (high - low) / 2;
        platform::seek_file(file, mid);
        int n = 0;
        for (int got; n < static_cast<int>(probe.size()) &&
                      (got = platform::read_file(file, &probe[static_cast<std::size_t>(n)],
                                                 static_cast<int>(probe.size()) - n)) > 0;)
            n += got;
        const std::string_view got(probe.data(), static_cast<std::size_t>(n));
        const std::size_t start = got.find('\n');
        const std::size_t end = start == std::string_view::npos ? start : got.find('\n', start + 1);
        if (end == std::string_view::npos || !read_event(got.substr(start + 1, end - start - 1), &e)) break;
        (e.time.instant_ms < since_ms ? low : high) = mid;
    }
    // From the start of the line low falls in: what comes before it is older.
    platform::seek_file(file, low);
    bool first = low > 0;
    std::string reason;
    read_lines(file, limit - low, [&](std::string_view line, bool too_long) {
        if (first) {
            first = false;
            return;
        }
        if (too_long || !read_event(line, &e) || e.time.instant_ms < since_ms) return;
        take(line);
    }, &reason);
}

// --- a dashboard: many stations ----------------------------------------------

namespace {

monitor_station& monitor_of(last_heard& m, const std::string& name, const std::string& source) {
    auto [it, added] = m.monitors.try_emplace(name);
    if (added) {
        it->second.source = source;
        std::memcpy(it->second.list.since, m.since, sizeof m.since);
    }
    if (added && m.monitors.size() > MOST_MONITORS) {
        // The one quiet longest makes room: one that said "offline" first,
        // then one that never sent a call (anyone who may publish could
        // say "online" for ever more names), its rows with it. A record
        // the operator named is never one of them.
        auto oldest = m.monitors.end();
        const auto before = [](const monitor_station& a, const monitor_station& b) {
            const bool a_off = a.state == "offline", b_off = b.state == "offline";
            return a_off != b_off ? a_off : a.last_ms < b.last_ms;
        };
        for (auto i = m.monitors.begin(); i != m.monitors.end(); ++i)
            if (i != it && i->second.source != "record" &&
                (oldest == m.monitors.end() || before(i->second, oldest->second)))
                oldest = i;
        if (oldest != m.monitors.end()) {
            m.rows -= oldest->second.list.stations.size();
            std::vector<std::string> left;
            for (const auto& [call, row] : oldest->second.list.stations) left.push_back(call);
            m.monitors.erase(oldest);
            ++m.monitors_left_out;
            prune_history(m, left);
        }
    }
    return it->second;
}

// The (station, call) rows heard longest ago, of all the stations, make
// room: an eighth of the bound at once, so that the sweep's cost stays
// linear however the rows come (one by one from a record at start, or a
// hundred in a snapshot).
void bound_rows(last_heard& m) {
    if (m.listing || m.rows <= MOST_ROWS) return;
    struct held {
        long long instant_ms;
        monitor_station* mon;
        const std::string* call;
    };
    std::vector<held> all;
    all.reserve(m.rows);
    for (auto& [name, mon] : m.monitors)
        for (const auto& [call, s] : mon.list.stations) all.push_back({s.last.instant_ms, &mon, &call});
    const std::size_t keep = MOST_ROWS - MOST_ROWS / 8;
    if (all.size() <= keep) return;
    const auto drop = all.begin() + static_cast<std::ptrdiff_t>(all.size() - keep);
    std::nth_element(all.begin(), drop, all.end(), [](const held& a, const held& b) {
        return a.instant_ms != b.instant_ms ? a.instant_ms < b.instant_ms : *a.call < *b.call;
    });
    std::vector<std::string> left;
    for (auto i = all.begin(); i != drop; ++i) {
        const std::string call = *i->call;  // the key goes with its row
        left.push_back(call);
        auto at = i->mon->list.stations.find(call);
        if (i->mon->list.speaking == &at->second) i->mon->list.speaking = nullptr;
        i->mon->list.stations.erase(at);
    }
    m.rows = keep;
    prune_history(m, left);
}

// A broker may deliver an event twice (QoS 1): the exact object again.
// Known by a hash of 64 bits on every system (std::hash has 32 on armhf):
// a different event taken for a second delivery stays as rare as the
// station guide says.
std::uint64_t hash_of(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

bool first_time(monitor_station& mon, std::string_view object) {
    const std::uint64_t key = hash_of(object);
    if (!mon.seen.insert(key).second) return false;
    mon.seen_order.push_back(key);
    if (mon.seen_order.size() > REMEMBERED_EVENTS) {
        mon.seen.erase(mon.seen_order.front());
        mon.seen_order.pop_front();
    }
    return true;
}

std::string with_station(std::string_view object, const std::string& station) {
    std::string out = one_line(object);
    out.resize(out.rfind('}'));
    return out + ",\"station\":" + dump(json(station)) + "}";
}

void note_report(monitor_station& mon, const time_stamp& t, const std::string& text) {
    if (t.instant_ms < mon.last_ms) return;
    mon.last_ms = t.instant_ms;
    mon.last_report = text;
}

bool read_string(const json& j, const char* name, std::string* out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
}

// One row of a snapshot as the list holds it; false when it is no row.
bool read_snapshot_row(const json& j, station* s) {
    std::string first;
    if (!j.is_object() || !read_string(j, "call", &s->my) || s->my.empty() || !read_string(j, "time", &s->last_text) ||
        !read_time_stamp(s->last_text, &s->last))
        return false;
    read_string(j, "suffix", &s->suffix);
    read_string(j, "ur", &s->ur);
    read_string(j, "ur_kind", &s->ur_kind);
    read_string(j, "rpt1", &s->rpt1);
    read_string(j, "rpt2", &s->rpt2);
    read_string(j, "mark", &s->mark);
    read_string(j, "message", &s->message);
    const auto times = j.find("times");
    // Counts as a monitor counts: at least once, never below none today,
    // and room left to count on.
    const auto count = [&j](const char* name, long long least) {
        const auto it = j.find(name);
        if (it == j.end() || !it->is_number_integer()) return least;
        // A number past the signed range is large, not below one.
        if (it->is_number_unsigned())
            return std::max(least, static_cast<long long>(std::min<unsigned long long>(
                                       it->get<unsigned long long>(), static_cast<unsigned long long>(MOST_TIMES))));
        // Signed only when below zero: the parser reads every other as unsigned.
        return std::max(it->get<long long>(), least);
    };
    s->times = count("times", 1);
    s->that_day = count("today", 0);
    // The first time in the offset of the last: a station's clock keeps one zone.
    s->first = s->last;
    if (read_string(j, "first", &first) && first.size() == 19 && s->last_text.size() >= 23) {
        std::string text = first;
        text[10] = 'T';
        time_stamp t{};
        if (read_time_stamp(text + ".000" + s->last_text.substr(23), &t)) s->first = t;
    }
    return true;
}

// Another station's row of the same call: the fields of the one heard
// last, the earliest first, the most times any one station counted.
void merge(merged_row& r, bool first_one, const std::string& name, const station& s) {
    r.heard_by.push_back({name, s.last_text, s.times, s.last.instant_ms, s.that_day});
    if (first_one) {
        r.row = s;
        return;
    }
    const long long times = std::max(r.row.times, s.times);
    const time_stamp first = s.first.instant_ms < r.row.first.instant_ms ? s.first : r.row.first;
    if (s.last.instant_ms > r.row.last.instant_ms) r.row = s;
    r.row.times = times;
    r.row.first = first;
}

// Once every station's row is in: who heard it, the latest first, and
// the row's count of its last day the largest any station claims for that
// day (the one heard last may have heard it once today, another often).
void settle(merged_row& r) {
    std::sort(r.heard_by.begin(), r.heard_by.end(), [](const auto& a, const auto& b) {
        return a.time_ms != b.time_ms ? a.time_ms > b.time_ms : a.station < b.station;
    });
    for (const heard_by_station& h : r.heard_by)
        if (h.time.compare(0, 10, r.row.last_text, 0, 10) == 0) r.row.that_day = std::max(r.row.that_day, h.that_day);
}

}  // namespace

bool take_station_event(last_heard& m, const std::string& name, std::string_view object, const std::string& source,
                        page_delta* d, std::string* shown) {
    event e;
    if (object.size() > EVENT_BYTES || !read_event(object, &e) || !time_taken(m, e.time)) return false;
    monitor_station& mon = monitor_of(m, name, source);
    if (!first_time(mon, object)) return false;
    *shown = with_station(object, name);
    if (e.kind == event_kind::other) return true;
    const std::size_t before = mon.list.stations.size();
    station* speaking = mon.list.speaking;
    add_event(mon.list, e);
    m.rows += mon.list.stations.size() - before;
    note_report(mon, e.time, e.time_text);
    if (e.kind == event_kind::callsign) {
        d->rows.push_back(e.my);
        count_activity(m, e);
        d->activity = true;
        remember_call(m, name, e);
        count_mark(m, name, e);
        bound_rows(m);
    } else if (speaking && mon.list.speaking == speaking) {
        d->rows.push_back(speaking->my);
        if (e.kind == event_kind::message) remember_message(m, name, speaking->my, e.text);
    }
    d->transmission = keep_recent(m, name, e, *shown);
    if (e.time.instant_ms > m.last_report_ms) {
        m.last_report = e.time_text;
        m.last_report_ms = e.time.instant_ms;
        d->report = true;
    }
    return true;
}

bool take_station_status(last_heard& m, const std::string& name, std::string_view payload, bool retained,
                         const std::string& now) {
    if (payload != "online" && payload != "offline") return false;
    monitor_station& mon = monitor_of(m, name, "mqtt");
    if (mon.state == payload) return false;
    mon.state = payload;
    mon.since = retained ? "" : now;
    return true;
}

void take_station_snapshot(last_heard& m, const std::string& name, std::string_view payload,
                           std::vector<std::string>* calls) {
    // A monitor's snapshot is within these bounds: anything larger is not
    // one, and would hold the page up while it is read.
    if (payload.size() > SNAPSHOT_BYTES) return;
    const json j = json::parse(payload, nullptr, false);
    if (!j.is_object() || !j.contains("stations") || !j["stations"].is_array() ||
        j["stations"].size() > static_cast<std::size_t>(SNAPSHOT_ROWS))
        return;
    monitor_station& mon = monitor_of(m, name, "mqtt");
    for (const json& r : j["stations"]) {
        station s;
        if (!read_snapshot_row(r, &s) || !time_taken(m, s.last) || std::strcmp(s.last.local, mon.list.since) < 0) continue;
        auto [it, added] = mon.list.stations.try_emplace(s.my);
        if (!added && it->second.last.instant_ms >= s.last.instant_ms) continue;
        m.rows += added;
        if (mon.list.speaking == &it->second) mon.list.speaking = nullptr;
        it->second = s;
        note_report(mon, s.last, s.last_text);
        if (s.last.instant_ms > m.last_report_ms) {
            m.last_report = s.last_text;
            m.last_report_ms = s.last.instant_ms;
        }
        calls->push_back(s.my);
    }
    bound_rows(m);
}

void take_snapshots_for_list(last_heard& m, const std::vector<std::pair<std::string, std::string>>& snapshots) {
    // Each station's latest row, for the order; the snapshots are read
    // again as they are taken, rather than held parsed all at once.
    std::map<std::string, long long> newest;
    for (const auto& [name, payload] : snapshots) {
        if (payload.size() > SNAPSHOT_BYTES) continue;
        const json j = json::parse(payload, nullptr, false);
        if (!j.is_object() || !j.contains("stations") || !j["stations"].is_array()) continue;
        long long& latest = newest.try_emplace(name, LLONG_MIN).first->second;
        for (const json& r : j["stations"]) {
            station s;
            if (read_snapshot_row(r, &s) && time_taken(m, s.last)) latest = std::max(latest, s.last.instant_ms);
        }
    }
    std::vector<std::pair<long long, std::string>> order;
    for (const auto& [name, latest] : newest) order.emplace_back(latest, name);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::set<std::string> kept;
    for (const auto& [latest, name] : order) {
        if (kept.size() == MOST_MONITORS) ++m.monitors_left_out;
        else kept.insert(name);
    }
    m.listing = true;
    std::vector<std::string> calls;
    for (const auto& [name, payload] : snapshots) {
        if (!kept.count(name)) continue;
        take_station_snapshot(m, name, payload, &calls);
        calls.clear();
    }
}

std::vector<merged_row> merged_rows(const last_heard& m) {
    std::unordered_map<std::string, merged_row> by_call;
    for (const auto& [name, mon] : m.monitors)
        for (const auto& [call, s] : mon.list.stations) {
            auto [it, added] = by_call.try_emplace(call);
            merge(it->second, added, name, s);
        }
    std::vector<merged_row> out;
    out.reserve(by_call.size());
    for (auto& [call, r] : by_call) {
        settle(r);
        out.push_back(std::move(r));
    }
    std::sort(out.begin(), out.end(), [](const merged_row& a, const merged_row& b) {
        if (a.row.last.instant_ms != b.row.last.instant_ms) return a.row.last.instant_ms > b.row.last.instant_ms;
        return a.row.my < b.row.my;
    });
    return out;
}

std::vector<const station*> rows_of(const std::vector<merged_row>& merged) {
    std::vector<const station*> out;
    out.reserve(merged.size());
    for (const merged_row& r : merged) out.push_back(&r.row);
    return out;
}

std::string station_row_json(const last_heard& m, const std::string& call, const std::string& now) {
    merged_row r;
    bool found = false;
    for (const auto& [name, mon] : m.monitors) {
        const auto it = mon.list.stations.find(call);
        if (it == mon.list.stations.end()) continue;
        merge(r, !found, name, it->second);
        found = true;
    }
    if (!found) return "";
    settle(r);
    return dump(merged_json(m, r, now));
}

namespace {

json panel_entry(const std::string& name, const monitor_station& mon) {
    return {{"station", name},
            {"source", mon.source},
            {"state", mon.state.empty() ? json(nullptr) : json(mon.state)},
            {"since", time_or_null(mon.since)},
            {"last_report", time_or_null(mon.last_report)},
            {"calls", mon.list.stations.size()}};
}

}  // namespace

std::string monitors_json(const last_heard& m) {
    json list = json::array();
    for (const auto& [name, mon] : m.monitors) list.push_back(panel_entry(name, mon));
    return dump({{"stations", list}});
}

std::string monitor_json(const last_heard& m, const std::string& name) {
    const auto it = m.monitors.find(name);
    return it == m.monitors.end() ? "" : dump(panel_entry(name, it->second));
}

std::string record_station(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? path : name;
}

}  // namespace page
