// Start-up and every way out. However the process ends (the last return,
// exit, or a signal whose default ends it) the terminal gets its settings
// back and the serial port's exclusive flag is cleared first; Ctrl-Z hands
// the terminal to the shell. The handlers only choose between settings
// prepared beforehand.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/ending_hook.h"
#include "platform/posix/serial_state.h"
#include "platform/posix/terminal.h"

namespace platform {

void (*posix::ending_hook)(int signal_number);

namespace {

// The signals whose default action ends the process (SIGKILL cannot be
// caught). Real-time signals are added below.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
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
    if (posix::ending_hook) posix::ending_hook(signal_number);
    errno = saved;
    // The handler was reset on entry: the signal, raised again, ends the
    // process as it would have, once the handler returns.
    raise(signal_number);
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

void start_up() {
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
