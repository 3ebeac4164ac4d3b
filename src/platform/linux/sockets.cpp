// Linux's side of the broker's clients: a pipe to wake the client thread,
// poll, signal masks.
#include "platform/sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace platform {

struct socket_waker {
    int pipe[2] = {-1, -1};
};

bool start_quiet_thread(std::function<void()> body, std::thread* thread, std::string* reason) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        *thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        *reason = std::string("cannot start the MQTT client's thread: ") + e.what();
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void keeping_broken_pipe_action(const std::function<void()>& start) {
    struct sigaction pipe_action{};
    sigaction(SIGPIPE, nullptr, &pipe_action);
    start();
    sigaction(SIGPIPE, &pipe_action, nullptr);
}

std::string error_text(int code) { return strerror(code); }

socket_waker* new_socket_waker(std::string* reason) {
    auto* waker = new socket_waker;
    if (pipe2(waker->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *reason = "cannot make a pipe: " + error_text(errno);
        delete waker;
        return nullptr;
    }
    return waker;
}

void poke(socket_waker* waker) {
    const char one = 1;
    (void)!write(waker->pipe[1], &one, 1);
}

socket_ready wait_socket(socket_waker* waker, int socket, bool want_write, int ms) {
    pollfd fds[2] = {{waker->pipe[0], POLLIN, 0}, {socket, POLLIN, 0}};
    if (want_write) fds[1].events |= POLLOUT;
    poll(fds, socket >= 0 ? 2 : 1, ms);
    char sink[64];
    while (read(waker->pipe[0], sink, sizeof sink) > 0) {
    }
    socket_ready ready;
    if (socket < 0) return ready;
    ready.readable = (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    ready.writable = (fds[1].revents & POLLOUT) != 0;
    return ready;
}

std::vector<std::string> system_root_certificates() { return {}; }

}  // namespace platform
