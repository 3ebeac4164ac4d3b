// The last-heard page's HTTP server, beside the receive loop. Nothing here
// waits on the network for the loop: the server runs in a thread of its
// own, and what the loop hands over waits in a bounded queue, as the
// broker's events do.
#pragma once

#include <functional>
#include <memory>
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

// Whether host (a Host header's name, without port or brackets) is an IP
// address written as such: four decimal parts for IPv4, the colon form
// for IPv6. One rule on every system: the C libraries differ on "127.1",
// "0x7f000001" and "2130706433", which are refused here.
bool is_ip_literal(std::string_view host);

// A Host header's value as RFC 9110 and 3986 have it, host [":" port]:
// the host a registered name, an IPv4 address or a bracketed IPv6
// address, the port digits. false for anything else (userinfo "@", a
// path, spaces, a zone); else *host is the host without its port or
// brackets, as written.
bool read_host_header(std::string_view value, std::string* host);

// The limits every client meets. A test may set them smaller; the page
// runs with these.
struct web_limits {
    std::size_t header_bytes = 8 * 1024;  // request line and headers, however many
    int clients = 64;                     // connections at once
    int per_peer = 8;                     // connections from one address (a browser opens 6)
    // What a live client has left unread (queued here and unsent by the
    // socket) before the next text: past this one that takes none is
    // dropped; one that keeps taking gets the resync text in place of
    // what waits for it once it is four times this behind.
    std::size_t stream_unread = 256 * 1024;
    // A live client with bytes unread that reads none for this long is dropped.
    int stall_ms = 60 * 1000;
    // One past stream_unread that has read none for this long is dropped
    // sooner: a busy machine may keep a reader (a browser, a proxy) from
    // reading for a second or two, and what it holds is bounded meanwhile.
    int behind_ms = 5 * 1000;
    int request_ms = 10 * 1000;  // for a whole request
    int tick_ms = 1000;          // how often tick runs and streams are looked at
    // Requests from one address (an IPv6 /64): a burst of this many at
    // once (a page's load with all its pages of rows, a few times over),
    // then this many a second. Past it the next request waits its turn:
    // it is not refused (a refusal costs the server as much as an answer),
    // it is read later. This machine's own (loopback) requests are not
    // paced: a proxy in front of the page brings everyone's through it.
    int request_burst = 200;
    int requests_per_second = 50;
    bool pace_loopback = false;
};
// Handed over, not yet taken: at most this many items and bytes.
inline constexpr std::size_t WEB_QUEUE_BOUND = 10000;
inline constexpr std::size_t WEB_QUEUE_BYTES = 32 * 1024 * 1024;

struct web_answer {
    int status = 404;
    std::string type;         // Content-Type
    std::string body;
    std::string disposition;  // Content-Disposition, when the answer is a download
    // The body instead, when many answers hold the same bytes (one copy
    // however many clients are reading it).
    std::shared_ptr<const std::string> shared = nullptr;
    // A file that stays the same while the program runs: its validator (a
    // browser keeps the file and asks again with If-None-Match, getting
    // 304 while it is the same), and the same bytes gzip-compressed for a
    // client that accepts them.
    std::string etag = "";
    std::shared_ptr<const std::string> gzipped = nullptr;
};

// What a client's connections are counted by, toward the bound per
// address: an IPv4 address itself; an IPv6 address by its /64, since one
// host is given a whole /64 and may use any address in it; an IPv4
// address written in IPv6 (::ffff:a.b.c.d, a dual-stack listener's) as
// IPv4.
std::string peer_group(std::string_view address);

// Whether an Accept-Encoding header's value takes gzip (by name or "*",
// with no q=0).
bool accepts_gzip(std::string_view accept_encoding);

// What the server asks of the monitor. Each runs on the server's thread,
// one at a time, so what they share needs no lock.
struct web_handlers {
    // Before the first client is served (history read from a record).
    std::function<void()> prepare;
    // The answer to a GET of path; query is what follows its "?" ("" for none).
    std::function<web_answer(const std::string& path, const std::string& query)> answer;
    // About once a second: the text for every live client ("" for none).
    std::function<std::string()> tick;
    // The live stream's path, and what a client gets first on it.
    std::string stream_path;
    std::string stream_greeting;
    // What a live client that keeps reading but has fallen too far behind
    // gets in place of the texts it would not take in time: it fetches
    // the state anew.
    std::string stream_resync;
    // Sent on a live stream that has been quiet this long.
    int keepalive_seconds = 15;
    web_limits limits;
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
