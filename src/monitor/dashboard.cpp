#include "monitor/dashboard.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "heard/last_heard.h"
#include "heard/show_heard_list.h"
#include "monitor/web.h"
#include "platform/mqtt_listen.h"
#include "platform/platform.h"
#include "platform/web_server.h"

namespace monitor {

namespace {

constexpr char EVENTS[] = "events", STATUS[] = "status", HEARD[] = "heard";

struct broker_source {
    platform::mqtt_target target;
};

void say(const std::string& what) {
    const std::string line = platform::ERROR_PREFIX + what + "\n";
    platform::write_error_utf8(line.data(), static_cast<int>(line.size()));
}

std::string filter(const platform::mqtt_target& t, const char* kind) { return t.prefix + "/+/" + kind; }

// PREFIX/STATION/KIND: false when the topic is not one of a station's.
bool read_topic(const platform::mqtt_target& t, const std::string& topic, std::string* station, std::string* kind) {
    if (topic.size() <= t.prefix.size() + 1 || topic.compare(0, t.prefix.size(), t.prefix) != 0 ||
        topic[t.prefix.size()] != '/')
        return false;
    const std::string rest = topic.substr(t.prefix.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
    *station = rest.substr(0, slash);
    *kind = rest.substr(slash + 1);
    return true;
}

// The list printed once: the brokers' retained snapshots, beside the files.
int print_list(const arguments& args, const std::vector<broker_source>& brokers,
               const std::vector<const char*>& files) {
    auto model = std::make_shared<heard::last_heard>();
    model->dashboard = true;
    std::snprintf(model->since, sizeof model->since, "%s", args.since_local);
    auto lock = std::make_shared<std::mutex>();
    auto synced = std::make_shared<std::atomic<int>>(0);
    auto taking = std::make_shared<std::atomic<bool>>(true);
    std::vector<std::shared_ptr<std::atomic<bool>>> answered;
    std::vector<std::shared_ptr<std::string>> away;
    for (const broker_source& b : brokers) {
        platform::mqtt_listen_handlers h;
        const platform::mqtt_target target = b.target;
        h.message = [=](const std::string& topic, const std::string& payload, bool) {
            std::string station, kind;
            if (!taking->load() || !read_topic(target, topic, &station, &kind) || kind != HEARD) return;
            std::lock_guard<std::mutex> hold(*lock);
            std::vector<std::string> calls;
            heard::take_station_snapshot(*model, station, payload, &calls);
        };
        // Once per listener: a reconnection's second sync counts no more.
        auto once = std::make_shared<std::atomic<bool>>(false);
        answered.push_back(once);
        h.synced = [=] {
            if (!once->exchange(true)) ++*synced;
        };
        // The list is not waited for again: what kept the broker away is
        // said at the end, with no promise of another try.
        auto why = std::make_shared<std::string>();
        away.push_back(why);
        h.away = [=](const std::string& what) {
            std::lock_guard<std::mutex> hold(*lock);
            *why = what;
        };
        std::string reason;
        if (!platform::mqtt_listen(b.target, args.mqtt_cafile, {filter(b.target, HEARD)}, 0, std::move(h), &reason)) {
            say(reason);
            return 2;
        }
    }
    const long long give_up = platform::clock_ms() + BROKER_ANSWER_MS;
    while (*synced < static_cast<int>(brokers.size()) && platform::clock_ms() < give_up &&
           platform::ending_signal() == 0)
        platform::sleep_ms(10);
    if (platform::ending_signal() != 0) return 2;  // the program ends by the signal
    if (*synced < static_cast<int>(brokers.size())) {
        static const std::string no_answer = std::string("away (") + platform::MQTT_NO_ANSWER + ")";
        std::lock_guard<std::mutex> hold(*lock);
        std::string silent;
        for (std::size_t i = 0; i < brokers.size(); ++i) {
            if (answered[i]->load()) continue;
            const std::string url = platform::shown_url(brokers[i].target);
            if (away[i]->empty() || *away[i] == no_answer)
                silent += (silent.empty() ? "" : ", ") + url;
            else
                say("MQTT broker " + url + " " + *away[i] + ": no list, which would be short");
        }
        if (!silent.empty())
            say("no answer from the MQTT broker " + silent + " within " + std::to_string(BROKER_ANSWER_MS / 1000) +
                " seconds: no list, which would be short");
        return 2;
    }
    taking->store(false);
    std::lock_guard<std::mutex> hold(*lock);
    return heard::show_heard_list({files, args.since_local, args.csv}, model.get());
}

// The page, live: each broker's listener hands what it hears to the page.
int serve_dashboard(const arguments& args, const std::vector<broker_source>& brokers,
                    const std::vector<const char*>& files) {
    std::vector<record_source> records;
    for (const char* f : files) records.push_back({f, heard::record_station(f)});
    // The page's broker is away while any one is: it names them all (the
    // notices on standard error say which).
    std::string shown;
    for (const broker_source& b : brokers) shown += (shown.empty() ? "" : " ") + platform::shown_url(b.target);
    if (!start_dashboard_web(args, std::move(records), shown)) return 2;
    for (const broker_source& b : brokers) {
        platform::mqtt_listen_handlers h;
        const platform::mqtt_target target = b.target;
        h.message = [target](const std::string& topic, const std::string& payload, bool retained) {
            std::string station, kind;
            if (!read_topic(target, topic, &station, &kind)) return;
            if (kind == EVENTS) post_station_item(station_item::event, station, payload);
            if (kind == STATUS)
                post_station_item(retained ? station_item::retained_status : station_item::status, station, payload);
            if (kind == HEARD) post_station_item(station_item::snapshot, station, payload);
        };
        h.notice = say;
        std::string reason;
        const std::vector<std::string> filters = {filter(target, STATUS), filter(target, HEARD),
                                                  filter(target, EVENTS)};
        if (!platform::mqtt_listen(target, args.mqtt_cafile, filters, 1, std::move(h), &reason)) {
            say(reason);
            platform::web_finish();
            return 2;
        }
    }
    while (platform::ending_signal() == 0) platform::sleep_ms(100);
    platform::web_finish();
    return 0;
}

}  // namespace

int show_heard(const arguments& args) {
    std::vector<broker_source> brokers;
    std::vector<const char*> files;
    for (const char* source : args.heard_files) {
        if (!is_broker_source(source)) {
            files.push_back(source);
            continue;
        }
        broker_source b;
        std::string reason;
        if (!platform::read_mqtt_url(source, &b.target, &reason)) {
            say("bad --heard URL " + platform::quoted_url(source) + ": " + reason);
            return 2;
        }
        if (!platform::mqtt_listen_usable(b.target, args.mqtt_cafile, &reason)) {
            say(reason);
            return 2;
        }
        // Its subscriptions are PREFIX/+/events and the like: a prefix that
        // makes them longer than MQTT carries would hear nothing, silently.
        reason = platform::topics_problem(b.target, "+");
        if (!reason.empty()) {
            say(reason);
            return 2;
        }
        brokers.push_back(b);
    }
    if (args.web) return serve_dashboard(args, brokers, files);
    if (brokers.empty()) return heard::show_heard_list({files, args.since_local, args.csv});
    return print_list(args, brokers, files);
}

}  // namespace monitor
