// The watch list while monitoring: the first sink of all, so that the
// record and every sink after it see the mark it puts on a watched call.
#pragma once

#include <vector>

#include "heard/watch_list.h"
#include "output/output.h"

namespace heard {

// From now on a call-sign report of a station in items is marked watched,
// and calls the operator at most once every every_ms per station.
void start_watch(const std::vector<watch_item>& items, long long every_ms);

// Marks the event, and calls with a BEL and "Watched station heard: CALL"
// on standard error, where it never mixes with the reports.
void watch_sink(output::event& e, const output::when& t);

}  // namespace heard
