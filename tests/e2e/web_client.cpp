/*
 * Loopback test-client helpers built on blocking POSIX sockets. connect_from binds a chosen source
 * address before connecting, and send_all and read_until move raw bytes under a deadline.
 * round_trip and get build on them: each sends one request on a fresh connection and reads until
 * the server closes. status_of, body_of and header pick that raw answer apart. fast_reader sends
 * its event-stream request in the constructor and scans what comes on its own thread into atomic
 * counts for wait_seen to poll; the destructor sets stop_ and joins before closing.
 */
#include "web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace e2e {

using clock_type = std::chrono::steady_clock;

// Port 0 in the bind lets the kernel pick a free port, which getsockname reads back before the
// socket is closed.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

int connect_to(int port, int receive_buffer) { return connect_from("127.0.0.1", port, receive_buffer); }

int connect_from(const std::string& source, int port, int receive_buffer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Stops quietly on an error or a zero send; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// The deadline is fixed once and each poll waits only the milliseconds left. With an empty needle,
// the server's close ends the loop with true; with a needle, a close before it comes gives false.
bool read_until(int fd, std::string& got, const std::string& needle, double seconds) {
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (needle.empty() || got.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return needle.empty();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::string round_trip(int port, const std::string& raw) {
    const int fd = connect_to(port);
    if (fd < 0) return "";
    send_all(fd, raw);
    std::string got;
    read_until(fd, got);
    close(fd);
    return got;
}

std::string get(int port, const std::string& path, const std::string& method, const std::string& host) {
    return round_trip(port, method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

int status_of(const std::string& answer) {
    int status = 0;
    // %*d skips the minor version; an answer that does not parse, such as the empty one from a
    // failed connect, gives 0.
    std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status);
    return status;
}

std::string body_of(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string header(const std::string& answer, const std::string& name) {
    // head ends with the CRLF of the last header line, and want starts with CRLF, so only whole
    // names match and the status line never does.
    std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2), lower = head, want = "\r\n" + name + ":";
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find(want);
    if (at == std::string::npos) return "";
    // The +1 skips the single space after the colon: "\r\nContent-Length: 12\r\n" gives "12".
    const std::size_t from = at + want.size() + 1;
    return head.substr(from, head.find("\r\n", from) - from);
}

fast_reader::fast_reader(int port, const std::string& from, std::vector<std::string> needles)
    : fd_(connect_from(from, port)), needles_(std::move(needles)), counts_(needles_.size()) {
    send_all(fd_, "GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    thread_ = std::thread([this] { run(); });
}

fast_reader::~fast_reader() {
    // run checks stop_ after each poll, which waits at most 100 ms, so the join soon returns.
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
}

void fast_reader::run() {
    // What came last, as long as the longest needle but one: a needle may
    // be cut between two reads.
    std::size_t keep = 0;
    // With needles "abc" and "de", keep is 2.
    for (const std::string& n : needles_) keep = std::max(keep, n.size() - 1);
    std::string carry;
    std::vector<char> buffer(1 << 20);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            dropped_ = true;
            return;
        }
        const std::size_t old = carry.size();  // scanned already
        carry.append(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < needles_.size(); ++i)
            for (std::size_t at = 0; (at = carry.find(needles_[i], at)) != std::string::npos; at += needles_[i].size())
                if (at + needles_[i].size() > old) ++counts_[i];
        carry.erase(0, carry.size() > keep ? carry.size() - keep : 0);
    }
}

bool fast_reader::wait_seen(std::size_t needle, int times, double seconds) const {
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    // Reads the atomic count without a lock, looking again every 10 ms.
    while (counts_[needle] < times) {
        if (clock_type::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace e2e
