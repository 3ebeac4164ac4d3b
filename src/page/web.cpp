#include "page/web.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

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

// The day of history the page starts from.
constexpr long long HISTORY_MS = 24 * 60 * 60 * 1000LL;
// Said first on every live stream: a page that lost it is back within a
// second of the monitor's return.
constexpr char STREAM_GREETING[] = "retry: 1000\n\n";

// A record file a dashboard follows, as tail -F does: lines appended
// are read as they come; a new file at its path (a rotation renamed the
// old one), a file cut back to empty (copytruncate) or one that appears
// only later is read from its start.
struct followed {
    record_source source;
    platform::file_t file = platform::INVALID_FILE;
    long long offset = 0;
    std::string partial;  // the start of a line whose end has not come yet
    std::string tail;     // the last bytes read, just before offset
};

// Lives on the server's thread once started.
struct served {
    last_heard model;
    // Served beyond this machine (--web on an address other than
    // loopback): what the LAN is told is cut to what the page needs.
    bool lan = false;
    bool host_named = false;  // the station's name is the host's, not one given
    // A dashboard's merged rows, made again only after something changed:
    // many pages asking for the list cost one merge.
    std::vector<merged_row> merged;
    bool merged_stale = true;
    std::string record_path;
    long long record_size = 0;  // what the record held at the start
    std::vector<followed> records;
};

served* web;

std::string now_text() { return output::time_text(platform::local_time_now()); }

long long now_ms() {
    heard::time_stamp t{};
    heard::read_time_stamp(now_text(), &t);
    return t.instant_ms;
}

