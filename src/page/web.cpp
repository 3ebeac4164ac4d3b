#include "page/web.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "page/items.h"
#include "page/last_heard.h"
#include "page/web_page.h"
#include "output/output.h"
#include "page/web_sink.h"
#include "net/mqtt.h"
#include "net/mqtt_listen.h"
#include "net/mqtt_target.h"
#include "platform/platform.h"
#include "net/web_server.h"

namespace page {

namespace {

// Said first on every live stream: a page that lost it is back within a
// second of the monitor's return.
constexpr char STREAM_GREETING[] = "retry: 1000\n\n";
// The longest call /api/station looks for.
constexpr std::size_t MOST_CALL_BYTES = 64;
// Said in place of the events a client that keeps reading could not take
// in time (the server was behind, not it): it fetches the answers again,
// as after a reconnect.
constexpr char STREAM_RESYNC[] = "event: resync\ndata: {}\n\n";

// Lives on the server's thread once started.
struct served {
    last_heard model;
    std::string record_path;
    long long record_size = 0;  // what the record held at the start
    page_sources sources;       // a dashboard's, read on this thread
    // The activity is sent on the next tick after a call counts, and when
    // its last column moves on: a burst of calls costs one chart.
    bool activity_due = false;
    long long activity_column = 0;
    // Served beyond this machine (--web on an address other than
    // loopback): what the LAN is told is cut to what the page needs.
    bool lan = false;
    bool host_named = false;  // the station's name is the host's, not one given
    // Counts the inputs that may have changed the rows. A dashboard's
    // merged rows and the CSV are made again only after one: many pages
    // asking for the list cost one merge, and the CSV (the largest answer,
    // its rows holding no "now") one copy however many clients read it.
    long long rows_version = 0;
    std::vector<merged_row> merged;
    long long merged_version = -1;
    std::shared_ptr<const std::string> csv;
    long long csv_version = -1;
    std::string csv_key;  // its query and day ("today" counts the day's calls)
};

served* web;

std::string now_text() { return output::time_text(platform::local_time_now()); }

// Each event carries the count of inputs taken when it was made (the
// answers carry theirs as "change"): a page that loads the answers while
// the stream runs knows which of the deltas it got meanwhile are in them.
std::string sse(const served& p, const char* name, const std::string& data) {
    return "id: " + std::to_string(p.model.change) + "\nevent: " + name + "\ndata: " + data + "\n\n";
}

// A serial adapter's by-id name (usb-VENDOR_PRODUCT_SERIAL-if00-port0 in
// /dev/serial/by-id) carries its serial number, however the path is
// spelled (//dev/..., /dev/./..., ./usb-... from that folder): a LAN host
// gets the port's own name (ttyUSB0) where this machine knows it.
bool names_adapter(std::string_view text) {
    return text.find("by-id") != std::string_view::npos || text.find("usb-") != std::string_view::npos;
}

std::string lan_device(const std::string& path) {
    if (!names_adapter(path)) return path;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec || names_adapter(real.filename().string()) ? std::string("serial") : real.filename().string();
}

// An event as the LAN gets it: the same object, its device named so.
std::string lan_object(const served& p, std::string_view object) {
    if (!p.lan || !names_adapter(object)) return std::string(object);
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(object, nullptr, false);
    if (!j.is_object()) return std::string(object);
    for (const char* field : {"device", "port"})
        if (const auto it = j.find(field); it != j.end() && it->is_string()) *it = lan_device(it->get<std::string>());
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The status as this page's clients may read it: on the LAN without the
// broker's address, the watch list or the adapter's serial number.
std::string told_status(const served& p, const std::string& now) {
    std::string status = status_json(p.model, now);
    if (!p.lan) return status;
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(status, nullptr, false);
    if (!j.is_object()) return status;
    if (j["broker"].is_object()) j["broker"]["url"] = nullptr;
    j["watch"] = nlohmann::ordered_json::array();
    if (j["line"].is_object() && j["line"]["port"].is_string())
        j["line"]["port"] = lan_device(j["line"]["port"].get<std::string>());
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The page's clock for the times' rule, before anything is taken.
std::string clocked(served& p) {
    std::string now = now_text();
    set_offset(p.model, now);
    heard::time_stamp t{};
    if (heard::read_time_stamp(now, &t)) p.model.now_ms = t.instant_ms;
    return now;
}

// What one input changed, as the live stream's deltas: the same objects
// the answers hold after a reload.
std::string deltas(served& p, const page_delta& d, const std::string& now) {
    std::string out;
    for (const std::string& call : d.rows) {
        const std::string row = row_delta(p.model, call, now);
        if (!row.empty()) out += sse(p, "row", row);
    }
    if (d.transmission != 0) {
        const std::string t = transmission_delta(p.model, d.transmission);
        if (!t.empty()) out += sse(p, "transmission", t);
    }
    if (d.report) out += sse(p, "report", report_delta(p.model));
    p.activity_due |= d.activity;
    return out;
}


// A station's event taken: the record for every page, with the rows and
// the station's panel entry it changed.
std::string station_event(served& p, const std::string& station, std::string_view object, const char* source) {
    page_delta d;
    std::string shown;
    const std::string now = clocked(p);
    if (!take_station_event(p.model, station, lan_object(p, object), source, &d, &shown)) return "";
    return sse(p, "record", shown) + deltas(p, d, now) + sse(p, "station", monitor_json(p.model, station));
}

std::string take_station(served& p, const station_item& it) {
    switch (it.what) {
        case station_said::event:
            return station_event(p, it.station, it.payload, "mqtt");
        case station_said::status:
        case station_said::retained_status: {
            const bool retained = it.what == station_said::retained_status;
            if (!take_station_status(p.model, it.station, it.payload, retained, now_text())) return "";
            return sse(p, "station", monitor_json(p.model, it.station));
        }
        case station_said::snapshot: {
            page_delta d;
            const std::string now = clocked(p);
            take_station_snapshot(p.model, it.station, it.payload, &d.rows);
            if (d.rows.empty()) return "";
            d.report = true;
            return deltas(p, d, now) + sse(p, "station", monitor_json(p.model, it.station));
        }
    }
    return "";
}

std::string take_line_opened(served& p, const line_opened_item& it) {
    const std::string now = now_text();
    line_opened(p.model, it.port, now);
    return sse(p, "status", told_status(p, now));
}

std::string take_record(served& p, const record_item& it) {
    const std::string record = lan_object(p, web_record(it));
    const std::string now = clocked(p);
    page_delta d;
    std::string out = sse(p, "record", record);
    if (take_event(p.model, record, false, &d)) out += sse(p, "status", told_status(p, now));
    return out + deltas(p, d, now);
}

// Each kind of item by its own taker.
struct taker {
    served& p;
    std::string operator()(const record_item& it) const { return take_record(p, it); }
    std::string operator()(const line_opened_item& it) const { return take_line_opened(p, it); }
    std::string operator()(const station_item& it) const { return take_station(p, it); }
};

// What an item holds, toward the server's queue bound.
std::size_t bytes_of(const item& it) {
    struct sizer {
        std::size_t operator()(const record_item& r) const {
            return sizeof r + r.frame.size() + (r.port ? r.port->size() : 0) + (r.device ? r.device->size() : 0);
        }
        std::size_t operator()(const line_opened_item& o) const { return sizeof o + o.port.size(); }
        std::size_t operator()(const station_item& s) const { return sizeof s + s.station.size() + s.payload.size(); }
    };
    return std::visit(sizer{}, it);
}

const std::vector<merged_row>* merged_now(served& p) {
    if (!p.model.dashboard) return nullptr;
    if (p.merged_version != p.rows_version) p.merged = merged_rows(p.model);
    p.merged_version = p.rows_version;
    return &p.merged;
}

// A query's value by its name, its %XX and + decoded; "" when not there.
std::string query_value(const std::string& query, std::string_view name) {
    for (std::size_t at = 0; at <= query.size();) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string_view pair = std::string_view(query).substr(at, end - at);
        at = end + 1;
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) != name || eq == std::string_view::npos) continue;
        std::string value;
        for (std::size_t i = eq + 1; i < pair.size(); ++i) {
            const char c = pair[i];
            if (c == '%' && i + 2 < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(pair[i + 2]))) {
                value += static_cast<char>(std::stoi(std::string(pair.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                value += c == '+' ? ' ' : c;
            }
        }
        return value;
    }
    return "";
}

std::size_t query_count(const std::string& query, std::string_view name, std::size_t otherwise) {
    const std::string text = query_value(query, name);
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return otherwise;
    return static_cast<std::size_t>(std::stoul(text));
}

net::web_answer answer(served& p, const std::string& path, const std::string& query) {
    for (int i = 0; i < PAGE_FILE_COUNT; ++i) {
        const page_file& f = PAGE_FILES[i];
        if (path != f.path && !(path == "/" && std::string(f.path) == "/index.html")) continue;
        const std::string name = f.path;
        const char* type = name.ends_with(".html") ? "text/html; charset=utf-8"
                           : name.ends_with(".js") ? "text/javascript; charset=utf-8"
                                                    : "text/css; charset=utf-8";
        // Made once: every client reads the same bytes.
        static std::vector<std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const std::string>>> bytes;
        if (bytes.empty())
            for (int k = 0; k < PAGE_FILE_COUNT; ++k)
                bytes.emplace_back(std::make_shared<const std::string>(PAGE_FILES[k].bytes, PAGE_FILES[k].size),
                                   std::make_shared<const std::string>(PAGE_FILES[k].gzipped, PAGE_FILES[k].gzipped_size));
        net::web_answer a{200, type, "", ""};
        a.shared = bytes[static_cast<std::size_t>(i)].first;
        if (f.gzipped_size > 0) a.gzipped = bytes[static_cast<std::size_t>(i)].second;
        a.etag = f.etag;
        return a;
    }
    const std::string now = now_text();
    constexpr char JSON_TYPE[] = "application/json; charset=utf-8";
    if (path == "/api/status") return {200, JSON_TYPE, told_status(p, now), ""};
    if (path == "/api/heard")
        return {200, JSON_TYPE,
                heard_page_json(p.model, now, query_count(query, "limit", HEARD_PAGE_ROWS), query_value(query, "after"),
                                merged_now(p)),
                ""};
    if (path == "/api/recent") return {200, JSON_TYPE, recent_json(p.model, query_value(query, "frames") == "1"), ""};
    if (path == "/api/activity") return {200, JSON_TYPE, activity_json(p.model, now), ""};
    if (path == "/api/station") {
        // A call as the radio sends one is 8 characters; a publisher's may
        // be longer, but never a line of its own.
        const std::string call = query_value(query, "call");
        if (call.empty() || call.size() > MOST_CALL_BYTES ||
            std::any_of(call.begin(), call.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return {400, "text/plain; charset=utf-8", "call: 1 to 64 bytes, no control characters\n", ""};
        std::string body = call_history_json(p.model, call);
        if (body.empty()) return {404, "text/plain; charset=utf-8", "no transmission of that call is held\n", ""};
        return {200, JSON_TYPE, std::move(body), ""};
    }
    if (path == "/api/heard.csv") {
        // The page asks with its filter, and with a byte order mark: a
        // double click opens the file in a spreadsheet that takes UTF-8
        // without one for the system's code page (Excel in Japanese shows
        // the katakana garbled).
        const heard_filter filter{query_value(query, "prefix"), query_value(query, "station")};
        const bool bom = query_value(query, "bom") == "1";
        const std::string key = filter.prefix + '\n' + filter.station + '\n' + (bom ? "1" : "0") + '\n' + now.substr(0, 10);
        if (p.csv_version != p.rows_version || p.csv_key != key)
            p.csv = std::make_shared<const std::string>((bom ? "\xEF\xBB\xBF" : "") +
                                                        heard_csv(p.model, now, filter, merged_now(p)));
        p.csv_version = p.rows_version;
        p.csv_key = key;
        net::web_answer a{200, "text/csv; charset=utf-8", "", "attachment; filename=\"heard.csv\""};
        a.shared = p.csv;
        return a;
    }
    return {404, "text/plain; charset=utf-8", "not found\n", ""};
}

void read_history(served& p) {
    if (p.record_path.empty()) return;
    std::string reason;
    const platform::file_t file = platform::open_read(p.record_path.c_str(), &reason);
    if (file == platform::INVALID_FILE) return;
    heard::time_stamp now{};
    heard::read_time_stamp(clocked(p), &now);
    page::read_history(file, p.record_size, now.instant_ms - HISTORY_MS,
                       [&p](std::string_view line) { take_event(p.model, lan_object(p, line), true); });
    platform::close_file(file);
}

void say(const std::string& what) {
    const std::string line = "ic9100-monitor: " + what + "\n";
    platform::write_error_utf8(line.data(), static_cast<int>(line.size()));
}

bool refuse(const std::string& why) {
    say(why);
    return false;
}

std::string broker_url(const char* url) {
    net::mqtt_target target;
    std::string reason;
    if (url == nullptr || !net::read_mqtt_url(url, &target, &reason)) return "";
    return net::shown_url(target);
}

// The size of the record as the monitor found it.
long long size_of(const char* path) {
    std::string reason;
    const platform::file_t file = platform::open_read(path, &reason);
    if (file == platform::INVALID_FILE) return 0;
    const long long size = platform::file_size(file);
    platform::close_file(file);
    return size < 0 ? 0 : size;
}

// The server for p, once the address is read; the line that says where.
bool serve(const char* web_option, std::unique_ptr<served> p, bool (*connected)()) {
    net::web_address address;
    std::string reason;
    if (!net::read_web_address(web_option, &address, &reason))
        return refuse(std::string("bad --web address \"") + web_option + "\": " + reason);
    served& pg = *p;
    pg.lan = !address.host.starts_with("127.") && address.host != "::1";
    if (pg.lan && pg.host_named) pg.model.station.clear();
    net::web_handlers handlers;
    handlers.prepare = [&pg] {
        set_offset(pg.model, now_text());
        read_history(pg);
        clocked(pg);
        if (pg.sources.start)
            pg.sources.start([&pg](const std::string& station, std::string_view line) {
                page_delta d;
                std::string shown;
                take_station_event(pg.model, station, lan_object(pg, line), "record", &d, &shown);
            });
    };
    handlers.answer = [&pg](const std::string& path, const std::string& query) { return answer(pg, path, query); };
    handlers.tick = [&pg, connected]() -> std::string {
        std::string out;
        ++pg.model.change;
        if (pg.sources.look)
            pg.sources.look([&pg, &out](const std::string& station, std::string_view line) {
                out += station_event(pg, station, line, "record");
            });
        const std::string now = now_text();
        if (!out.empty()) ++pg.rows_version;
        if (broker_now(pg.model, connected(), now)) out += sse(pg, "status", told_status(pg, now));
        const long long column = activity_column(now);
        if (pg.activity_due || column != pg.activity_column) out += sse(pg, "activity", activity_json(pg.model, now));
        pg.activity_due = false;
        pg.activity_column = column;
        return out;
    };
    handlers.stream_path = "/api/events";
    handlers.stream_greeting = STREAM_GREETING;
    handlers.stream_resync = STREAM_RESYNC;
    if (!net::web_start(address, std::move(handlers), &reason)) return refuse(reason);
    web = p.release();
    const bool v6 = address.host.find(':') != std::string::npos;
    const std::string where = "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
                              std::to_string(address.port) + "/";
    const bool every = address.host == "0.0.0.0" || address.host == "::";
    say("the last-heard page is at " + where + (every ? " (on every address of this machine)" : ""));
    return true;
}

}  // namespace

bool start_web(const output::sink_options& args, const char* version) {
    auto p = std::make_unique<served>();
    last_heard& m = p->model;
    std::string whence;
    m.station = args.station ? args.station : net::default_station(&whence);
    p->host_named = !args.station && whence == "the host name";
    m.version = version;
    m.watch = args.watch_list;
    m.broker.url = broker_url(args.mqtt_url);
    if (args.json_path) {
        p->record_path = args.json_path;
        p->record_size = size_of(args.json_path);
    }
    return serve(args.web, std::move(p), net::mqtt_connected);
}

bool start_dashboard_web(const dashboard_page& args, page_sources sources, const std::string& broker) {
    auto p = std::make_unique<served>();
    last_heard& m = p->model;
    m.dashboard = true;
    m.watch = args.watch;
    m.station = args.station ? args.station : net::host_name();
    p->host_named = !args.station;
    m.version = args.version;
    m.broker.url = broker;
    p->sources = std::move(sources);
    return serve(args.web, std::move(p), net::mqtt_listeners_connected);
}

void post(item it) {
    const std::size_t bytes = bytes_of(it);
    net::web_post({[it = std::move(it)] {
                       if (web == nullptr) return std::string();
                       ++web->model.change;
                       ++web->rows_version;
                       return std::visit(taker{*web}, it);
                   },
                   bytes});
}

void tell_line_opened(const char* port) { post(line_opened_item{port ? port : ""}); }

void post_station_item(station_said what, const std::string& station, const std::string& payload) {
    post(station_item{what, station, payload});
}

}  // namespace page
