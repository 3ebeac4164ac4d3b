#include "com_link.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace radio_sim {

namespace {

struct marker {
    long pid = 0;
    std::string line;
    unsigned long long inode = 0;
    long long ctime_s = 0, ctime_ns = 0;
};

std::string marker_path(const std::string& dir, int com) { return dir + "/.radio-sim-com" + std::to_string(com); }

std::string link_target(const std::string& path) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 || n == sizeof buf ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// What a marker says of the link beside it.
enum class verdict { left_behind, in_use, not_left_behind, marker_not_a_file };

// Opened without following a link and without waiting for a writer: a
// marker that is anything but a plain file could make us read, or wait on,
// whatever it leads to.
verdict read_marker(const std::string& path, marker* m) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? verdict::marker_not_a_file : verdict::not_left_behind;
    struct stat st{};
    char text[512];
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? read(fd, text, sizeof text - 1) : -1;
    close(fd);
    if (!regular) return verdict::marker_not_a_file;
    std::istringstream in(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
    std::string tag;
    const bool whole = in >> tag >> m->pid >> m->line >> m->inode >> m->ctime_s >> m->ctime_ns && tag == "radio-sim" &&
                       m->pid > 0;
    return whole ? verdict::left_behind : verdict::not_left_behind;
}

// Written beside and renamed into place: whatever was planted at the
// marker's name (a link to some file, a FIFO) is replaced, never written
// through or waited on.
bool write_marker(const std::string& dir, int com, const std::string& link, const std::string& line) {
    struct stat st{};
    if (lstat(link.c_str(), &st) != 0) return false;
    const std::string path = marker_path(dir, com), part = path + ".new-" + std::to_string(getpid());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::ostringstream text;
    text << "radio-sim " << getpid() << ' ' << line << ' ' << st.st_ino << ' ' << st.st_ctim.tv_sec << ' '
         << st.st_ctim.tv_nsec << '\n';
    const std::string all = text.str();
    const bool written = write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
    close(fd);
    if (written && rename(part.c_str(), path.c_str()) == 0) return true;
    const int error = errno;
    unlink(part.c_str());
    errno = error;
    return false;
}

// A link counts as ours to replace only when every recorded fact still
// holds: the pid that made it is gone (a live process with that pid, ours
// or not, keeps it in use), it names the same line, and it is the very link
// that was made (same inode and change time), not one recreated since.
verdict judge_link(const std::string& dir, int com, const std::string& link, long* maker) {
    marker m;
    const verdict v = read_marker(marker_path(dir, com), &m);
    if (v != verdict::left_behind) return v;
    struct stat st{};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return verdict::not_left_behind;
    const bool same = link_target(link) == m.line && st.st_ino == m.inode && st.st_ctim.tv_sec == m.ctime_s &&
                      st.st_ctim.tv_nsec == m.ctime_ns;
    if (!same) return verdict::not_left_behind;
    *maker = m.pid;
    if (kill(static_cast<pid_t>(m.pid), 0) == 0 || errno != ESRCH) return verdict::in_use;
    return verdict::left_behind;
}

// Every radio-sim publishing or withdrawing in a folder holds its lock, so
// two of them never judge or replace the same link at once. A signal that
// comes while we wait (the stop itself) must not let us in without it.
struct folder_lock {
    int fd;
    explicit folder_lock(const std::string& dir) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~folder_lock() {
        if (fd >= 0) close(fd);
    }
};

std::string describe(const std::string& link) {
    const std::string target = link_target(link);
    return target.empty() ? link : link + " -> " + target;
}

}  // namespace

publish_result publish_link(const std::string& dir, int wanted, const std::string& line, com_link* link,
                            std::string* message) {
    const folder_lock lock(dir);
    for (int n = wanted ? wanted : 1; n <= (wanted ? wanted : 256); ++n) {
        const std::string path = dir + "/com" + std::to_string(n);
        bool made = symlink(line.c_str(), path.c_str()) == 0;
        int error = made ? 0 : errno;
        long maker = 0;
        const verdict v = error == EEXIST ? judge_link(dir, n, path, &maker) : verdict::not_left_behind;
        if (v == verdict::left_behind) {
            std::fprintf(stderr, "radio-sim: replacing %s, left by a radio-sim that is gone\n",
                         describe(path).c_str());
            made = unlink(path.c_str()) == 0 && symlink(line.c_str(), path.c_str()) == 0;
            error = made ? 0 : errno;
        }
        if (made) {
            *link = {path, line, n};
            if (write_marker(dir, n, path, line)) return publish_result::published;
            *message = "cannot write " + marker_path(dir, n) + ": " + std::strerror(errno);
            unlink(path.c_str());
            return publish_result::failed;
        }
        if (error != EEXIST) {
            *message = "cannot create " + path + ": " + std::strerror(error);
            return publish_result::failed;
        }
        if (wanted) {
            const std::string com = "COM" + std::to_string(n);
            if (v == verdict::in_use)
                *message = com + " is in use: " + describe(path) + " is the line of radio-sim pid " +
                           std::to_string(maker) + ", which is running.";
            else if (v == verdict::marker_not_a_file)
                *message = com + " is taken: " + describe(path) + " stays as it is, since " + marker_path(dir, n) +
                           " is not a regular file.";
            else
                *message = com + " is taken: " + describe(path) +
                           " is not a link that radio-sim left behind, so it stays as it is.";
            *message += " Choose another --com, or leave --com out to take the first free number.";
            return publish_result::taken;
        }
    }
    *message = "no free COM number in " + dir;
    return publish_result::taken;
}

void withdraw_link(const com_link& link) {
    if (link.path.empty()) return;
    const std::string dir = link.path.substr(0, link.path.rfind('/'));
    const folder_lock lock(dir);
    if (link_target(link.path) == link.line) unlink(link.path.c_str());
    marker m;
    const std::string marker_file = marker_path(dir, link.com);
    if (read_marker(marker_file, &m) == verdict::left_behind && m.pid == getpid()) unlink(marker_file.c_str());
}

}  // namespace radio_sim
