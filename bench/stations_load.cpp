// A network of simulated stations for the dashboard's load figures: one
// MQTT client that publishes as STATIONS monitors would, each under its
// own topic level: its retained status, its events (a call-sign report and
// the message after it) and its retained heard snapshot at most every few
// seconds. The message's text is the moment it was published, in
// milliseconds since 1970, so that a page can tell how long it took.
//
//   stations_load PORT PREFIX STATIONS EVENTS_PER_SECOND SECONDS
#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SNAPSHOT_EVERY_S = 5, SNAPSHOT_ROWS = 100, CALL_POOL = 5000;

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The record's time form, local with the offset.
std::string time_text(long long ms) {
    const std::time_t s = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&s, &local);
    char out[40], zone[8];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%.3s:%.2s", out, ms % 1000, zone, zone + 3);
    return text;
}

// Per-station state: the heard list published in its snapshots, whether that list changed since
// the last snapshot, and the earliest time the next snapshot may go out.
struct station {
    std::string name;
    // Each call appears once, at most SNAPSHOT_ROWS entries, and the time is the text from
    // time_text.
    std::deque<std::pair<std::string, std::string>> heard;  // call, time; newest first
    bool changed = false;
    long long next_snapshot = 0;  // each on its own clock, as monitors are
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: stations_load PORT PREFIX STATIONS EVENTS_PER_SECOND SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    const double rate = std::atof(argv[4]);
    const double seconds = std::atof(argv[5]);
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new("stations-load", true, nullptr);
    // Caps how many QoS 1 publishes the client keeps in flight at once, so the burst of statuses
    // and events queues rather than flooding the broker.
    mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, 1000);
    if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "stations_load: no broker on port %d\n", port);
        return 1;
    }
    // The network loop runs on its own thread, so publishes made here go out while the main loop
    // sleeps.
    mosquitto_loop_start(client);
    std::vector<station> stations(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d", i);
        stations[static_cast<std::size_t>(i)].name = name;
        const std::string topic = prefix + "/" + name + "/status";
        mosquitto_publish(client, nullptr, topic.c_str(), 6, "online", 1, true);
    }
    // A fixed seed gives every run the same sequence of stations and calls.
    std::mt19937 random(9100);
    std::uniform_int_distribution<int> pick_station(0, count - 1), pick_call(0, CALL_POOL - 1);
    // A transmission is two events: its call-sign report and its message.
    const double every_ms = 2000.0 / rate;
    const long long start = now_ms();
    for (int i = 0; i < count; ++i)
        stations[static_cast<std::size_t>(i)].next_snapshot = start + SNAPSHOT_EVERY_S * 1000LL * i / count;
    long long sent = 0;
    for (long long n = 0;; ++n) {
        // Computed from n rather than added up, so lateness never drifts: a late pass makes
        // sleep_until return at once and the loop catches up.
        const long long due = start + static_cast<long long>(n * every_ms);
        // With SECONDS 10 at 20 ms a pass, n runs 0 to 500 (10000 is not past 10000), so 501
        // passes and 1002 events.
        if (due - start > seconds * 1000) break;
        std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(due)));
        station& s = stations[static_cast<std::size_t>(pick_station(random))];
        char call[16];
        std::snprintf(call, sizeof call, "JL%04d", pick_call(random));
        // Taken after waking, so the message's text is the actual moment of publishing, not the
        // planned one.
        const long long at = now_ms();
        const std::string t = time_text(at);
        const std::string topic = prefix + "/" + s.name + "/events";
        const std::string report = "{\"time\":\"" + t + "\",\"event\":\"callsign\",\"my\":\"" + call +
                                   "\",\"suffix\":\"\",\"ur\":\"CQCQCQ\",\"rpt1\":\"JP1YIU B\",\"rpt2\":\"JP1YIU G\","
                                   "\"mark\":null,\"ur_kind\":\"cq\",\"frame\":\"FEFE" + std::to_string(n) + "FD\"}";
        const std::string msg = "{\"time\":\"" + t + "\",\"event\":\"message\",\"text\":\"" + std::to_string(at) +
                                "\",\"frame\":\"FEFE" + std::to_string(n) + "FD\"}";
        mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(report.size()), report.data(), 1, false);
        mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(msg.size()), msg.data(), 1, false);
        sent += 2;
        // Drops the call's older entry so the call moves to the front instead of appearing twice.
        for (auto it = s.heard.begin(); it != s.heard.end(); ++it)
            if (it->first == call) {
                s.heard.erase(it);
                break;
            }
        s.heard.emplace_front(call, t);
        if (s.heard.size() > SNAPSHOT_ROWS) s.heard.pop_back();
        s.changed = true;
        {
            // Every station is checked on each pass, so a changed list that waited out its
            // interval goes out on the next pass at any station.
            for (station& each : stations) {
                if (!each.changed || at < each.next_snapshot) continue;
                // The next snapshot may go no sooner than five seconds after this one, and only if
                // the list changes again.
                each.next_snapshot = at + SNAPSHOT_EVERY_S * 1000;
                each.changed = false;
                std::string snap = "{\"stations\":[";
                for (const auto& [c, when] : each.heard) {
                    if (snap.back() != '[') snap += ',';
                    // The date and the clock time are cut from the ISO text, e.g.
                    // "2026-12-12T21:30:00.123+09:00" gives "2026-12-12 21:30:00".
                    snap += "{\"call\":\"" + c + "\",\"suffix\":\"\",\"times\":1,\"first\":\"" + when.substr(0, 10) +
                            " " + when.substr(11, 8) + "\",\"last\":\"" + when.substr(0, 10) + " " +
                            when.substr(11, 8) + "\",\"ur\":\"CQCQCQ\",\"ur_kind\":\"cq\",\"rpt1\":\"JP1YIU B\","
                            "\"message\":\"\",\"rpt2\":\"JP1YIU G\",\"mark\":null,\"time\":\"" + when +
                            "\",\"today\":1,\"watched\":false}";
                }
                snap += "]}";
                const std::string heard_topic = prefix + "/" + each.name + "/heard";
                // Retained, so a page that subscribes later gets each station's latest list at
                // once.
                mosquitto_publish(client, nullptr, heard_topic.c_str(), static_cast<int>(snap.size()), snap.data(), 1,
                                  true);
            }
        }
    }
    // Counts events only, two per pass; statuses and snapshots are not included.
    std::printf("published %lld events in %.1f s\n", sent, (now_ms() - start) / 1000.0);
    // Gives the network thread a second to send what is still queued before disconnecting.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    return 0;
}
