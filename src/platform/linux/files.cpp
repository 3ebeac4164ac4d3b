// The files the monitor keeps its records in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/linux/write_all.h"

namespace platform {

namespace {

void say(std::string* reason, const char* text) { *reason = text; }

}  // namespace

file_t open_append(const char* path, std::string* reason) {
    // What the path names is judged before it is opened: opening a FIFO
    // could wait for a reader, and opening a device can act on it.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        say(reason, "not a regular file");
        return INVALID_FILE;
    }
    // Non-blocking for the open alone, in case the path changed meanwhile.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        say(reason, std::strerror(errno));
        return INVALID_FILE;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        say(reason, "not a regular file");
        return INVALID_FILE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

#ifdef FALLOC_FL_KEEP_SIZE
namespace {

// Room is taken ahead in steps, so that a line costs no more system calls
// than its write while the room lasts.
constexpr off_t ROOM_AHEAD = 64 * 1024;

struct room {
    int fd = -1;
    off_t end = 0;       // where our writes have reached, as far as we know
    off_t reserved = 0;  // the file's blocks are taken up to here
};
room rooms[4];

room& room_of(int fd) {
    for (room& r : rooms)
        if (r.fd == fd) return r;
    for (room& r : rooms)
        if (r.fd < 0) {
            r = {fd, 0, 0};
            return r;
        }
    rooms[0] = {fd, 0, 0};
    return rooms[0];
}

// false when the disk has no room for count bytes more: the line is then
// kept out whole rather than cut, so a JSON record holds no line that does
// not parse. A file system that cannot take room ahead writes as it can.
bool take_room(int fd, int count, std::string* reason) {
    room& r = room_of(fd);
    if (r.end + count <= r.reserved) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) return true;
    r.end = st.st_size;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, ROOM_AHEAD + count) == 0) {
        r.reserved = st.st_size + ROOM_AHEAD + count;
        return true;
    }
    if (errno != ENOSPC) return true;
    // Too little for a step ahead: this line alone, if that fits.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, count) == 0) {
        r.reserved = st.st_size + count;
        return true;
    }
    if (errno != ENOSPC) return true;
    say(reason, std::strerror(errno));
    return false;
}

}  // namespace
#endif

int append(file_t file, const char* bytes, int count, std::string* reason) {
    const int fd = static_cast<int>(file);
#ifdef FALLOC_FL_KEEP_SIZE
    if (!take_room(fd, count, reason)) return 0;
#endif
    // O_APPEND makes each write land whole at the end, whoever else appends.
    errno = 0;
    const int taken = posix::write_all(fd, bytes, count);
    if (taken < count) say(reason, errno ? std::strerror(errno) : "the file took no more");
#ifdef FALLOC_FL_KEEP_SIZE
    room_of(fd).end += taken;
#endif
    return taken;
}

bool still_named(file_t file, const char* path) {
    struct stat open_file, named;
    if (fstat(static_cast<int>(file), &open_file) != 0 || stat(path, &named) != 0) return false;
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void close_file(file_t file) {
#ifdef FALLOC_FL_KEEP_SIZE
    room_of(static_cast<int>(file)).fd = -1;
#endif
    close(static_cast<int>(file));
}

file_t open_read(const char* path, std::string* reason) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        say(reason, std::strerror(errno));
        return INVALID_FILE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        say(reason, "not a regular file");
        return INVALID_FILE;
    }
    return fd;
}

file_t open_source(const char* path, std::string* reason) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        say(reason, std::strerror(errno));
        return INVALID_FILE;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        say(reason, std::strerror(EISDIR));
        return INVALID_FILE;
    }
    return fd;
}

int read_file(file_t file, char* bytes, int count) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(file), bytes, static_cast<std::size_t>(count));
        if (n >= 0) return static_cast<int>(n);
        // A request to end cuts a read that waits short.
        if (errno != EINTR || ending_signal() != 0) return -1;
    }
}

long long file_size(file_t file) {
    struct stat st;
    return fstat(static_cast<int>(file), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void seek_file(file_t file, long long offset) { lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET); }

}  // namespace platform
