#include "net/event_queue.h"

#include <utility>

namespace net {

namespace {

void count_dropped(event_queue& q, std::string& payload) {
    if (q.dropped++ == 0) q.first_dropped = std::move(payload);
}

}  // namespace

void push_event(event_queue& q, std::string payload) {
    // One larger than the whole bound would empty the queue for nothing.
    if (q.bound == 0 || payload.size() > q.byte_bound) {
        count_dropped(q, payload);
        return;
    }
    while (!q.items.empty() && (q.items.size() >= q.bound || q.bytes + payload.size() > q.byte_bound)) {
        q.bytes -= q.items.front().size();
        count_dropped(q, q.items.front());
        q.items.pop_front();
    }
    q.bytes += payload.size();
    q.items.push_back(std::move(payload));
}

bool pop_event(event_queue& q, std::string* payload) {
    if (q.items.empty()) return false;
    q.bytes -= q.items.front().size();
    *payload = std::move(q.items.front());
    q.items.pop_front();
    return true;
}

long long take_dropped(event_queue& q, std::string* first) {
    const long long n = q.dropped;
    q.dropped = 0;
    if (first) *first = std::move(q.first_dropped);
    q.first_dropped.clear();
    return n;
}

}  // namespace net
