// The list printed from brokers: its wait and its bound on memory, apart
// from the brokers themselves so that the tests reach them at any size.
#include <algorithm>

#include "dashboard/dashboard.h"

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

}  // namespace dashboard
