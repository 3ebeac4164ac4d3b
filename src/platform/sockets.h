// What the broker's clients need of the system around the MQTT library:
// a thread no signal is delivered to, a way to wake a thread that waits on
// the library's socket, the words for the errors the library leaves, and
// the machine's trusted root certificates where the TLS library does not
// find them by itself. One implementation per system.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Runs body in a thread of its own, handed back in thread: the caller
// joins it or lets it go. On Linux every signal is blocked there, so that
// a request to end reaches the receive loop's thread and interrupts its
// wait. false, with the reason, when no thread can be started.
bool start_quiet_thread(std::function<void()> body, std::thread* thread, std::string* reason);

// Calls start keeping the process's action for a broken pipe as it was:
// Mosquitto's library ignores SIGPIPE for the whole process when it starts,
// and a monitor in a pipeline must end as any member of one does.
void keeping_broken_pipe_action(const std::function<void()>& start);

// The words for an error number as the MQTT library leaves it in errno,
// the C library's on Linux; on Windows, where the library puts Winsock's
// numbers there, the same words as on Linux for the same failure.
std::string error_text(int code);

// Another thread's poke, beside a socket. Made once and never destroyed.
struct socket_waker;
socket_waker* new_socket_waker(std::string* reason);
// Any thread; pokes that come before the wait are one.
void poke(socket_waker* waker);
struct socket_ready {
    bool readable = false;  // data, an error or the end of the connection
    bool writable = false;
};
// Waits up to ms for a poke or for the socket (when not -1) to be readable,
// or writable when want_write: what the socket is; a poke is used up.
socket_ready wait_socket(socket_waker* waker, int socket, bool want_write, int ms);

// The machine's trusted root certificates, each DER-encoded, where the TLS
// library has no way to the system's store of its own (Windows); empty
// where it has (Linux: OpenSSL reads /etc/ssl/certs).
std::vector<std::string> system_root_certificates();

}  // namespace platform
