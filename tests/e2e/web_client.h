// A plain socket client for the page's server: it sends exactly the bytes
// a test wants (a browser or curl would mend a bad request) and reads what
// comes back as bytes.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A free TCP port on 127.0.0.1 (the broker's, the page's).
int free_port();
// A connection to 127.0.0.1:port, -1 when refused. receive_buffer: a small
// one makes a client that stops reading stall the server soon.
int connect_to(int port, int receive_buffer = 0);
// The same from another of this machine's loopback addresses (127.0.0.2
// and so on): a client that the server counts as another address.
int connect_from(const std::string& source, int port, int receive_buffer = 0);
void send_all(int fd, const std::string& bytes);
// Reads into got until needle is there (empty: until the server closes);
// false on time-out.
bool read_until(int fd, std::string& got, const std::string& needle = "", double seconds = 20);
// The whole answer to raw, read until the server closes.
std::string round_trip(int port, const std::string& raw);
std::string get(int port, const std::string& path, const std::string& method = "GET",
                const std::string& host = "127.0.0.1");
int status_of(const std::string& answer);
std::string body_of(const std::string& answer);
// A header's value, or "" when the answer has none.
std::string header(const std::string& answer, const std::string& name);

// A live client of the page's stream that reads as fast as it can on a
// thread of its own, as a browser's network thread does, from one of this
// machine's loopback addresses; it counts how often each needle came.
class fast_reader {
  public:
    fast_reader(int port, const std::string& from, std::vector<std::string> needles);
    ~fast_reader();
    fast_reader(const fast_reader&) = delete;
    fast_reader& operator=(const fast_reader&) = delete;
    int seen(std::size_t needle) const { return counts_[needle]; }
    // Waits until needle has come at least times; false on a time-out.
    bool wait_seen(std::size_t needle, int times = 1, double seconds = 20) const;
    // The server ended the stream.
    bool dropped() const { return dropped_; }

  private:
    void run();
    int fd_ = -1;
    std::vector<std::string> needles_;
    std::vector<std::atomic<int>> counts_;
    std::atomic<bool> dropped_{false}, stop_{false};
    std::thread thread_;
};

}  // namespace e2e
