// --heard SOURCE...: the heard list of records and brokers, printed once,
// or with --web a dashboard of every station they name, live.
#pragma once

#include "monitor/arguments.h"

namespace monitor {

// How long the list printed from brokers waits for their retained
// snapshots at most: a broker that has not answered by then is named and
// the status is 2.
inline constexpr int BROKER_ANSWER_MS = 5000;

// Returns the exit status; with --web it runs until asked to end.
int show_heard(const arguments& args);

}  // namespace monitor
