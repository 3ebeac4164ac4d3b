// The operator's keyboard is the controlling terminal, never standard
// input, which may be a file holding the port number.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/platform.h"
#include "platform/linux/serial_state.h"
#include "platform/linux/terminal.h"
#include "platform/terminal_keys.h"

namespace platform {

namespace {

constexpr int NOT_OPENED = -2;
// A terminal writes a key's whole escape sequence at once: only an Esc that
// came last needs a wait for more, and a short one (as tmux's).
constexpr int SEQUENCE_WAIT_MS = 10;
// How often the keyboard asks whether the terminal is ours: a shell's fg of
// a job that runs in the background sends no signal, so that is the only
// way to learn of it, and an operator who types at once is not kept waiting.
constexpr int FOREGROUND_CHECK_MS = 25;

int tty = NOT_OPENED;
// The terminal's settings: as we found it (put back on every way out), for
// the receive loop (keys one by one, no echo) and while a key is awaited
// (Ctrl-C is a key too). Prepared before any is used, for the signal
// handlers, which only choose between them.
enum { original, polling, reading };
termios modes[3];
volatile sig_atomic_t tty_in_force = -1;  // the terminal, once its modes are set
volatile sig_atomic_t mode_in_force = original;
bool in_front;  // the terminal's foreground is ours, as last seen
long long last_front_check_ms = -1;
// Set when we go on after a stop: bg may have left us in the background,
// where reading a key the shell's user typed would stop us (SIGTTIN).
volatile sig_atomic_t front_unknown = 0;
unsigned char pending[64];
int pending_count;
int second_code = -1;
long long last_poll_ms = -1;

void apply(int mode) {
    mode_in_force = mode;
    if (tty_in_force >= 0) tcsetattr(tty, TCSANOW, &modes[mode]);
}

// The settings we find the first time the terminal is ours are the ones
// put back: started in the background, the shell's at the time of fg,
// not those of whatever the shell was doing when we started.
bool prepare_modes() {
    if (tcgetattr(tty, &modes[original]) != 0) return false;
    modes[polling] = modes[original];
    modes[polling].c_lflag &= ~(ICANON | ECHO);
    modes[polling].c_cc[VMIN] = 1;
    modes[polling].c_cc[VTIME] = 0;
    modes[reading] = modes[polling];
    modes[reading].c_lflag &= ~ISIG;
    tty_in_force = tty;
    return true;
}

// A terminal that has gone away counts as no terminal from then on.
void lose_terminal() {
    tty_in_force = -1;
    in_front = false;
    close(tty);
    tty = -1;
}

// The terminal's settings are only ever changed while it is ours: from the
// background a change would stop us (SIGTTOU), and the shell or another job
// has it in its own settings. So a monitor started with & or put there by
// bg monitors without keys, and takes its mode up once it is in front again.
bool terminal_ours(long long now_ms) {
    if (tty == NOT_OPENED) tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    const bool due = front_unknown || last_front_check_ms < 0 || now_ms - last_front_check_ms >= FOREGROUND_CHECK_MS;
    if (!due) return in_front;
    front_unknown = 0;
    last_front_check_ms = now_ms;
    const pid_t group = tcgetpgrp(tty);
    if (group < 0 && errno != EINTR) {  // hung up: its keys are gone for good
        lose_terminal();
        return false;
    }
    const bool front = group == getpgrp();
    if (front && !in_front) {
        if (tty_in_force < 0 && !prepare_modes()) {
            lose_terminal();
            return false;
        }
        apply(mode_in_force == original ? polling : mode_in_force);
    }
    in_front = front;
    return in_front;
}

// While bytes keep arriving the loop asks for keys once a byte; a look at
// the terminal once a millisecond is as quick for the operator, and in a
// burst even the clock is read only every so many of those calls.
bool poll_due() {
    static int busy_calls;
    if (posix::bytes_in_hand() && ++busy_calls < 64) return false;
    busy_calls = 0;
    const long long now = clock_ms();
    if (now == last_poll_ms) return false;
    last_poll_ms = now;
    return true;
}

bool bytes_within(int ms) {
    pollfd p{tty, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

bool read_more() {
    const ssize_t n = read(tty, pending + pending_count, sizeof pending - pending_count);
    // Asked to end while waiting: no key comes.
    if (n < 0 && errno == EINTR) return ending_signal() == 0;
    if (n <= 0) {
        lose_terminal();
        return false;
    }
    pending_count += static_cast<int>(n);
    return true;
}

int next_key() {
    for (;;) {
        if (pending_count == 0 && !read_more()) return 0;
        key_codes key;
        int used = decode_terminal_key(pending, pending_count, false, &key);
        if (used == 0) {
            const bool more = pending_count < static_cast<int>(sizeof pending) && bytes_within(SEQUENCE_WAIT_MS);
            if (more) {
                if (!read_more()) return 0;
                continue;
            }
            used = decode_terminal_key(pending, pending_count, true, &key);
        }
        pending_count -= used;
        for (int i = 0; i < pending_count; ++i) pending[i] = pending[used + i];
        if (key.count == 2) second_code = key.code[1];
        return key.code[0];
    }
}

}  // namespace

bool key_test() {
    if (second_code >= 0 || pending_count > 0) return true;
    if (!poll_due() || !terminal_ours(last_poll_ms)) return false;
    return bytes_within(0);
}

int key_read() {
    if (second_code >= 0) {
        const int code = second_code;
        second_code = -1;
        return code;
    }
    // From the background a read would stop us (SIGTTIN) until fg: waiting
    // here for fg comes to the same, without the stop.
    while (tty != -1 && !terminal_ours(clock_ms()) && ending_signal() == 0) sleep_ms(FOREGROUND_CHECK_MS);
    if (ending_signal() != 0) return 0;
    if (tty < 0) return 0;
    // While we wait, Ctrl-C is a key like any other.
    apply(reading);
    const int code = next_key();
    apply(polling);
    return code;
}

namespace posix {

namespace {

// Only while the terminal is ours: from the background (stopped by Ctrl-Z,
// or started with &) a change would stop us with SIGTTOU inside the handler,
// where the signal that came to end us could never finish its work. The
// shell has the terminal then, in its own settings.
void set_if_foreground(const termios& mode) {
    const int fd = tty_in_force;
    if (fd < 0) return;
    const int saved = errno;
    if (tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &mode);
    errno = saved;
}

}  // namespace

void restore_terminal() { set_if_foreground(modes[original]); }

void reapply_terminal() {
    front_unknown = 1;
    set_if_foreground(modes[mode_in_force]);
}

}  // namespace posix

}  // namespace platform
