// Serial line on a POSIX terminal device.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/linux/com_ports.h"
#include "platform/linux/serial_state.h"
#include "platform/linux/write_all.h"

namespace platform {

namespace {

// Bytes that one read(2) brought in beyond the one asked for: a burst from
// the radio then costs one system call instead of one per byte. As large as
// what a terminal device hands over in one read.
unsigned char read_ahead[4096];
int ahead_next;
int ahead_end;
int read_timeout_ms = -1;
bool gone;
// The port we hold for ourselves alone, for the signal handlers to let go.
volatile sig_atomic_t exclusive_fd = -1;

// What the line last opened was, for when it is opened again. A
// pseudo-terminal that hung up is gone for good, and the system gives its
// number, with its /dev/pts name, to the next one made: most likely another
// program's line or somebody's terminal. Such a line comes back only by a
// link made anew for a new one (a simulator started again publishes its new
// line), never by its old name nor by the link that named the old one.
struct line_origin {
    bool pseudo_terminal = false;
    bool hung_up = false;
    struct stat name{};  // the device's own name (lstat): a link, or the device
};
line_origin origin;

// The other side of a Unix98 pseudo-terminal pair (majors 136 to 143).
bool pseudo_terminal(const struct stat& device) {
    return S_ISCHR(device.st_mode) && major(device.st_rdev) >= 136 && major(device.st_rdev) <= 143;
}

bool same_name(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A pseudo-terminal that hung up, named as it was: whatever answers to
// that name now is another line.
bool another_line_by_the_old_name(const char* device) {
    if (!origin.pseudo_terminal || !origin.hung_up) return false;
    struct stat name;
    return lstat(device, &name) != 0 || !S_ISLNK(name.st_mode) || same_name(name, origin.name);
}

// A terminal behind standard input, output or error is the operator's
// screen, whatever session it belongs to.
bool behind_standard_streams(const struct stat& port) {
    struct stat other;
    for (int std_fd = 0; std_fd <= 2; ++std_fd)
        if (isatty(std_fd) && fstat(std_fd, &other) == 0 && other.st_rdev == port.st_rdev) return true;
    return false;
}

// The controlling terminal of any session (ours, a terminal window, an ssh
// login) is somebody's keyboard and screen, even when a COM link left
// behind by a program that is gone names it. The kernel tells whether a
// terminal has a session only to a process that tries to make it its own,
// so a child in a session of its own tries, and lets it go again at once.
bool controls_a_session(int fd) {
    const pid_t child = fork();
    if (child < 0) return true;  // cannot tell: not taken
    if (child == 0) {
        // Letting the terminal go signals our new group; our handlers, which
        // would let go of the parent's port and terminal, must not run.
        signal(SIGHUP, SIG_IGN);
        signal(SIGCONT, SIG_DFL);
        if (setsid() < 0) _exit(2);
        if (ioctl(fd, TIOCSCTTY, 0) != 0) _exit(errno == EPERM ? 1 : 0);
        // TIOCNOTTY, not the exit: a session leader's exit hangs its
        // terminal up, and with it our port.
        ioctl(fd, TIOCNOTTY);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return true;
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// A terminal somebody uses is never a serial line: setting it up would
// take their keyboard and screen.
bool somebodys_terminal(int fd) {
    struct stat port;
    if (fstat(fd, &port) != 0 || !S_ISCHR(port.st_mode) || !isatty(fd)) return false;
    return behind_standard_streams(port) || controls_a_session(fd);
}

bool speed_of(int baud_rate, speed_t* speed) {
    switch (baud_rate) {
        case 1200: *speed = B1200; return true;
        case 2400: *speed = B2400; return true;
        case 4800: *speed = B4800; return true;
        case 9600: *speed = B9600; return true;
        case 19200: *speed = B19200; return true;
        case 38400: *speed = B38400; return true;
        case 57600: *speed = B57600; return true;
        case 115200: *speed = B115200; return true;
    }
    return false;
}

bool size_of(int byte_size, tcflag_t* size) {
    switch (byte_size) {
        case 5: *size = CS5; return true;
        case 6: *size = CS6; return true;
        case 7: *size = CS7; return true;
        case 8: *size = CS8; return true;
    }
    return false;
}

timespec deadline_after(int ms) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
    return t;
}

// The device the last open tried: the file a COM name led to.
char tried_device[4096];

}  // namespace

const char* port_tried() { return tried_device; }

port_t open_port(const char* device_path) {
    // A port opened again (the line came back) is the device it was: while
    // a COM link is away, /dev/ttyS(n-1) is not the same port.
    static char opened_path[32], opened_device[sizeof tried_device];
    char* device = tried_device;
    if (std::strcmp(device_path, opened_path) == 0) {
        std::memcpy(device, opened_device, sizeof tried_device);
        if (another_line_by_the_old_name(device)) return INVALID_PORT;
    } else if (!posix::com_device(device_path, device, sizeof tried_device)) {
        std::snprintf(device, sizeof tried_device, "%s", device_path);
        return INVALID_PORT;
    }
    // Non-blocking only for the open itself, which could otherwise wait for
    // a modem's carrier.
    const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return INVALID_PORT;
    // Nobody else may use the port while we do, as on Windows, where a port
    // is opened without sharing. TIOCEXCL stops other opens (but root's);
    // the lock stops every program that locks ports as well. A device that
    // is no terminal has no TIOCEXCL (ENOTTY, EINVAL) and fails later, when
    // its line settings are refused.
    if (somebodys_terminal(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return INVALID_PORT;
    }
    if (ioctl(fd, TIOCEXCL) == 0) {
        exclusive_fd = fd;
    } else if (errno != ENOTTY && errno != EINVAL) {
        close(fd);
        return INVALID_PORT;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ahead_next = ahead_end = 0;
    gone = false;
    struct stat opened;
    origin = {};
    origin.pseudo_terminal = fstat(fd, &opened) == 0 && pseudo_terminal(opened);
    lstat(device, &origin.name);
    std::snprintf(opened_path, sizeof opened_path, "%s", device_path);
    std::memcpy(opened_device, device, sizeof opened_device);
    return fd;
}

bool set_line(port_t port, const line_settings& settings) {
    const int fd = static_cast<int>(port);
    speed_t speed;
    tcflag_t size;
    if (!speed_of(settings.baud_rate, &speed) || !size_of(settings.byte_size, &size)) return false;

    termios t{};  // stays all zero when the device has no settings to read
    tcgetattr(fd, &t);
    t.c_cflag = (t.c_cflag & ~CSIZE) | size;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (!settings.parity_check) t.c_iflag &= ~INPCK;
    if (!settings.cts_output_flow) t.c_cflag &= ~CRTSCTS;
    // Raw: every byte passes unchanged both ways, XON and XOFF included,
    // since call signs and messages are the radio's bytes, not ours to
    // interpret. Parity generation, stop bits and modem lines stay as set.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL: a CI-V cable has no carrier detect to hang up on.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;

    // tcsetattr succeeds when any part was applied; make sure ours were.
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) return false;
    return (applied.c_cflag & CSIZE) == size && cfgetispeed(&applied) == speed &&
           cfgetospeed(&applied) == speed;
}

void set_timeouts(port_t, const line_timeouts& timeouts) {
    // One byte at a time: the whole read may take multiplier + constant.
    const unsigned total = timeouts.read_total_multiplier + timeouts.read_total_constant;
    read_timeout_ms = (total == 0 && timeouts.read_interval == 0) ? -1 : static_cast<int>(total);
}

int read_port(port_t port, unsigned char* byte) {
    if (ahead_next < ahead_end) {
        *byte = read_ahead[ahead_next++];
        return 1;
    }
    const int fd = static_cast<int>(port);
    const timespec deadline = deadline_after(read_timeout_ms < 0 ? 0 : read_timeout_ms);
    pollfd p{fd, POLLIN, 0};
    const int ready = gone ? -1 : poll(&p, 1, read_timeout_ms);
    if (ready == 0) return 0;  // the whole time-out has passed
    if (ready > 0 && (p.revents & POLLIN)) {
        // What arrived before a hang-up is still read first.
        const ssize_t n = read(fd, read_ahead, sizeof read_ahead);
        if (n > 0) {
            ahead_next = 1;
            ahead_end = static_cast<int>(n);
            *byte = read_ahead[0];
            return 1;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) gone = true;
    } else if (ready > 0) {
        gone = true;  // POLLHUP, POLLERR, POLLNVAL
    }
    // A line that has gone away (a USB adapter pulled) reports at once,
    // every time: wait out the time-out all the same so that the caller's
    // loop keeps its pace instead of spinning.
    if (read_timeout_ms > 0)
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    return 0;
}

void write_port(port_t port, const unsigned char* bytes, int count) {
    posix::write_all(static_cast<int>(port), bytes, count);
}

void close_port(port_t port) {
    origin.hung_up = gone;
    posix::release_port();
    close(static_cast<int>(port));
    ahead_next = ahead_end = 0;
}

bool line_gone(port_t) { return gone && ahead_next >= ahead_end; }

namespace posix {

bool bytes_in_hand() { return ahead_next < ahead_end; }

void release_port() {
    const int fd = exclusive_fd;
    if (fd < 0) return;
    const int saved = errno;
    ioctl(fd, TIOCNXCL);
    exclusive_fd = -1;
    errno = saved;
}

}  // namespace posix

}  // namespace platform
