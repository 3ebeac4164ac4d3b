// With --mqtt the monitor also keeps its heard list on the broker, retained,
// so that a dashboard started late starts full.
#pragma once

#include "output/sinks.h"

namespace page {

// The sink that keeps the snapshot up to date, from the last day of the
// record when --json names one; it comes after the broker's own in the
// sink table.
extern const output::sink_kind heard_snapshot;

}  // namespace page
