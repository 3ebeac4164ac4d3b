// Any events, snapshots and record lines through the page's model, for
// one station and for a dashboard of many: the model's bounds hold in
// items and in bytes, and every answer and every delta the live stream
// would carry is one line of valid JSON.
//
// The input is lines, each an input to the model: its first byte says
// which, its second how often it comes (2 to the power of the digit:
// up to 512 times, so that one input reaches the bounds), the rest is the
// object (for a station's inputs "NAME\tOBJECT"). In the object "%n"
// stands for the repetition's number (so that repeats are new events, not
// a broker's second delivery) and "%b" for 4,000 bytes of text (a field
// near the size of an event), "%B" for 70,000 (past any bound).
//   e  an event of this monitor's run      h  a line of its record (history)
//   q  a station's event from the broker   r  a line of a followed record
//   s  a station's snapshot                u  a station's status
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/last_heard.h"
#include "require.h"

namespace {

// 2026-12-12T12:30:00Z, the page's clock: times from year 0 to 9999 come
// from the input.
constexpr long long NOW_MS = 1796992200000;
const std::string NOW = "2026-12-12T21:30:00.000+09:00";

// The bound the model's bytes stay under, from its own bounds: every row
// of the list (each of an event's strings, EVENT_BYTES at most), the
// recent list, the activity's names, the calls' past transmissions (their
// bytes bounded, each call's key beside them) and today's flags per port.
// A dashboard's station names come
// from the input here (at most an input line): each row and each station
// may hold one.
constexpr std::size_t ROW_BYTES = 2 * page::EVENT_BYTES + 1024;
constexpr std::size_t NAME_BYTES = 80 * 1024;
// A call's key, its vector and the vector's places (CALL_HISTORY, grown to a power of two).
constexpr std::size_t HISTORY_KEY_BYTES = page::EVENT_BYTES + 1024;
constexpr std::size_t ONE_BOUND = (page::MOST_STATIONS + page::MOST_STATIONS / 8 + 1) * (ROW_BYTES + HISTORY_KEY_BYTES) +
                                  page::HISTORY_BYTES + page::MOST_MARK_PORTS * (page::EVENT_BYTES + 256) +
                                  page::RECENT_BYTES + page::BUCKETS * page::MOST_CALLS_PER_BUCKET * (page::EVENT_BYTES + 64) +
                                  sizeof(page::last_heard);
constexpr std::size_t MANY_BOUND = ONE_BOUND + page::MOST_ROWS * (ROW_BYTES + HISTORY_KEY_BYTES) +
                                   page::MOST_MARK_PORTS * NAME_BYTES +
                                   page::MOST_MONITORS * (2 * NAME_BYTES + page::REMEMBERED_EVENTS * 3 * sizeof(std::size_t) + 1024);

std::string expanded(std::string_view body, int n) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '%' && i + 1 < body.size()) {
            const char c = body[i + 1];
            if (c == 'n') out += std::to_string(n);
            else if (c == 'b') out.append(4000, 'x');
            else if (c == 'B') out.append(70000, 'y');
            else out += c;
            ++i;
        } else {
            out += body[i];
        }
    }
    return out;
}

void require_json(const std::string& text, const char* what) {
    require(nlohmann::json::accept(text), what);
    require(text.find_first_of("\r\n") == std::string::npos, "an answer or a delta on one line");
}

void require_deltas(const page::last_heard& m, const page::page_delta& d) {
    for (const std::string& call : d.rows) {
        const std::string row = page::row_delta(m, call, NOW);
        if (!row.empty()) require_json(row, "a row delta parses");
    }
    if (d.transmission != 0) {
        const std::string t = page::transmission_delta(m, d.transmission);
        if (!t.empty()) require_json(t, "a transmission delta parses");
    }
    require_json(page::report_delta(m), "the report delta parses");
}

void require_bounds(const page::last_heard& m, std::size_t bound) {
    require(m.recent.size() <= static_cast<std::size_t>(page::RECENT_TRANSMISSIONS), "at most 100 transmissions");
    require(m.recent_bytes <= page::RECENT_BYTES, "the recent list within its bytes");
    std::size_t bytes = 0;
    for (const page::transmission& t : m.recent) {
        require(t.messages.size() <= page::MESSAGES_PER_TRANSMISSION, "a few messages a transmission");
        bytes += t.bytes;
    }
    require(bytes == m.recent_bytes, "the recent list's bytes counted right");
    require(m.list.stations.size() <= page::MOST_STATIONS + page::MOST_STATIONS / 8 + 1, "the stations bounded");
    for (const page::activity_bucket& b : m.buckets)
        require(b.calls.size() <= page::MOST_CALLS_PER_BUCKET, "a column's calls bounded");
    require(m.monitors.size() <= page::MOST_MONITORS, "the stations of a dashboard bounded");
    require(m.history.bytes <= page::HISTORY_BYTES, "the calls' past transmissions within their bytes");
    std::size_t past = 0;
    for (const auto& [call, mine] : m.history.by_call) {
        require(!mine.empty() && mine.size() <= page::CALL_HISTORY, "a call's past transmissions bounded");
        past += mine.size();
    }
    require(past == m.history.all.size(), "each past transmission held once");
    require(m.marks.size() <= page::MOST_MARK_PORTS, "the flags' ports bounded");
    require(page::held_bytes(m) <= bound, "the model's bytes under the stated bound");
}

void require_answers(const page::last_heard& m) {
    require_json(page::status_json(m, NOW), "the status parses");
    require_json(page::heard_json(m, NOW), "the heard list parses");
    require_json(page::recent_json(m), "the recent list parses");
    require_json(page::activity_json(m, NOW), "the activity parses");
    if (m.dashboard) require_json(page::monitors_json(m), "the stations parse");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    page::last_heard one, many;
    one.now_ms = many.now_ms = NOW_MS;
    many.dashboard = true;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) continue;
        const char op = line[0];
        const int times = line[1] >= '0' && line[1] <= '9' ? 1 << (line[1] - '0') : 1;
        std::string_view body = line.substr(2), name;
        if (const std::size_t tab = body.find('\t'); tab != std::string_view::npos && op != 'e' && op != 'h') {
            name = body.substr(0, tab);
            body = body.substr(tab + 1);
        }
        for (int n = 0; n < times; ++n) {
            // The deltas of a repeat's first and last: the others are alike.
            const bool check = n == 0 || n == times - 1;
            const std::string object = expanded(body, n);
            const std::string station(name);
            page::page_delta d;
            std::string shown;
            switch (op) {
                case 'e':
                case 'h':
                    page::take_event(one, object, op == 'h', &d);
                    if (check) require_deltas(one, d);
                    break;
                case 'q':
                case 'r':
                    if (page::take_station_event(many, station, object, op == 'q' ? "mqtt" : "record", &d, &shown) &&
                        check)
                        require_json(shown, "the event shown parses");
                    if (check) require_deltas(many, d);
                    break;
                case 's':
                    page::take_station_snapshot(many, station, object, &d.rows);
                    if (check) require_deltas(many, d);
                    break;
                case 'u':
                    page::take_station_status(many, station, object, n % 2 == 0, NOW);
                    break;
                default:
                    break;
            }
        }
        require_bounds(one, ONE_BOUND);
        require_bounds(many, MANY_BOUND);
    }
    require_answers(one);
    require_answers(many);
    return 0;
}
