// Windows' side of the broker's clients: a loopback UDP socket that sends
// to itself wakes the client thread (Windows has no pipe to poll beside a
// socket), WSAPoll, Winsock's errors in the words Linux gives them, and
// the machine's root store for OpenSSL, which does not read it itself.
#include "platform/sockets.h"

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace platform {

struct socket_waker {
    SOCKET sock = INVALID_SOCKET;
};

// No signals reach a thread on Windows: a console's Ctrl-C comes in a
// thread of its own.
bool start_quiet_thread(std::function<void()> body, std::thread* thread, std::string* reason) {
    try {
        *thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        *reason = std::string("cannot start the MQTT client's thread: ") + e.what();
        return false;
    }
    return true;
}

void keeping_broken_pipe_action(const std::function<void()>& start) { start(); }

std::string error_text(int code) {
    // The failures a broker's connection meets, as glibc words them, so
    // that both builds say the same.
    static const struct {
        int code;
        const char* words;
    } winsock[] = {
        {WSAECONNREFUSED, "Connection refused"},
        {WSAECONNRESET, "Connection reset by peer"},
        {WSAECONNABORTED, "Software caused connection abort"},
        {WSAETIMEDOUT, "Connection timed out"},
        {WSAEHOSTUNREACH, "No route to host"},
        {WSAENETUNREACH, "Network is unreachable"},
        {WSAENETDOWN, "Network is down"},
        {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
        {WSAEADDRINUSE, "Address already in use"},
        {WSAENOTCONN, "Transport endpoint is not connected"},
        {WSAESHUTDOWN, "Cannot send after transport endpoint shutdown"},
        {WSAEACCES, "Permission denied"},
        {WSAENOBUFS, "No buffer space available"},
        {WSAEMFILE, "Too many open files"},
        {WSAHOST_NOT_FOUND, "Name or service not known"},
        {WSATRY_AGAIN, "Temporary failure in name resolution"},
        {WSANO_DATA, "No address associated with hostname"},
    };
    for (const auto& known : winsock)
        if (known.code == code) return known.words;
    if (code >= WSABASEERR) return "Winsock error " + std::to_string(code);
    return std::strerror(code);
}

socket_waker* new_socket_waker(std::string* reason) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    auto* waker = new socket_waker;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof self;
    u_long nonblocking = 1;
    waker->sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (waker->sock == INVALID_SOCKET || bind(waker->sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(waker->sock, reinterpret_cast<sockaddr*>(&self), &size) != 0 ||
        connect(waker->sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ioctlsocket(waker->sock, FIONBIO, &nonblocking) != 0) {
        *reason = "cannot make a socket to wake the MQTT client: " + error_text(WSAGetLastError());
        if (waker->sock != INVALID_SOCKET) closesocket(waker->sock);
        delete waker;
        return nullptr;
    }
    return waker;
}

void poke(socket_waker* waker) {
    const char one = 1;
    send(waker->sock, &one, 1, 0);
}

socket_ready wait_socket(socket_waker* waker, int socket, bool want_write, int ms) {
    WSAPOLLFD fds[2] = {{waker->sock, POLLRDNORM, 0}, {static_cast<SOCKET>(socket), POLLRDNORM, 0}};
    if (want_write) fds[1].events |= POLLWRNORM;
    WSAPoll(fds, socket >= 0 ? 2 : 1, ms);
    char sink[64];
    while (recv(waker->sock, sink, sizeof sink, 0) > 0) {
    }
    socket_ready ready;
    if (socket < 0) return ready;
    ready.readable = (fds[1].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
    ready.writable = (fds[1].revents & POLLWRNORM) != 0;
    return ready;
}

// The current user's "ROOT" store, which on Windows shows the machine's
// trusted roots beside the user's own.
std::vector<std::string> system_root_certificates() {
    std::vector<std::string> roots;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return roots;
    for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;)
        roots.emplace_back(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
    CertCloseStore(store, 0);
    return roots;
}

}  // namespace platform
