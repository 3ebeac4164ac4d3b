// The files the monitor keeps its records in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/write_all.h"

namespace platform {

namespace {

void say(char* reason, int reason_size, const char* text) {
    std::snprintf(reason, static_cast<std::size_t>(reason_size), "%s", text);
}

}  // namespace

file_t open_append(const char* path, char* reason, int reason_size) {
    // What the path names is judged before it is opened: opening a FIFO
    // could wait for a reader, and opening a device can act on it.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        say(reason, reason_size, "not a regular file");
        return INVALID_FILE;
    }
    // Non-blocking for the open alone, in case the path changed meanwhile.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        say(reason, reason_size, std::strerror(errno));
        return INVALID_FILE;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        say(reason, reason_size, "not a regular file");
        return INVALID_FILE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int append(file_t file, const char* bytes, int count, char* reason, int reason_size) {
#ifdef FALLOC_FL_KEEP_SIZE
    // Room for the whole line is taken first where the file system can: a
    // full disk then keeps a line out whole rather than cutting it, so a
    // JSON record holds no line that does not parse.
    struct stat st;
    if (fstat(static_cast<int>(file), &st) == 0 &&
        fallocate(static_cast<int>(file), FALLOC_FL_KEEP_SIZE, st.st_size, count) != 0 && errno == ENOSPC) {
        say(reason, reason_size, std::strerror(errno));
        return 0;
    }
#endif
    // O_APPEND makes each write land whole at the end, whoever else appends.
    errno = 0;
    const int taken = posix::write_all(static_cast<int>(file), bytes, count);
    if (taken < count) say(reason, reason_size, errno ? std::strerror(errno) : "the file took no more");
    return taken;
}

bool still_named(file_t file, const char* path) {
    struct stat open_file, named;
    if (fstat(static_cast<int>(file), &open_file) != 0 || stat(path, &named) != 0) return false;
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void close_file(file_t file) { close(static_cast<int>(file)); }

}  // namespace platform
