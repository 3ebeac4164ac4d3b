/*
 * A bounded queue of string payloads that drops its oldest entries to make room, counting each
 * payload lost until take_dropped reads and resets the count.
 */
#include "platform/event_queue.h"

#include <utility>

namespace platform {

void push_event(event_queue& q, std::string payload) {
    // A bound of zero holds nothing, so the new payload itself is counted as dropped.
    if (q.bound == 0) {
        ++q.dropped;
        return;
    }
    // A loop rather than an if, so a queue already over its bound shrinks to fit: bound 3 with 5
    // items drops 3 before the push.
    while (q.items.size() >= q.bound) {
        q.items.pop_front();
        ++q.dropped;
    }
    q.items.push_back(std::move(payload));
}

bool pop_event(event_queue& q, std::string* payload) {
    if (q.items.empty()) return false;
    *payload = std::move(q.items.front());
    q.items.pop_front();
    return true;
}

long long take_dropped(event_queue& q) {
    const long long n = q.dropped;
    q.dropped = 0;
    return n;
}

}  // namespace platform
