#include "dashboard/dashboard.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dashboard/followed_records.h"
#include "heard/time_stamp.h"
#include "output/output.h"
#include "page/last_heard.h"
#include "dashboard/show_heard_list.h"
#include "page/web.h"
#include "net/mqtt_listen.h"
#include "platform/platform.h"
#include "net/web_server.h"

namespace dashboard {

namespace {

constexpr char EVENTS[] = "events", STATUS[] = "status", HEARD[] = "heard";

struct broker_source {
    net::mqtt_target target;
};

void say(const std::string& what) {
    const std::string line = platform::ERROR_PREFIX + what + "\n";
    platform::write_error_utf8(line.data(), static_cast<int>(line.size()));
}

std::string filter(const net::mqtt_target& t, const char* kind) { return t.prefix + "/+/" + kind; }

// PREFIX/STATION/KIND: false when the topic is not one of a station's.
bool read_topic(const net::mqtt_target& t, const std::string& topic, std::string* station, std::string* kind) {
    if (topic.size() <= t.prefix.size() + 1 || topic.compare(0, t.prefix.size(), t.prefix) != 0 ||
        topic[t.prefix.size()] != '/')
        return false;
    const std::string rest = topic.substr(t.prefix.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
    *station = rest.substr(0, slash);
    *kind = rest.substr(slash + 1);
    return net::valid_station(*station);
}

// The list printed once: the brokers' retained snapshots, beside the files.
// What comes is only kept until each broker has sent all it has: a reader
// that keeps up is one the broker drops nothing for.
int print_list(const heard_options& args, const std::vector<broker_source>& brokers,
               const std::vector<const char*>& files) {
    struct heard_from {
        std::atomic<bool> synced{false}, gave_up{false};
        std::atomic<long long> snapshots{0}, last_ms{0};
        std::string away;  // under the lock
    };
    struct taking {
        std::mutex lock;
        bool open = true;
        list_snapshots snapshots;
        std::deque<heard_from> from;
    };
    auto t = std::make_shared<taking>();
    for (std::size_t i = 0; i < brokers.size(); ++i) t->from.emplace_back();
    for (std::size_t i = 0; i < brokers.size(); ++i) {
        heard_from& f = t->from[i];
        net::mqtt_listen_handlers h;
        const net::mqtt_target target = brokers[i].target;
        h.message = [t, &f, target](const std::string& topic, const std::string& payload, bool) {
            std::string station, kind;
            if (!read_topic(target, topic, &station, &kind) || kind != HEARD) return;
            f.last_ms = platform::clock_ms();
            ++f.snapshots;
            if (payload.size() > page::SNAPSHOT_BYTES) return;  // no monitor's
            std::lock_guard<std::mutex> hold(t->lock);
            if (t->open) t->snapshots.take(station, payload);
        };
        h.most_payload = page::SNAPSHOT_BYTES;
        h.synced = [t, &f] { f.synced = true; };
        // The list is not waited for again: what kept the broker away is
        // said at the end, with no promise of another try.
        h.away = [t, &f](const std::string& what) {
            std::lock_guard<std::mutex> hold(t->lock);
            f.away = what;
            f.gave_up = true;
        };
        std::string reason;
        if (!net::mqtt_listen(target, args.cafile, {filter(target, HEARD)}, 0, std::move(h), &reason)) {
            say(reason);
            return 2;
        }
    }
    const long long start = platform::clock_ms();
    const auto waiting = [&] {
        for (heard_from& f : t->from)
            if (!f.synced && still_waiting(platform::clock_ms(), start, f.last_ms, f.gave_up)) return true;
        return false;
    };
    const auto all_synced = [&] {
        for (heard_from& f : t->from)
            if (!f.synced) return false;
        return true;
    };
    // A request to end ends a list at once (main asked for that).
    while (!all_synced() && waiting()) platform::sleep_ms(10);
    std::lock_guard<std::mutex> hold(t->lock);
    t->open = false;
    if (!all_synced()) {
        std::string silent;
        for (std::size_t i = 0; i < brokers.size(); ++i) {
            const heard_from& f = t->from[i];
            if (f.synced) continue;
            const std::string url = net::shown_url(brokers[i].target);
            if (f.snapshots > 0)
                say("MQTT broker " + url + " stopped after " + std::to_string(f.snapshots.load()) +
                    " snapshots, before saying it had sent them all (a broker drops what a reader cannot take as "
                    "fast as it sends; see its max_queued_messages): no list, which would be short");
            else if (said_nothing(f.away))
                silent += (silent.empty() ? "" : ", ") + url;
            else
                say("MQTT broker " + url + " " + f.away + ": no list, which would be short");
        }
        if (!silent.empty())
            say("no answer from the MQTT broker " + silent + " within " + std::to_string(BROKER_ANSWER_MS / 1000) +
                " seconds: no list, which would be short");
        return 2;
    }
    if (t->snapshots.over > 0) {
        say(std::to_string(t->snapshots.over) + " snapshots over the " + std::to_string(LIST_BYTES >> 20) +
            " MiB a list takes: no list, which would be short");
        return 2;
    }
    page::last_heard model;
    model.dashboard = true;
    std::snprintf(model.since, sizeof model.since, "%s", args.since_local);
    page::take_snapshots_for_list(model, t->snapshots.kept);
    return dashboard::show_heard_list({files, args.since_local, args.csv}, &model);
}

// The page, live: each broker's listener hands what it hears to the page.
int serve_dashboard(const heard_options& args, const std::vector<broker_source>& brokers,
                    const std::vector<const char*>& files) {
    // The records are read on the page's thread, which alone touches them.
    auto records = std::make_shared<std::vector<followed>>(records_of(files));
    page::page_sources sources;
    sources.start = [records](const page::station_line& take) {
        heard::time_stamp now{};
        heard::read_time_stamp(output::time_text(platform::local_time_now()), &now);
        read_last_day(*records, now.instant_ms - page::HISTORY_MS, take);
    };
    sources.look = [records](const page::station_line& take) { follow(*records, take); };
    // The page's broker is away while any one is: it names them all (the
    // notices on standard error say which).
    std::string shown;
    for (const broker_source& b : brokers) shown += (shown.empty() ? "" : " ") + net::shown_url(b.target);
    if (!page::start_dashboard_web({args.web, args.station, args.version, args.watch}, std::move(sources), shown)) return 2;
    for (const broker_source& b : brokers) {
        net::mqtt_listen_handlers h;
        const net::mqtt_target target = b.target;
        h.message = [target](const std::string& topic, const std::string& payload, bool retained) {
            std::string station, kind;
            if (!read_topic(target, topic, &station, &kind)) return;
            // A payload larger than any of its kind a monitor sends goes
            // no further than here.
            if (kind == EVENTS && payload.size() <= page::EVENT_BYTES)
                page::post_station_item(page::station_said::event, station, payload);
            if (kind == STATUS)
                page::post_station_item(retained ? page::station_said::retained_status : page::station_said::status, station, payload);
            if (kind == HEARD) page::post_station_item(page::station_said::snapshot, station, payload);
        };
        h.notice = say;
        h.most_payload = page::SNAPSHOT_BYTES;
        std::string reason;
        const std::vector<std::string> filters = {filter(target, STATUS), filter(target, HEARD),
                                                  filter(target, EVENTS)};
        if (!net::mqtt_listen(target, args.cafile, filters, 1, std::move(h), &reason)) {
            say(reason);
            net::web_finish();
            return 2;
        }
    }
    while (platform::ending_signal() == 0) platform::sleep_ms(100);
    net::web_finish();
    return 0;
}

}  // namespace

int show_heard(const heard_options& args) {
    std::vector<broker_source> brokers;
    std::vector<const char*> files;
    for (const char* source : args.sources) {
        if (!net::is_broker_url(source)) {
            files.push_back(source);
            continue;
        }
        broker_source b;
        std::string reason;
        if (!net::read_mqtt_url(source, &b.target, &reason)) {
            say("bad --heard URL " + net::quoted_url(source) + ": " + reason);
            return 2;
        }
        if (!net::mqtt_listen_usable(b.target, args.cafile, &reason)) {
            say(reason);
            return 2;
        }
        // Its subscriptions are PREFIX/+/events and the like: a prefix that
        // makes them longer than MQTT carries would hear nothing, silently.
        reason = net::topics_problem(b.target, "+");
        if (!reason.empty()) {
            say(reason);
            return 2;
        }
        brokers.push_back(b);
    }
    if (args.web) return serve_dashboard(args, brokers, files);
    if (brokers.empty()) return dashboard::show_heard_list({files, args.since_local, args.csv});
    return print_list(args, brokers, files);
}

}  // namespace dashboard
