// The page's HTTP server in this process, with handlers of the test's own
// and its limits and timers made small: real sockets, so that what the
// kernel holds for a client counts as it does for the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/web_server.h"
#include "web_client.h"

namespace {

using namespace e2e;

std::atomic<int> ticks{0}, taken{0};

// Hands text to the server, which sends it to every live client as it is.
void post(std::string text) {
    const std::size_t bytes = text.size();
    net::web_post({[text = std::move(text)] {
                       ++taken;
                       return text;
                   },
                   bytes});
}

using answer_fn = std::function<net::web_answer(const std::string& path, const std::string& query)>;

class Server : public ::testing::Test {
  protected:
    void keepalive_after(int keepalive_seconds);
    void TearDown() override {
        net::web_finish();
        for (int fd : fds) close(fd);
    }
    // A server whose live clients get each handed item as it is, and
    // whose one answer is "ok".
    void start(const net::web_limits& limits, int keepalive_seconds = 15, answer_fn answer = nullptr) {
        port = free_port();
        net::web_handlers h;
        h.answer = answer ? std::move(answer) : [](const std::string& path, const std::string&) {
            return net::web_answer{path == "/" ? 200 : 404, "", "ok\n", ""};
        };
        h.tick = [] {
            ++ticks;
            return std::string();
        };
        h.stream_path = "/events";
        h.stream_greeting = "retry: 1000\n\n";
        h.stream_resync = "event: resync\ndata: {}\n\n";
        h.keepalive_seconds = keepalive_seconds;
        h.limits = limits;
        std::string reason;
        ASSERT_TRUE(net::web_start({"127.0.0.1", port}, std::move(h), &reason)) << reason;
    }
    int stream(const char* from = "127.0.0.1", int receive_buffer = 0) {
        const int fd = connect_from(from, port, receive_buffer);
        fds.push_back(fd);
        send_all(fd, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        return fd;
    }
    int get_status(const char* from = "127.0.0.1") {
        const int fd = connect_from(from, port);
        send_all(fd, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        std::string got;
        read_until(fd, got, "", 5);
        close(fd);
        return status_of(got);
    }
    static void wait_ticks(int n) {
        const int until = ticks + n;
        while (ticks < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int port = 0;
    std::vector<int> fds;
};

net::web_limits quick() {
    net::web_limits l;
    l.tick_ms = 20;
    l.behind_ms = 0;
    return l;
}

// One client at a time, judged by these bounds.
net::web_limits one_client(std::size_t unread, int stall_ms) {
    net::web_limits l = quick();
    l.clients = 1;
    l.stream_unread = unread;
    l.stall_ms = stall_ms;
    return l;
}

// A client is judged by what it has left unread, not by the size of what
// comes: a text of 4 MiB, four times its limit, handed over at once to a
// client that has taken all before, is queued whole; once the client has
// read it, it is served on.
// A reader takes a burst of texts of any length whole; one text larger
// than a client may hold (a record grown by megabytes at once) comes as
// the resync text instead, to it as to any client, so that no client's
// copy of it is ever made.
TEST_F(Server, AReaderKeepsUpWithABurstAndOneHugeTextIsAResync) {
    start(quick());
    const int fd = stream();
    std::string got;
    ASSERT_TRUE(read_until(fd, got, "retry: 1000\n\n"));
    const std::size_t before = got.size();
    constexpr std::size_t TEXTS = 32, EACH = 16 * 1024;  // a burst of 512 KiB
    for (std::size_t i = 0; i < TEXTS; ++i) post(std::string(EACH, 'x'));
    post("data: burst\n\n");
    ASSERT_TRUE(read_until(fd, got, "data: burst\n\n", 30));
    EXPECT_EQ(got.size(), before + TEXTS * EACH + 13);
    EXPECT_EQ(got.find("resync"), std::string::npos);
    got.resize(before + TEXTS * EACH);
    post(std::string(4 << 20, 'y'));
    ASSERT_TRUE(read_until(fd, got, "event: resync\ndata: {}\n\n", 30));
    post("data: end\n\n");
    ASSERT_TRUE(read_until(fd, got, "data: end\n\n", 30));
    EXPECT_EQ(got.substr(before + TEXTS * EACH), "event: resync\ndata: {}\n\ndata: end\n\n");
}

// A client that reads nothing while bytes wait for it is let go after the
// stall time, though far below the bytes' limit: its slot serves another.
TEST_F(Server, AClientThatReadsNothingIsLetGo) {
    const net::web_limits l = one_client(64 << 20, 200);
    start(l);
    const int stalled = stream("127.0.0.1", 2048);
    std::string got;
    ASSERT_TRUE(read_until(stalled, got, "retry:"));
    EXPECT_EQ(get_status("127.0.0.2"), 503);
    post(std::string(2 << 20, 'x'));
    bool served = false;
    for (int tries = 0; tries < 400 && !served; ++tries) {
        served = get_status("127.0.0.2") == 200;
        if (!served) wait_ticks(1);
    }
    EXPECT_TRUE(served);
}

// A client past its limit of unread bytes is dropped at the next text,
// well before the stall time: what waits for it never passes the limit by
// more than one text.
TEST_F(Server, AClientPastItsUnreadBytesIsDropped) {
    const net::web_limits l = one_client(256 << 10, 3600 * 1000);
    start(l);
    const int stalled = stream("127.0.0.1", 2048);
    std::string got;
    ASSERT_TRUE(read_until(stalled, got, "retry:"));
    // One text at a time, each taken and the stream looked at before the
    // next comes: the client is seen to read nothing.
    bool served = false;
    for (int tries = 0; tries < 400 && !served; ++tries) {
        const int before = taken;
        post(std::string(16 << 10, 'x'));
        while (taken == before) std::this_thread::yield();
        wait_ticks(1);
        served = get_status("127.0.0.2") == 200;
    }
    EXPECT_TRUE(served);
    // What reached the client before its end: what its socket had taken,
    // within the limit and one text, beside the little its own buffer holds.
    got.clear();
    EXPECT_TRUE(read_until(stalled, got, "", 20));
    EXPECT_LT(got.size(), (256u << 10) + (16u << 10) + (16u << 10)) << got.size();
}

// What is being written counts as unread too. A client reads for a while,
// so that a large backlog is being written to it when it stops, and reads
// no more: what the server held for it when it was dropped (queued, being
// written, or in the socket: all it was handed and had not taken) is at
// most its limit and one text, however the backlog was split between
// them. The limit is far above what the kernel holds for a socket, so
// that each share is large.
TEST_F(Server, WhatIsBeingWrittenCountsTowardTheLimit) {
    const net::web_limits l = one_client(8 << 20, 3600 * 1000);
    start(l);
    constexpr int receive_buffer = 4096;
    const int client = stream("127.0.0.1", receive_buffer);
    std::string got;
    ASSERT_TRUE(read_until(client, got, "retry: 1000\n\n"));
    got.erase(0, got.find("retry: 1000\n\n") + 13);
    const std::size_t text = 256 << 10;
    std::size_t posted = 0;
    // Posted one at a time, each taken and looked at before the next.
    const auto post_one = [&] {
        const int before = taken;
        post(std::string(text, 'x'));
        while (taken == before) std::this_thread::yield();
        wait_ticks(2);
        if (get_status("127.0.0.2") == 200) return false;  // dropped by this text: it was not queued
        posted += text;
        return true;
    };
    // A backlog of six of the limit's eight parts, then a read that lets
    // the write under way finish, so that the rest of the backlog is the
    // next one being written.
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(post_one()) << "dropped below the limit after " << posted;
    while (got.size() < (2u << 20)) {
        char buffer[65536];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    wait_ticks(3);  // seen to have stopped reading
    bool dropped = false;
    for (int i = 0; i < 64 && !dropped; ++i) dropped = !post_one();
    ASSERT_TRUE(dropped);
    // Taken by the client: what it read, and what its socket holds for it.
    const std::size_t taken_by_client = got.size() + 2 * receive_buffer;
    EXPECT_LE(posted - taken_by_client, l.stream_unread + text) << posted << " bytes posted, " << got.size() << " read";
    std::string rest;
    EXPECT_TRUE(read_until(client, rest, "", 20)) << "still served";
}

// A client that keeps reading is never dropped, however far the server's
// flood leaves it behind: past four times its limit what waits for it
// gives way to the resync text, at an event's end, and it is served on.
TEST_F(Server, AReaderLeftBehindIsToldToResyncNotDropped) {
    // Looked at once a second, as the page's server does: a reader on a
    // busy machine may miss a few milliseconds, not a second.
    net::web_limits l = one_client(64 << 10, 3600 * 1000);
    l.tick_ms = 1000;
    start(l);
    const int fd = stream("127.0.0.1", 8192);
    std::string got;
    ASSERT_TRUE(read_until(fd, got, "retry: 1000\n\n"));
    const std::string event = "data: " + std::string(16 << 10, 'x') + "\n\n";
    for (int i = 0; i < 200; ++i) post(event);
    // Slower than the flood but reading all the time: 4 KiB every half
    // millisecond at most. Once it has caught up, the end is sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!got.ends_with("data: end\n\n")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << got.size() << " bytes, no end";
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) == 0) {
            post("data: end\n\n");
            continue;
        }
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "dropped after " << got.size() << " bytes";
        got.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Whole events only, some left out for the resync.
    std::size_t resyncs = 0, whole = 0;
    for (std::size_t at = 0, end; (end = got.find("\n\n", at)) != std::string::npos; at = end + 2) {
        const std::string_view e = std::string_view(got).substr(at, end + 2 - at);
        resyncs += e == "event: resync\ndata: {}\n\n";
        whole += e == event;
        EXPECT_TRUE(e == event || e == "event: resync\ndata: {}\n\n" || e == "data: end\n\n" ||
                    e == ": keepalive\n\n" || got.substr(0, end + 2).ends_with("retry: 1000\n\n"))
            << e.substr(0, 40) << " at " << at;
    }
    EXPECT_GE(resyncs, 1u);
    EXPECT_LT(whole, 200u);
}

// A quiet stream gets a keepalive, one that has just had text gets none.
// One server a test: each test is a process of its own, which the server
// outlives by design.
void Server::keepalive_after(int keepalive_seconds) {
    start(quick(), keepalive_seconds);
    const int fd = stream();
    std::string got;
    ASSERT_TRUE(read_until(fd, got, "retry:"));
    wait_ticks(10);
    got.clear();
    read_until(fd, got, ": keepalive", 0.5);
    EXPECT_EQ(got.find(": keepalive") != std::string::npos, keepalive_seconds == 0) << got;
}

TEST_F(Server, AQuietStreamGetsKeepalives) { keepalive_after(0); }

TEST_F(Server, AStreamThatHadTextGetsNoKeepalive) { keepalive_after(3600); }

// HEAD of the stream is its header alone: the connection ends at once and
// holds no slot.
TEST_F(Server, HeadOfTheStreamEndsAtOnce) {
    net::web_limits l = quick();
    l.clients = 1;
    start(l);
    const int fd = connect_to(port);
    fds.push_back(fd);
    send_all(fd, "HEAD /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string a;
    EXPECT_TRUE(read_until(fd, a, "", 5)) << "still open";
    EXPECT_EQ(status_of(a), 200);
    EXPECT_EQ(a.find("retry:"), std::string::npos);
    EXPECT_EQ(header(a, "Content-Type"), "text/event-stream");
    EXPECT_EQ(get_status(), 200);
}

// One address has a few connections; its idle ones make room for its new
// ones, other addresses are served meanwhile.
TEST_F(Server, AFewConnectionsPerAddress) {
    net::web_limits l = quick();
    l.per_peer = 2;
    start(l);
    const int idle = connect_from("127.0.0.1", port);
    fds.push_back(idle);
    send_all(idle, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string got;
    ASSERT_TRUE(read_until(idle, got, "ok\n"));
    std::string live;
    ASSERT_TRUE(read_until(stream(), live, "retry:"));
    EXPECT_EQ(get_status(), 200);  // the idle one made room
    EXPECT_TRUE(read_until(idle, got, "", 5));
    ASSERT_TRUE(read_until(stream(), live, "retry:"));
    EXPECT_EQ(get_status(), 429);
    EXPECT_EQ(get_status("127.0.0.2"), 200);
}

// Every slot held by streams: a newcomer is served while some address
// holds more than its share, that address's stream that took anything
// longest ago making room; once none does, the next is refused.
TEST_F(Server, ANewcomerTakesTheSlotOfTheAddressHoldingMost) {
    net::web_limits l = quick();
    l.clients = 4;
    l.per_peer = 3;
    start(l);
    std::vector<int> greedy;
    std::string live;
    for (int i = 0; i < 3; ++i) {
        greedy.push_back(stream("127.0.0.2"));
        ASSERT_TRUE(read_until(greedy.back(), live, "retry:"));
        live.clear();
    }
    const int other = stream("127.0.0.3");
    ASSERT_TRUE(read_until(other, live, "retry:"));
    EXPECT_EQ(get_status("127.0.0.4"), 200);
    // One of the three was let go (before the answer was written); the
    // other address kept its one.
    const auto at_end = [](int fd) {
        char c;
        return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    };
    const auto ended = [&] { return std::count_if(greedy.begin(), greedy.end(), at_end); };
    for (int tries = 0; tries < 500 && ended() == 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ended(), 1);
    EXPECT_FALSE(at_end(other));
    // Now two, one and (once its answer is done) none: 127.0.0.3 would
    // hold two, as many as 127.0.0.2 does.
    const int newcomer = stream("127.0.0.4");
    ASSERT_TRUE(read_until(newcomer, live, "retry:"));
    EXPECT_EQ(get_status("127.0.0.3"), 503);
}

// Requests past an address's burst wait their turn, at its rate, and are
// answered then, none refused; another address is not kept waiting
// behind them.
TEST_F(Server, AnAddressPastItsBurstWaitsItsTurn) {
    net::web_limits l = quick();
    l.pace_loopback = true;
    l.request_burst = 5;
    l.requests_per_second = 10;
    start(l);
    const int many = connect_from("127.0.0.1", port);
    fds.push_back(many);
    std::string requests;
    for (int i = 0; i < 40; ++i)
        requests += std::string("GET / HTTP/1.1\r\nHost: localhost\r\n") + (i == 39 ? "Connection: close\r\n" : "") + "\r\n";
    const auto began = std::chrono::steady_clock::now();
    send_all(many, requests);
    std::string got;
    ASSERT_TRUE(read_until(many, got, "ok\n"));
    // Another address, while the 35 past the burst still wait (3.5 s).
    EXPECT_EQ(get_status("127.0.0.2"), 200);
    std::size_t answered = 0;
    for (std::size_t at = 0; (at = got.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++answered;
    EXPECT_LT(answered, 40u);
    ASSERT_TRUE(read_until(many, got, "", 20));  // the last asked to close
    std::size_t all = 0;
    for (std::size_t at = 0; (at = got.find("HTTP/1.1 ", at)) != std::string::npos; ++at) ++all;
    EXPECT_EQ(all, 40u);
    EXPECT_EQ(got.find("HTTP/1.1 4"), std::string::npos) << "none refused";
    // 35 turns at 10 a second: no sooner than 3.4 s after the first.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(3400));
}

// Connections are counted by address: IPv6 by its /64, which one host
// may fill with addresses of its own; IPv4 in IPv6 as IPv4.
TEST(PeerGroup, IPv6ByItsSlash64AndMappedIPv4AsIPv4) {
    const struct {
        const char* address;
        const char* group;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"127.0.0.2", "127.0.0.2"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::1", "::/64"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1:2:3:4", "fe80::/64"},
        {"fe80::1%1", "fe80::/64"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::peer_group(c.address), c.group) << c.address;
}

// Request line and headers within the same 8 KiB, in one header or in
// many; one Host header.
TEST_F(Server, OneHeaderBoundAndOneHost) {
    start(quick());
    const auto request = [](std::size_t total, int headers) {
        std::string r = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
        const std::size_t end = 2;
        const std::size_t each = (total - r.size() - end) / static_cast<std::size_t>(headers);
        for (int i = 0; i < headers; ++i) {
            std::string name = "X-" + std::to_string(i) + ": ";
            r += name + std::string(each - name.size() - 2, 'a') + "\r\n";
        }
        return r + "\r\n";
    };
    const struct {
        std::size_t bytes;
        int headers;
        int status;
    } cases[] = {
        {8000, 1, 200}, {8000, 100, 200}, {8300, 1, 431}, {8300, 100, 431}, {9000, 1, 431}, {9000, 200, 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes in " + std::to_string(c.headers));
        EXPECT_EQ(status_of(round_trip(port, request(c.bytes, c.headers))), c.status);
    }
    EXPECT_EQ(status_of(round_trip(port, "GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n")), 400);
    EXPECT_EQ(status_of(round_trip(port, "GET / HTTP/1.1\r\nHost: 127.1\r\n\r\n")), 421);
}

// Lines end with CR LF: one ended by a bare LF is refused at once, not
// waited on for the request's time (made an hour here), wherever it is.
TEST_F(Server, ABareLineFeedIsRefusedAtOnce) {
    net::web_limits l = quick();
    l.request_ms = 3600 * 1000;
    start(l);
    for (const char* request : {"GET / HTTP/1.1\nHost: localhost\n\n", "GET / HTTP/1.1\r\nHost: localhost\n\r\n",
                                "GET / HTTP/1.1\r\nHost: localhost\r\nX: a\nb\r\n\r\n", "GET / HTTP/1.1\r\n\n"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(status_of(round_trip(port, request)), 400);
    }
    // Cut anywhere, a request with CR LF is whole once its blank line has come.
    const std::string whole = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        const int fd = connect_to(port);
        send_all(fd, whole.substr(0, cut));
        std::this_thread::yield();
        send_all(fd, whole.substr(cut));
        std::string got;
        EXPECT_TRUE(read_until(fd, got, "", 5));
        EXPECT_EQ(status_of(got), 200) << cut;
        close(fd);
    }
}

// A file the browser may keep: asked again with its validator, 304 while
// it is the same. Its gzip coding goes to a client that takes it, with a
// validator of its own; the weights of Accept-Encoding as RFC 9110 has them.
TEST_F(Server, AFileIsKeptByItsValidatorAndSentCompressedWhenTaken) {
    start(quick(), 15, [](const std::string&, const std::string&) {
        net::web_answer a{200, "text/css; charset=utf-8", "", ""};
        a.shared = std::make_shared<const std::string>("plain bytes");
        a.gzipped = std::make_shared<const std::string>("gz bytes");
        a.etag = "\"abc-11\"";
        return a;
    });
    const auto ask = [&](const std::string& headers, const char* method = "GET") {
        return round_trip(port, std::string(method) + " /style.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                                    headers + "\r\n");
    };
    const struct {
        const char* accept;
        bool gzip;
    } codings[] = {
        {"", false},
        {"Accept-Encoding: gzip\r\n", true},
        {"Accept-Encoding: deflate, gzip;q=0.5, br\r\n", true},
        {"Accept-Encoding: GZIP\r\n", true},
        {"Accept-Encoding: *\r\n", true},
        {"Accept-Encoding: *;q=0, gzip\r\n", true},
        {"Accept-Encoding: gzip;q=0\r\n", false},
        {"Accept-Encoding: gzip; q=0.000\r\n", false},
        {"Accept-Encoding: gzip;q=0, *\r\n", false},
        {"Accept-Encoding: br, deflate\r\n", false},
        {"Accept-Encoding: xgzip, gzipx\r\n", false},
    };
    for (const auto& c : codings) {
        SCOPED_TRACE(c.accept);
        const std::string a = ask(c.accept);
        EXPECT_EQ(status_of(a), 200);
        EXPECT_EQ(body_of(a), c.gzip ? "gz bytes" : "plain bytes");
        EXPECT_EQ(header(a, "Content-Encoding"), c.gzip ? "gzip" : "");
        EXPECT_EQ(header(a, "ETag"), c.gzip ? "\"abc-11-gzip\"" : "\"abc-11\"");
        EXPECT_EQ(header(a, "Vary"), "Accept-Encoding");
        EXPECT_EQ(header(a, "Cache-Control"), "no-cache");
        const std::string h = ask(c.accept, "HEAD");
        EXPECT_EQ(header(h, "Content-Length"), c.gzip ? "8" : "11");
        EXPECT_EQ(body_of(h), "");
    }
    // Kept: 304 for the representation the client holds, and only for it.
    const std::string kept = ask("If-None-Match: \"abc-11\"\r\n");
    EXPECT_EQ(status_of(kept), 304);
    EXPECT_EQ(body_of(kept), "");
    EXPECT_EQ(header(kept, "ETag"), "\"abc-11\"");
    EXPECT_EQ(status_of(ask("Accept-Encoding: gzip\r\nIf-None-Match: \"abc-11-gzip\"\r\n")), 304);
    EXPECT_EQ(status_of(ask("Accept-Encoding: gzip\r\nIf-None-Match: \"abc-11\"\r\n")), 200);
    EXPECT_EQ(status_of(ask("If-None-Match: \"abc-11-gzip\"\r\n")), 200);
    EXPECT_EQ(status_of(ask("If-None-Match: \"old-1\", \"abc-11\"\r\n")), 304);
    EXPECT_EQ(status_of(ask("If-None-Match: \"abc-12\"\r\n")), 200);
}

// Every path answered with these bytes.
answer_fn answering_with(std::shared_ptr<const std::string> bytes) {
    return [bytes](const std::string&, const std::string&) {
        net::web_answer a{200, "text/csv; charset=utf-8", "", ""};
        a.shared = bytes;
        return a;
    };
}

// A large answer to a slow reader takes as long as it keeps moving: the
// request's time is for each piece, not for the whole.
TEST_F(Server, ALargeAnswerToASlowReaderArrivesWhole) {
    net::web_limits l = quick();
    l.request_ms = 1000;
    const auto big = std::make_shared<const std::string>(std::string(4 << 20, 'x'));
    start(l, 15, answering_with(big));
    const int fd = connect_from("127.0.0.1", port, 16 * 1024);
    fds.push_back(fd);
    send_all(fd, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    // 64 KiB every 50 ms: some 3 s in all, three times the request's time.
    std::string got;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status_of(got), 200);
    EXPECT_EQ(body_of(got).size(), big->size());
}

// One that takes none of an answer for the request's time is cut, and
// its slot serves the next client.
TEST_F(Server, AnAnswerTheClientStopsTakingIsCut) {
    net::web_limits l = one_client(256 * 1024, 60 * 1000);
    l.request_ms = 500;
    const auto big = std::make_shared<const std::string>(std::string(16 << 20, 'x'));
    start(l, 15, answering_with(big));
    const int fd = connect_from("127.0.0.1", port, 4096);
    fds.push_back(fd);
    send_all(fd, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    bool served = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !served && std::chrono::steady_clock::now() < end;)
        served = get_status("127.0.0.2") == 200;
    EXPECT_TRUE(served);
    std::string got;
    EXPECT_TRUE(read_until(fd, got, "", 30));
    EXPECT_LT(body_of(got).size(), big->size());
}

}  // namespace
