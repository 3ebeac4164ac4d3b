// The sinks the command line can ask for, in one table.
#pragma once

#include <span>

#include "output/sinks.h"

namespace app {

// The order they start in (a file that cannot be written stops the program
// before the broker is called) and see each event in (the bell before the
// files, the files before the network).
std::span<const output::sink_kind* const> sink_table();

}  // namespace app
