// The local time as every record and the heard list write it, one layout
// for all: "YYYY-MM-DD HH:MM:SS".
#pragma once

#include "platform/platform.h"

namespace output {

inline constexpr int LOCAL_TIME_SIZE = 19;

// Writes LOCAL_TIME_SIZE characters to out, with no zero after them.
void write_local_time(const platform::wall_time& t, char* out);

}  // namespace output
