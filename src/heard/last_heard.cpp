#include "heard/last_heard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "heard/read_record.h"
#include "heard/table.h"
#include "output/json_fields.h"

namespace heard {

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
long long bucket_index(const time_stamp& t, std::string_view text) {
    const long long local_ms = t.instant_ms + offset_minutes(text) * 60 * 1000LL;
    return local_ms >= 0 ? local_ms / BUCKET_MS : (local_ms - BUCKET_MS + 1) / BUCKET_MS;
}

void count_activity(last_heard& m, const event& e) {
    const long long index = bucket_index(e.time, e.time_text);
    activity_bucket& b = m.buckets[index % BUCKETS];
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

bool is_cut(const std::string& object) {
    static const std::string mark = std::string("\"") + output::json_field::EVENT + "\":\"" +
                                    output::json_field::CUT_FRAME_EVENT + '"';
    return object.find(mark) != std::string::npos;
}

bool is_call(const std::string& object) { return object.find("\"event\":\"callsign\"") != std::string::npos; }

void keep_recent(last_heard& m, std::string_view object, bool callsign) {
    m.recent.emplace_back(object);
    m.recent_calls += callsign;
    // Messages without a call between them (a flood from the air) keep the
    // newest few: the list stays bounded by its transmissions.
    if (!callsign && !is_cut(m.recent.back())) {
        std::size_t run = 0;
        for (auto it = m.recent.rbegin(); it != m.recent.rend() && !is_call(*it) && !is_cut(*it); ++it) ++run;
        if (run > MESSAGES_PER_TRANSMISSION) m.recent.erase(m.recent.end() - static_cast<std::ptrdiff_t>(run));
    }
    // The oldest transmission goes whole: its call and the message after it.
    const auto drop_messages = [&m] {
        while (!m.recent.empty() && !is_call(m.recent.front()))
            m.recent.pop_front();
    };
    while (m.recent_calls > RECENT_TRANSMISSIONS) {
        drop_messages();
        m.recent.pop_front();
        --m.recent_calls;
        drop_messages();
    }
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

bool take_event(last_heard& m, std::string_view object, bool history) {
    event e;
    if (!read_event(object, &e)) return false;
    if (e.kind == event_kind::callsign) {
        add_event(m.list, e);
        keep_most(m.list, MOST_STATIONS);  // the station heard longest ago makes room
        count_activity(m, e);
        keep_recent(m, object, true);
        m.last_report = e.time_text;
        return false;
    }
    if (e.kind == event_kind::message) {
        add_event(m.list, e);
        keep_recent(m, object, false);
        return false;
    }
    if (e.kind == event_kind::cut) {
        add_event(m.list, e);
        // The page pairs a message with the call before it from the list:
        // a cut stands between them there too. Cuts in a row say no more
        // than one, and before any call they part nothing.
        if (!m.recent.empty() && !is_cut(m.recent.back())) keep_recent(m, object, false);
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
    };
    return dump(status);
}

std::string heard_json(const last_heard& m, const std::string& now) {
    json stations = json::array();
    for (const station* s : rows(m.list)) {
        // Today's count is the last day's when that day is today.
        const bool today = std::strncmp(s->last_text.c_str(), now.c_str(), 10) == 0;
        stations.push_back({
            {"call", s->my},
            {"suffix", s->suffix},
            {"times", s->times},
            {"first", s->first.local},
            {"last", s->last.local},
            {"ur", s->ur},
            {"ur_kind", s->ur_kind},
            {"rpt1", s->rpt1},
            {"message", s->message},
            {"rpt2", s->rpt2},
            {"mark", s->mark.empty() ? json(nullptr) : json(s->mark)},
            {"time", s->last_text},
            {"today", today ? s->that_day : 0},
            {"watched", output::is_watched(m.watch, s->my)},
        });
    }
    return dump({{"stations", stations}});
}

std::string heard_csv(const last_heard& m) { return csv(rows(m.list)); }

std::string recent_json(const last_heard& m) {
    std::string out = "{\"events\":[";
    for (const std::string& object : m.recent) {
        if (out.back() != '[') out += ',';
        out += object;
    }
    return out + "]}";
}

std::string activity_json(const last_heard& m, const std::string& now) {
    const long long end = bucket_index(instant_of(now), now);
    json counts = json::array();
    std::unordered_map<std::string, long long> calls;
    for (long long index = end - BUCKETS + 1; index <= end; ++index) {
        const activity_bucket& b = m.buckets[((index % BUCKETS) + BUCKETS) % BUCKETS];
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
    return dump({{"bucket_minutes", BUCKET_MINUTES}, {"end", now}, {"counts", counts}, {"busiest", top}});
}

void read_history(last_heard& m, std::FILE* file, long long limit, long long since_ms) {
    // A record of months is not read whole: the first line of the last day
    // is found by halving, the record being in the order it was written.
    // Where the C library's offsets stop short of the record (a long of
    // 32 bits), it is read from its start instead.
    long long low = 0, high = limit <= std::numeric_limits<long>::max() ? limit : 0;
    std::string probe(4096, '\0');
    event e;
    while (high - low > 1 << 20) {
        const long long mid = low + (high - low) / 2;
        if (std::fseek(file, static_cast<long>(mid), SEEK_SET) != 0) break;
        const std::size_t n = std::fread(probe.data(), 1, probe.size(), file);
        const std::string_view got(probe.data(), n);
        const std::size_t start = got.find('\n');
        const std::size_t end = start == std::string_view::npos ? start : got.find('\n', start + 1);
        if (end == std::string_view::npos || !read_event(got.substr(start + 1, end - start - 1), &e)) break;
        (e.time.instant_ms < since_ms ? low : high) = mid;
    }
    // From the start of the line low falls in: what comes before it is older.
    std::fseek(file, static_cast<long>(low), SEEK_SET);
    bool first = low > 0;
    std::string reason;
    read_lines(file, limit - low, [&](std::string_view line, bool too_long) {
        if (first) {
            first = false;
            return;
        }
        if (too_long || !read_event(line, &e) || e.time.instant_ms < since_ms) return;
        take_event(m, line, true);
    }, &reason);
}

}  // namespace heard
