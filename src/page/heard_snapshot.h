// With --mqtt the monitor also keeps its heard list on the broker, retained,
// so that a dashboard started late starts full.
#pragma once

#include "output/sinks.h"

namespace page {

// Adds the sink that keeps the snapshot up to date (after the broker's own
// has started), from the last day of the record when --json names one.
void start_heard_snapshot(const output::sink_options& args);

}  // namespace page
