// The events waiting for the broker, oldest first. Bounded in items and in
// bytes: while the broker is away for long, or a publisher sends large
// payloads, the oldest make room, and are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace net {

inline constexpr std::size_t EVENT_QUEUE_BOUND = 10000;

struct event_queue {
    std::deque<std::string> items;
    std::size_t bound = EVENT_QUEUE_BOUND;
    std::size_t byte_bound = SIZE_MAX;  // of the items' bytes together
    std::size_t bytes = 0;              // the items' bytes now
    long long dropped = 0;      // since take_dropped last ran
    std::string first_dropped;  // the oldest of those
};

void push_event(event_queue& q, std::string payload);
// false when the queue is empty.
bool pop_event(event_queue& q, std::string* payload);
// How many were dropped since the last call, and the oldest of them when
// first is given; the count starts again at 0.
long long take_dropped(event_queue& q, std::string* first = nullptr);

}  // namespace net
