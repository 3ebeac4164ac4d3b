// Start-up and every way out. However the process ends (the last return,
// exit, or a signal whose default ends it) the terminal gets its settings
// back and the serial port's exclusive flag is cleared first; Ctrl-Z hands
// the terminal to the shell. The handlers only choose between settings
// prepared beforehand, or note that the program was asked to end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/linux/serial_state.h"
#include "platform/linux/terminal.h"

namespace platform {

namespace {

// The requests to end: the program ends through main, as on Esc. SIGHUP
// is one only where a terminal can hang up.
constexpr int ASKING_SIGNALS[] = {SIGTERM, SIGINT};
volatile sig_atomic_t asked_by;
// Without a terminal SIGHUP is what log rotation sends a service once it
// has moved its files: the records are opened anew.
volatile sig_atomic_t reopen_asked;

// The other signals whose default action ends the process (SIGKILL cannot
// be caught): they end it at once. Real-time signals are added below.
constexpr int ENDING_SIGNALS[] = {
    SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Both are no-ops until the keyboard or the port has been taken.
void let_go() {
    posix::restore_terminal();
    posix::release_port();
}

void let_go_and_end(int signal_number) {
    const int saved = errno;
    let_go();
    errno = saved;
    // The handler is reset (on entry, or here for a second request): the
    // signal, raised again, ends the process as it would have, once the
    // handler returns.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// No system call is restarted after it (SA_RESTART is not set): the read
// of the prompt's answer returns, and the program sees the request.
void ask_to_end(int signal_number) {
    if (asked_by != 0) {
        let_go_and_end(signal_number);
        return;
    }
    asked_by = signal_number;
}

void ask_to_reopen(int) { reopen_asked = 1; }

// No controlling terminal: a service, or a program started with setsid.
// One that cannot have a terminal cannot be hung up on.
bool without_terminal() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return true;
    close(tty);
    return false;
}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction old{};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // as under nohup: stays ignored
    struct sigaction act{};
    act.sa_handler = handler;
    act.sa_flags = flags;
    sigemptyset(&act.sa_mask);
    sigaction(signal_number, &act, nullptr);
}

// Ctrl-Z: the terminal goes back to the shell, and the stop itself is left
// to the kernel's default, which discards it when nothing could continue
// us (an orphaned process group: no job-control shell). Either way we come
// back here and take key-by-key mode up again, if the terminal is ours.
void stop_for_shell(int) {
    const int saved = errno;
    posix::restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    install(SIGTSTP, stop_for_shell, SA_RESTART);
    posix::reapply_terminal();
    errno = saved;
}

void go_on(int) {
    const int saved = errno;
    posix::reapply_terminal();
    errno = saved;
}

}  // namespace

int ending_signal() { return asked_by; }

bool records_to_reopen() {
    if (reopen_asked == 0) return false;
    reopen_asked = 0;
    return true;
}

void end_as_signal(int signal_number) {
    let_go();
    signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal_number);
}

void end_at_once_when_asked() {
    for (int s : ASKING_SIGNALS) install(s, let_go_and_end, SA_RESETHAND);
    if (!without_terminal()) install(SIGHUP, let_go_and_end, SA_RESETHAND);
}

void start_up() {
    for (int s : ASKING_SIGNALS) install(s, ask_to_end, 0);
    if (without_terminal()) install(SIGHUP, ask_to_reopen, SA_RESTART);
    else install(SIGHUP, ask_to_end, 0);
    for (int s : ENDING_SIGNALS) install(s, let_go_and_end, SA_RESETHAND);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, let_go_and_end, SA_RESETHAND);
    install(SIGTSTP, stop_for_shell, SA_RESTART);
    install(SIGCONT, go_on, SA_RESTART);
    std::atexit(let_go);
    // Standard input, output and error are open from here on, so that no
    // device opened later can take their place. open() takes the lowest
    // free descriptor: going up from 0 fills exactly the closed ones.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

}  // namespace platform
