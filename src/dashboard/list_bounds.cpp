// The list printed from brokers: its wait and its bound on memory, apart
// from the brokers themselves so that the tests reach them at any size.
#include <algorithm>

#include "dashboard/dashboard.h"
#include "net/mqtt_listen.h"

namespace dashboard {

void list_snapshots::take(const std::string& station, const std::string& payload) {
    if (bytes + payload.size() > most_bytes) {
        ++over;
        return;
    }
    bytes += payload.size();
    kept.emplace_back(station, payload);
}

bool still_waiting(long long now_ms, long long start_ms, long long last_snapshot_ms, bool gave_up, long long answer_ms) {
    return !gave_up && now_ms - std::max(start_ms, last_snapshot_ms) < answer_ms;
}

bool said_nothing(const std::string& away) {
    static const std::string no_answer = std::string("away (") + net::MQTT_NO_ANSWER + ")";
    return away.empty() || away == no_answer;
}

}  // namespace dashboard
