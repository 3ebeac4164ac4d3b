// The broker as the monitor sees it: its options checked before anything is
// asked, then every event handed to the platform's client.
#pragma once

#include "monitor/arguments.h"

namespace monitor {

// false, with one line on standard error, when the URL, the station or the
// CA file is wrong, or this build has no broker client.
bool start_broker(const arguments& args);

}  // namespace monitor
