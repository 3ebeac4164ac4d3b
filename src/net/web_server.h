// The last-heard page's HTTP server, beside the receive loop. Nothing here
// waits on the network for the loop: the server runs in a thread of its
// own, and what the loop hands over waits in a bounded queue, as the
// broker's events do.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace net {

// What --web names: [ADDR:]PORT, ADDR an IP literal ("[::1]" for IPv6),
// or "localhost"; without ADDR only this machine may look.
struct web_address {
    std::string host = "127.0.0.1";
    int port = 0;
};

// false, with a one-line reason, when text is no [ADDR:]PORT. Whether ADDR
// is an address at all, and one of this machine's, the listening tells.
bool read_web_address(std::string_view text, web_address* address, std::string* reason);

// The limits every client meets.
inline constexpr std::size_t WEB_HEADER_LIMIT = 8 * 1024;           // request line and headers
inline constexpr int WEB_MOST_CLIENTS = 64;                          // connections at once
inline constexpr std::size_t WEB_STREAM_BUFFER_LIMIT = 256 * 1024;  // unsent to one live client
inline constexpr std::size_t WEB_QUEUE_BOUND = 10000;                // handed over, not yet taken

struct web_answer {
    int status = 404;
    std::string type;         // Content-Type
    std::string body;
    std::string disposition;  // Content-Disposition, when the answer is a download
};

// What the server asks of the monitor. Each runs on the server's thread,
// one at a time, so what they share needs no lock.
struct web_handlers {
    // Before the first client is served (history read from a record).
    std::function<void()> prepare;
    // The answer to a GET of path (the query left off).
    std::function<web_answer(const std::string& path)> answer;
    // About once a second: the text for every live client ("" for none).
    std::function<std::string()> tick;
    // The live stream's path, and what a client gets first on it.
    std::string stream_path;
    std::string stream_greeting;
    // Sent on a live stream that has been quiet this long.
    int keepalive_seconds = 15;
};

// Listens on address and starts the server's thread. false, with a
// one-line reason, when the address is none of this machine's or its
// port is in use; nothing has been started then.
bool web_start(const web_address& address, web_handlers handlers, std::string* reason);

// Work handed to the server's thread by another: run there, one at a time
// and in the order handed over, with whatever the handlers share; its text
// goes to every live client ("" for none). What the work is made of is
// the program's own business: the server only keeps the order and the
// bound.
struct web_job {
    std::function<std::string()> run;
    std::size_t bytes = 0;  // what it holds, toward the queue's bound
};

// Hands one job to the server and returns at once. While the server is
// behind, the oldest jobs make room.
void web_post(web_job job);

// Ends the server: live clients are closed, the thread joined. Does
// nothing when none was started.
void web_finish();

}  // namespace net
