#include "opened_paths.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace opened {

std::vector<std::string>& paths() {
    static std::vector<std::string> all;
    return all;
}

}  // namespace opened

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    opened::paths().push_back(path);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
