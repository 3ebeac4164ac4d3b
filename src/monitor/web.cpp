#include "monitor/web.h"

#include <cstdio>
#include <memory>
#include <string>

#include "heard/last_heard.h"
#include "monitor/messages.h"
#include "monitor/monitor.h"
#include "monitor/web_page.h"
#include "output/output.h"
#include "output/web_sink.h"
#include "platform/mqtt.h"
#include "platform/mqtt_target.h"
#include "platform/platform.h"
#include "platform/web_server.h"

namespace monitor {

namespace {

// The day of history the page starts from.
constexpr long long HISTORY_MS = 24 * 60 * 60 * 1000LL;
// Said first on every live stream: a page that lost it is back within a
// second of the monitor's return.
constexpr char STREAM_GREETING[] = "retry: 1000\n\n";

// Lives on the server's thread once started.
struct page {
    heard::last_heard model;
    std::string record_path;
    long long record_size = 0;  // what the record held at the start
};

page* web;

std::string now_text() { return output::time_text(platform::local_time_now()); }

std::string sse(const char* name, const std::string& data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

// The notice of an open port, beside the events the sink hands over.
constexpr char OPENED_MARK = 'O';

void line_opened(const char* port) { platform::web_post(std::string(1, OPENED_MARK) + (port ? port : "")); }

std::string take(page& p, const std::string& item) {
    if (!item.empty() && item[0] == OPENED_MARK) {
        const std::string now = now_text();
        heard::line_opened(p.model, item.substr(1), now);
        return sse("status", heard::status_json(p.model, now));
    }
    const std::string record = output::web_record(item);
    if (record.empty()) return "";
    std::string out = sse("record", record);
    if (heard::take_event(p.model, record, false)) out += sse("status", heard::status_json(p.model, now_text()));
    return out;
}

platform::web_answer answer(page& p, const std::string& path) {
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
    if (path == "/api/status") return {200, JSON_TYPE, heard::status_json(p.model, now), ""};
    if (path == "/api/heard") return {200, JSON_TYPE, heard::heard_json(p.model, now), ""};
    if (path == "/api/recent") return {200, JSON_TYPE, heard::recent_json(p.model), ""};
    if (path == "/api/activity") return {200, JSON_TYPE, heard::activity_json(p.model, now), ""};
    if (path == "/api/heard.csv")
        return {200, "text/csv; charset=utf-8", heard::heard_csv(p.model), "attachment; filename=\"heard.csv\""};
    return {404, "text/plain; charset=utf-8", "not found\n", ""};
}

void read_history(page& p) {
    if (p.record_path.empty()) return;
    std::FILE* file = std::fopen(p.record_path.c_str(), "rb");
    if (file == nullptr) return;
    heard::time_stamp now{};
    heard::read_time_stamp(now_text(), &now);
    heard::read_history(p.model, file, p.record_size, now.instant_ms - HISTORY_MS);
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
    platform::mqtt_target target;
    std::string reason;
    if (url == nullptr || !platform::read_mqtt_url(url, &target, &reason)) return "";
    return platform::shown_url(target);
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

}  // namespace

bool start_web(const arguments& args) {
    platform::web_address address;
    std::string reason;
    if (!platform::read_web_address(args.web, &address, &reason))
        return refuse(std::string("bad --web address \"") + args.web + "\": " + reason);
    auto p = std::make_unique<page>();
    heard::last_heard& m = p->model;
    m.station = args.station ? args.station : platform::default_station();
    m.version = MONITOR_VERSION;
    m.watch = args.watch_list;
    m.broker.url = broker_url(args.mqtt_url);
    if (args.json_path) {
        p->record_path = args.json_path;
        p->record_size = size_of(args.json_path);
    }
    page& pg = *p;
    platform::web_handlers handlers;
    handlers.prepare = [&pg] { read_history(pg); };
    handlers.answer = [&pg](const std::string& path) { return answer(pg, path); };
    handlers.take = [&pg](const std::string& item) { return take(pg, item); };
    handlers.tick = [&pg]() -> std::string {
        const std::string now = now_text();
        if (!heard::broker_now(pg.model, platform::mqtt_connected(), now)) return "";
        return sse("status", heard::status_json(pg.model, now));
    };
    handlers.stream_path = "/api/events";
    handlers.stream_greeting = STREAM_GREETING;
    if (!platform::web_start(address, std::move(handlers), &reason)) return refuse(reason);
    web = p.release();
    on_line_open = line_opened;
    const bool v6 = address.host.find(':') != std::string::npos;
    const std::string where = "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" +
                              std::to_string(address.port) + "/";
    const bool every = address.host == "0.0.0.0" || address.host == "::";
    say("the last-heard page is at " + where + (every ? " (on every address of this machine)" : ""));
    return true;
}


}  // namespace monitor
