// The operator's terminal as the keyboard code prepared it, for the ways
// out: each call is safe inside a signal handler and keeps errno.
#pragma once

namespace platform::posix {

// Puts back the settings the terminal had before we changed them.
void restore_terminal();
// Applies the settings in force again (after we were stopped and went on).
void reapply_terminal();

}  // namespace platform::posix
