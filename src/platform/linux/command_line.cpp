// A POSIX program gets its arguments as the bytes typed, UTF-8 under the
// locales the monitor runs in: they pass as they are.
#include "platform/platform.h"

namespace platform {

const char* const* utf8_arguments(int*, char** argv) { return argv; }

}  // namespace platform
