// Work that must still be done when a signal ends the process, after the
// terminal is restored and before the signal takes its course.
#pragma once

namespace platform::posix {

// nullptr: none. Runs inside the handler: only what is safe there.
extern void (*ending_hook)(int signal_number);

}  // namespace platform::posix