std::string sse(const char* name, const std::string& data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

// A serial adapter's by-id name carries its serial number: a LAN host
// gets the port's own name (ttyUSB0) where this machine knows it.
std::string lan_device(const std::string& path) {
    constexpr std::string_view BY_ID = "/dev/serial/by-id/";
    if (!path.starts_with(BY_ID)) return path;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? std::string("serial") : real.filename().string();
}

// An event as the LAN gets it: the same object, its device named so.
std::string lan_object(const served& p, std::string_view object) {
    if (!p.lan || object.find("/dev/serial/by-id/") == std::string_view::npos) return std::string(object);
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

// The notice of an open port, beside the events the sink hands over.
constexpr char OPENED_MARK = 'O';


// A station's event taken: the record for every page, with the rows and
// the station's panel entry it changed.
std::string station_event(served& p, const std::string& station, std::string_view object, const char* source) {
    std::vector<std::string> calls;
    std::string shown;
    if (!take_station_event(p.model, station, lan_object(p, object), source, &calls, &shown, now_ms())) return "";
    const std::string now = now_text();
    std::string out = sse("record", shown);
    for (const std::string& call : calls) out += sse("row", station_row_json(p.model, call, now));
    return out + sse("station", monitor_json(p.model, station));
}

std::string station_item_text(served& p, const std::string& item) {
    const std::size_t end = item.find('\0', 1);
    if (end == std::string::npos) return "";
    const std::string station = item.substr(1, end - 1);
    const std::string_view payload = std::string_view(item).substr(end + 1);
    switch (static_cast<station_item>(item[0])) {
        case station_item::event:
            return station_event(p, station, payload, "mqtt");
        case station_item::status:
        case station_item::retained_status: {
            const bool retained = static_cast<station_item>(item[0]) == station_item::retained_status;
            if (!take_station_status(p.model, station, payload, retained, now_text())) return "";
            return sse("station", monitor_json(p.model, station));
        }
        case station_item::snapshot: {
            std::vector<std::string> calls;
            take_station_snapshot(p.model, station, payload, &calls, now_ms());
            if (calls.empty()) return "";
            const std::string now = now_text();
            std::string out;
            for (const std::string& call : calls) out += sse("row", station_row_json(p.model, call, now));
            return out + sse("station", monitor_json(p.model, station));
        }
    }
    return "";
}

// Each whole line that came since the last look; at most a few MiB a time,
// so that a huge file appearing does not hold the server up.
std::string read_on(served& p, followed& f) {
    constexpr int CHUNK = 64 * 1024, MOST_CHUNKS = 64;
    constexpr std::size_t TAIL = 64;
    std::string out;
    char buffer[CHUNK];
    for (int i = 0; i < MOST_CHUNKS; ++i) {
        const int n = platform::read_file(f.file, buffer, CHUNK);
        if (n <= 0) break;
        f.offset += n;
        f.partial.append(buffer, static_cast<std::size_t>(n));
        f.tail.append(buffer, static_cast<std::size_t>(n));
        if (f.tail.size() > TAIL) f.tail.erase(0, f.tail.size() - TAIL);
        std::size_t start = 0;
        for (std::size_t nl; (nl = f.partial.find('\n', start)) != std::string::npos; start = nl + 1)
            out += station_event(p, f.source.station, std::string_view(f.partial).substr(start, nl - start), "record");
        f.partial.erase(0, start);
        // A line longer than any event is no event: not kept whole.
        if (f.partial.size() > 1 << 20) f.partial.clear();
    }
    return out;
}

// A file cut back and written again before we looked (copytruncate, then
// a line longer than what we had read) is no longer what we read: the
// bytes before offset have changed. Leaves the file at offset.
bool same_tail(followed& f) {
    if (f.tail.empty()) return true;
    const long long from = f.offset - static_cast<long long>(f.tail.size());
    platform::seek_file(f.file, from);
    std::string now(f.tail.size(), '\0');
    int got = 0;
    while (got < static_cast<int>(now.size())) {
        const int n = platform::read_file(f.file, &now[static_cast<std::size_t>(got)], static_cast<int>(now.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    platform::seek_file(f.file, f.offset);
    return got == static_cast<int>(now.size()) && now == f.tail;
}

std::string follow(served& p, followed& f) {
    std::string out;
    if (f.file != platform::INVALID_FILE && !platform::still_named(f.file, f.source.path.c_str())) {
        out += read_on(p, f);  // what the old file got before it was renamed
        platform::close_file(f.file);
        f.file = platform::INVALID_FILE;
    }
    if (f.file == platform::INVALID_FILE) {
        std::string reason;
        f.file = platform::open_read(f.source.path.c_str(), &reason);
        if (f.file == platform::INVALID_FILE) return out;
        f.offset = 0;
        f.partial.clear();
        f.tail.clear();
    }
    if (platform::file_size(f.file) < f.offset || !same_tail(f)) {
        platform::seek_file(f.file, 0);
        f.offset = 0;
        f.partial.clear();
        f.tail.clear();
    }
    return out + read_on(p, f);
}

// The last day of each record, and where following it starts.
void read_records(served& p) {
    heard::time_stamp now{};
    heard::read_time_stamp(now_text(), &now);
    for (followed& f : p.records) {
        std::string reason;
        f.file = platform::open_read(f.source.path.c_str(), &reason);
        if (f.file == platform::INVALID_FILE) continue;
        f.offset = platform::file_size(f.file);
        platform::seek_file(f.file, f.offset);
        std::FILE* file = std::fopen(f.source.path.c_str(), "rb");
        if (file == nullptr) continue;
        read_history(file, f.offset, now.instant_ms - HISTORY_MS, [&](std::string_view line) {
            std::vector<std::string> calls;
            std::string shown;
            take_station_event(p.model, f.source.station, lan_object(p, line), "record", &calls, &shown, now.instant_ms);
        });
        std::fclose(file);
    }
}

std::string take(served& p, const std::string& item) {
    p.merged_stale = true;
    if (p.model.dashboard) return station_item_text(p, item);
    if (!item.empty() && item[0] == OPENED_MARK) {
        const std::string now = now_text();
        line_opened(p.model, item.substr(1), now);
        return sse("status", told_status(p, now));
    }
    const std::string record = lan_object(p, web_record(item));
    if (record.empty()) return "";
    std::string out = sse("record", record);
    if (take_event(p.model, record, false)) out += sse("status", told_status(p, now_text()));
    return out;
}

const std::vector<merged_row>* merged_now(served& p) {
    if (!p.model.dashboard) return nullptr;
    if (p.merged_stale) p.merged = merged_rows(p.model);
    p.merged_stale = false;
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
        return {200, type, std::string(f.bytes, static_cast<std::size_t>(f.size)), ""};
    }
    const std::string now = now_text();
    constexpr char JSON_TYPE[] = "application/json; charset=utf-8";
    if (path == "/api/status") return {200, JSON_TYPE, told_status(p, now), ""};
    if (path == "/api/heard")
        return {200, JSON_TYPE,
                heard_page_json(p.model, now, query_count(query, "limit", HEARD_PAGE_ROWS), query_value(query, "after"),
                                merged_now(p)),
                ""};
    if (path == "/api/recent") return {200, JSON_TYPE, recent_json(p.model), ""};
    if (path == "/api/activity") return {200, JSON_TYPE, activity_json(p.model, now), ""};
    if (path == "/api/heard.csv")
        return {200, "text/csv; charset=utf-8", heard_csv(p.model), "attachment; filename=\"heard.csv\""};
    return {404, "text/plain; charset=utf-8", "not found\n", ""};
}

void read_history(served& p) {
    if (p.record_path.empty()) return;
    std::FILE* file = std::fopen(p.record_path.c_str(), "rb");
    if (file == nullptr) return;
    heard::time_stamp now{};
    heard::read_time_stamp(now_text(), &now);
    page::read_history(file, p.record_size, now.instant_ms - HISTORY_MS,
                       [&p](std::string_view line) { take_event(p.model, lan_object(p, line), true); });
    std::fclose(file);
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
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    std::fseek(file, 0, SEEK_END);
    const long long size = std::ftell(file);
    std::fclose(file);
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
        read_history(pg);
        read_records(pg);
    };
    handlers.answer = [&pg](const std::string& path, const std::string& query) { return answer(pg, path, query); };
    handlers.take = [&pg](const std::string& item) { return take(pg, item); };
    handlers.tick = [&pg, connected]() -> std::string {
        std::string out;
        for (followed& f : pg.records) out += follow(pg, f);
        if (!out.empty()) pg.merged_stale = true;
        const std::string now = now_text();
        if (broker_now(pg.model, connected(), now)) out += sse("status", told_status(pg, now));
        return out;
    };
    handlers.stream_path = "/api/events";
    handlers.stream_greeting = STREAM_GREETING;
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

bool start_dashboard_web(const dashboard_page& args, std::vector<record_source> records, const std::string& broker) {
    auto p = std::make_unique<served>();
    last_heard& m = p->model;
    m.dashboard = true;
    m.station = args.station ? args.station : net::host_name();
    p->host_named = !args.station;
    m.version = args.version;
    m.broker.url = broker;
    for (record_source& r : records) {
        followed f;
        f.source = std::move(r);
        p->records.push_back(std::move(f));
    }
    return serve(args.web, std::move(p), net::mqtt_listeners_connected);
}

void tell_line_opened(const char* port) { net::web_post(std::string(1, OPENED_MARK) + (port ? port : "")); }

void post_station_item(station_item kind, const std::string& station, const std::string& payload) {
    std::string item;
    item.reserve(2 + station.size() + payload.size());
    item += static_cast<char>(kind);
    item += station;
    item += '\0';
    item += payload;
    net::web_post(std::move(item));
}


}  // namespace page
