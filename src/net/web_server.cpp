// The page's server on Boost.Beast and Asio: one thread, one io_context,
// every client a connection object on it. The receive loop only ever takes
// the queue's lock for a push.
#include "net/web_server.h"

// Boost 1.74's Asio uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <memory>
#include <map>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>


#include "net/mqtt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#endif

namespace net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using steady = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

// What the socket holds and has not sent: bytes the client's window, that
// is its reading, has not made room for. (Sent but not yet acknowledged
// is no measure: on a fast link the acknowledgements come late by
// design.) Windows tells no such figure: there a client is judged by what
// waits here and by whether the socket still takes more.
std::size_t socket_unsent(tcp::socket& socket) {
#ifdef _WIN32
    (void)socket;
    return 0;
#else
    int n = 0;
    if (ioctl(socket.native_handle(), SIOCOUTQNSD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
#endif
}

// Every answer carries these: no script or style but the page's own, no
// other origin, no guessing of types, nothing kept.
const std::pair<const char*, const char*> COMMON_HEADERS[] = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
};

template <class Message>
void add_common_headers(Message& m) {
    for (const auto& [name, value] : COMMON_HEADERS) m.set(name, value);
    m.set(http::field::server, "ic9100-monitor");
}

// An answer's bytes, shared: many clients asking for the same large
// answer hold one copy of it while they read, not one each.
struct shared_text_body {
    using value_type = std::shared_ptr<const std::string>;
    static std::uint64_t size(const value_type& text) { return text ? text->size() : 0; }
    class writer {
    public:
        using const_buffers_type = asio::const_buffer;
        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& text) : text_(text) {}
        void init(error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
            ec = {};
            if (!text_ || text_->empty()) return boost::none;
            return {{asio::const_buffer(text_->data(), text_->size()), false}};
        }

    private:
        const value_type& text_;
    };
};

// The end of a request's head: its blank line, or the first line ended
// by a bare LF, which is refused at once (RFC 9112, 2.2) rather than left
// to wait for the request's time. Each look starts a few bytes back, so
// that an end cut between two reads is found.
struct head_end {
    template <typename Iterator>
    std::pair<Iterator, bool> operator()(Iterator begin, Iterator end) const {
        for (Iterator i = begin; i != end; ++i) {
            if (*i != '\n' || i == begin) continue;
            const Iterator before = std::prev(i);
            if (*before != '\r') return {std::next(i), true};
            if (before - begin >= 2 && *std::prev(before) == '\n' && *std::prev(before, 2) == '\r')
                return {std::next(i), true};
        }
        return {end - begin > 3 ? end - 3 : begin, false};
    }
};

}  // namespace
}  // namespace net

template <>
struct boost::asio::is_match_condition<net::head_end> : std::true_type {};

namespace net {
namespace {

class connection;

struct server {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer ticker{io};
    asio::steady_timer linger{io};
    web_handlers handlers;
    std::string bound_host;
    int clients = 0;
    std::map<std::string, int> peers;  // connections counted, by address
    // Each address's requests: a bucket of turns that fills at the
    // limits' rate up to their burst. An address whose bucket is full
    // again is forgotten at the next tick.
    struct turns {
        double left = 0;
        steady::time_point at;
    };
    std::unordered_map<std::string, turns> paces;
    std::vector<std::weak_ptr<connection>> streams;
    std::vector<std::weak_ptr<connection>> answering;  // answers being written
    // Connections kept alive between requests, waiting for the next one:
    // the first to go when a new client needs the room.
    std::set<connection*> idle;
    std::mutex queue_lock;
    std::deque<web_job> queue;
    std::size_t queued_bytes = 0;  // of the jobs in queue
    bool drain_posted = false;
    std::thread thread;
};

server* running;

bool loopback(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return a.is_loopback();
}

// A name that another site's page could have made point here (DNS
// rebinding) is refused: only the bound address, localhost or an address
// written as such reaches the page. host is read_host_header's.
bool host_allowed(std::string host, const std::string& bound) {
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host == "localhost" || host == bound || is_ip_literal(host);
}

class connection : public std::enable_shared_from_this<connection> {
  public:
    connection(server& s, tcp::socket socket)
        : srv(s), lim(s.handlers.limits), stream(std::move(socket)), pace(s.io) {
        error_code ec;
        const auto end = stream.socket().remote_endpoint(ec);
        if (!ec) peer = peer_group(end.address().to_string());
        paced = !ec && (lim.pace_loopback || !loopback(end.address())) && lim.requests_per_second > 0;
    }
    ~connection() { uncount(); }

    void start() {
        // A browser keeps a connection open after its fetches; a page that
        // comes is worth more than a socket that may be used again. One
        // address has a few connections at most: its own idle ones make
        // room first.
        if (srv.clients >= lim.clients && !srv.idle.empty()) (*srv.idle.begin())->give_up_room();
        if (from_peer() >= lim.per_peer)
            for (connection* c : srv.idle)
                if (c->peer == peer) {
                    c->give_up_room();
                    break;
                }
        if (from_peer() >= lim.per_peer) {
            refuse(http::status::too_many_requests, 11, "too many connections from this address\n");
            return;
        }
        if (srv.clients >= lim.clients) make_room_fairly();
        if (srv.clients >= lim.clients) {
            refuse(http::status::service_unavailable, 11, "too many clients\n");
            return;
        }
        ++srv.clients;
        ++srv.peers[peer];
        counted = true;
        read_request();
    }

    void give_up_room() {
        srv.idle.erase(this);
        uncount();
        close();
    }

    // Every slot held: an address that holds more of them than this one
    // would, once served, gives up its stream that took anything longest
    // ago. A stream that never reads cannot be told from a reader on a
    // quiet day (its system takes the keepalives for it), so a few hosts
    // could otherwise hold every slot for good; this way a newcomer is
    // served as long as any address holds more than its share.
    void make_room_fairly() {
        const auto most = std::max_element(srv.peers.begin(), srv.peers.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most == srv.peers.end() || most->second <= from_peer() + 1) return;
        std::shared_ptr<connection> quietest;
        for (auto& w : srv.streams)
            if (auto c = w.lock(); c && c->live && c->counted && c->peer == most->first &&
                                   (!quietest || c->moved < quietest->moved))
                quietest = c;
        if (!quietest) return;
        quietest->drop();
        quietest->uncount();
    }

    // Text for a live client, queued behind what it has not taken yet. A
    // client is judged by what it has left unread: one that keeps up takes
    // any burst of texts, and a text of a megabyte or more becomes the
    // resync text, for every client alike. One that has fallen
    // behind by the limit and takes nothing for a while is dropped. One that keeps
    // taking is never dropped, since when the server is the bottleneck
    // it is not at fault; past four times the limit, what waits for it
    // and this text give way to the stream's resync text, which tells it
    // to fetch the state anew: what it holds stays bounded either way.
    void send(const std::string& text) {
        if (!live) return;
        const std::size_t left = unread();
        if (left > lim.stream_unread && !took_lately() && steady::now() - moved >= ms(lim.behind_ms)) {
            drop();
            return;
        }
        // The text counts too: one large text (a record grown by megabytes
        // at once) copied whole to every stream would cost its size once
        // per client before any bound could see it.
        if (left + text.size() > 4 * lim.stream_unread) {
            resync();
            return;
        }
        pending += text;
        last_sent = steady::now();
        if (!writing) write_pending();
    }

    // Once a tick: a client with bytes unread that has taken none of them
    // for the stall time reads no more; it is let go.
    void look(steady::time_point now) {
        if (!live) return;
        const std::size_t unsent = socket_unsent(stream.socket());
        const std::size_t taken = handed - unsent;  // sent: the client's window moved
        reading = taken != last_taken;
        if (pending.size() + (sending.size() - offset) + unsent == 0 || reading) {
            last_taken = taken;
            moved = now;
        } else if (now - moved >= ms(lim.stall_ms)) {
            drop();
        }
    }

    bool quiet_since(steady::time_point t) const { return live && last_sent < t; }
    bool is_live() const { return live; }

  private:
    int from_peer() const {
        const auto it = srv.peers.find(peer);
        return it == srv.peers.end() ? 0 : it->second;
    }

    std::size_t unread() { return pending.size() + (sending.size() - offset) + socket_unsent(stream.socket()); }

    // Zero: this peer's turn, taken; else how long until it has one.
    steady::duration turn_in(steady::time_point now) {
        const double burst = lim.request_burst, rate = lim.requests_per_second;
        auto [it, added] = srv.paces.try_emplace(peer, server::turns{burst, now});
        server::turns& t = it->second;
        t.left = std::min(burst, t.left + std::chrono::duration<double>(now - t.at).count() * rate);
        t.at = now;
        if (t.left >= 1) {
            t.left -= 1;
            return steady::duration::zero();
        }
        return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>((1 - t.left) / rate));
    }

    // It took some between the last two looks, or has since the last: a
    // client that was idle with nothing to take counts as reading as soon
    // as it takes the first of a burst.
    bool took_lately() { return reading || handed - socket_unsent(stream.socket()) != last_taken; }

    // What waits for a client gives way to the resync text. One resync
    // the client has not taken yet covers what is left out after it: the
    // client fetches the state only once it has read it, which is after.
    void resync() {
        const std::size_t written = handed + (sending.size() - offset);  // queued before pending
        if (resync_end > written) {
            pending.resize(resync_end - written);  // the resync heads pending
        } else if (resync_end > handed - socket_unsent(stream.socket())) {
            pending.clear();
        } else {
            pending = srv.handlers.stream_resync;
            resync_end = written + pending.size();
            last_sent = steady::now();
            if (!writing) write_pending();
        }
    }

    void uncount() {
        srv.idle.erase(this);
        if (!counted) return;
        counted = false;
        --srv.clients;
        if (--srv.peers[peer] <= 0) srv.peers.erase(peer);
    }

    void read_request(bool again = false) {
        if (again) srv.idle.insert(this);
        if (paced) {
            const auto wait = turn_in(steady::now());
            if (wait > steady::duration::zero()) {
                pace.expires_after(wait);
                pace.async_wait([self = shared_from_this()](error_code ec) {
                    if (!ec && self->stream.socket().is_open()) self->read_request();
                });
                return;
            }
        }
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(lim.header_bytes));
        parser->body_limit(0);
        stream.expires_after(ms(lim.request_ms));
        // The request's head, up to its blank line, is read whole into a
        // buffer of the limit's size before it is parsed: the bound is the
        // same for one long line or many short ones.
        asio::async_read_until(stream, asio::dynamic_buffer(head, lim.header_bytes), head_end{},
                               [self = shared_from_this()](error_code ec, std::size_t n) { self->on_head(ec, n); });
    }

    void on_head(error_code ec, std::size_t n) {
        srv.idle.erase(this);
        if (ec == asio::error::not_found) {
            refuse(http::status::request_header_fields_too_large, 11, "request line and headers are limited to 8 KiB\n");
            return;
        }
        if (ec) {
            close();
            return;
        }
        if (!std::string_view(head.data(), n).ends_with("\r\n\r\n")) {
            refuse(http::status::bad_request, 11, "lines end with CR LF\n");
            return;
        }
        error_code bad;
        parser->put(asio::buffer(head.data(), n), bad);
        head.erase(0, n);  // what follows is the next request's
        // A body announced is refused, whether by its length or in chunks.
        if (bad == http::error::body_limit || (!bad && !parser->is_done())) {
            refuse(http::status::payload_too_large, parser->get().version(), "no request body is taken\n");
            return;
        }
        if (bad) {
            refuse(http::status::bad_request, 11, "bad request\n");
            return;
        }
        serve();
    }

    void serve() {
        const auto& req = parser->get();
        const int version = req.version();
        const bool head = req.method() == http::verb::head;
        if (req.method() != http::verb::get && !head) {
            refuse(http::status::method_not_allowed, version, "GET and HEAD only\n");
            return;
        }
        // Two Host headers name no one host (RFC 9112, 3.2).
        if (req.count(http::field::host) > 1) {
            refuse(http::status::bad_request, version, "more than one Host header\n");
            return;
        }
        const auto host = req.find(http::field::host);
        std::string named;
        if (host != req.end() && !read_host_header(std::string_view(host->value().data(), host->value().size()), &named)) {
            refuse(http::status::bad_request, version, "bad Host header\n");
            return;
        }
        if (host == req.end() && req.version() >= 11) {
            refuse(http::status::bad_request, version, "no Host header\n");
            return;
        }
        if (host == req.end() || !host_allowed(named, srv.bound_host)) {
            refuse(http::status::misdirected_request, version, "not this monitor's address\n");
            return;
        }
        const std::string target(req.target());
        const std::size_t mark = target.find('?');
        const std::string path = target.substr(0, mark);
        if (path == srv.handlers.stream_path) {
            start_stream(version, head);
            return;
        }
        web_answer a = srv.handlers.answer(path, mark == std::string::npos ? std::string() : target.substr(mark + 1));
        const auto header = [&req](http::field f) {
            const auto it = req.find(f);
            return it == req.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
        };
        const bool gzip = a.gzipped && accepts_gzip(header(http::field::accept_encoding));
        // Each coding of the file is a representation of its own, and so
        // has a validator of its own.
        std::string tag = a.etag;
        if (gzip && tag.size() >= 2) tag.insert(tag.size() - 1, "-gzip");
        const bool kept = !tag.empty() && header(http::field::if_none_match).find(tag) != std::string_view::npos;
        auto res = std::make_shared<http::response<shared_text_body>>(
            kept ? http::status::not_modified : static_cast<http::status>(a.status), version);
        add_common_headers(*res);
        res->set(http::field::content_type, a.type.empty() ? "text/plain; charset=utf-8" : a.type);
        if (!a.disposition.empty()) res->set(http::field::content_disposition, a.disposition);
        if (!a.etag.empty()) {
            // Kept by the browser, asked again each time: a new program's
            // page is never an old one.
            res->set(http::field::cache_control, "no-cache");
            res->set(http::field::etag, tag);
        }
        if (a.gzipped) res->set(http::field::vary, "Accept-Encoding");
        if (gzip && !kept) res->set(http::field::content_encoding, "gzip");
        res->keep_alive(req.keep_alive());
        if (kept)
            res->body() = nullptr;
        else if (gzip)
            res->body() = std::move(a.gzipped);
        else
            res->body() = a.shared ? std::move(a.shared) : std::make_shared<const std::string>(std::move(a.body));
        res->prepare_payload();
        // 304 has no body and says no length of one.
        if (kept) res->erase(http::field::content_length);
        if (head) {
            const auto length = shared_text_body::size(res->body());
            res->body() = nullptr;
            res->content_length(length);
        }
        write_answer(res);
    }

    // An answer goes out a piece at a time and takes as long as the client
    // keeps taking it (a CSV of megabytes to a phone on a slow link); one
    // the client takes nothing of for the request's time is cut (look_answer,
    // once a tick), as a live client is judged: by what the socket has sent
    // on, not by when a write completes, since the system's buffers may
    // hold megabytes.
    template <class Body>
    void write_answer(const std::shared_ptr<http::response<Body>>& res) {
        auto sr = std::make_shared<http::response_serializer<Body>>(*res);
        sr->limit(64 * 1024);
        stream.expires_never();
        answering = true;
        moved = steady::now();
        last_taken = handed - socket_unsent(stream.socket());
        srv.answering.push_back(weak_from_this());
        write_piece(res, sr);
    }

    template <class Body>
    void write_piece(const std::shared_ptr<http::response<Body>>& res,
                     const std::shared_ptr<http::response_serializer<Body>>& sr) {
        http::async_write_some(stream, *sr, [self = shared_from_this(), res, sr](error_code ec, std::size_t n) {
            self->handed += n;
            if (ec) {
                self->answering = false;
                self->close();
                return;
            }
            if (!sr->is_done()) {
                self->write_piece(res, sr);
                return;
            }
            self->answering = false;
            if (!res->keep_alive()) {
                self->close();
                return;
            }
            self->read_request(true);
        });
    }

  public:
    // Once a tick while an answer is written: cut when the client has
    // taken none of it for the request's time. false once it is written.
    bool look_answer(steady::time_point now) {
        if (!answering) return false;
        const std::size_t taken = handed - socket_unsent(stream.socket());
        if (taken != last_taken) {
            last_taken = taken;
            moved = now;
        } else if (now - moved >= ms(lim.request_ms)) {
            close();
        }
        return true;
    }

  private:

    void refuse(http::status status, int version, const char* why) {
        auto res = std::make_shared<http::response<http::string_body>>(status, version);
        add_common_headers(*res);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        if (status == http::status::method_not_allowed) res->set(http::field::allow, "GET, HEAD");
        res->keep_alive(false);
        res->body() = why;
        res->prepare_payload();
        write_answer(res);
    }

    // The live stream: its header, then whatever the server sends, until
    // one side closes. Its end is the connection's end; a HEAD gets the
    // header alone and holds no slot.
    void start_stream(int version, bool head) {
        auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, version);
        add_common_headers(*res);
        res->set(http::field::content_type, "text/event-stream");
        res->keep_alive(false);
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        stream.expires_after(ms(lim.request_ms));
        http::async_write_header(stream, *sr, [self = shared_from_this(), res, sr, head](error_code ec, std::size_t n) {
            self->handed = n;
            if (ec || head) {
                self->close();
                return;
            }
            self->stream.expires_never();
            self->live = true;
            self->moved = steady::now();
            self->srv.streams.push_back(self);
            self->watch_for_close();
            self->send(self->srv.handlers.stream_greeting);
        });
    }

    // A live client says nothing more; reading tells at once when it leaves.
    void watch_for_close() {
        stream.socket().async_read_some(asio::buffer(discard), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) {
                self->drop();
                return;
            }
            self->watch_for_close();
        });
    }

    void write_pending() {
        sending.swap(pending);
        pending.clear();
        offset = 0;
        write_some();
    }

    // As much as the socket takes at a time, so that what it has taken
    // is known at every moment.
    void write_some() {
        writing = true;
        stream.socket().async_write_some(asio::buffer(sending.data() + offset, sending.size() - offset),
                                         [self = shared_from_this()](error_code ec, std::size_t n) {
                                             if (ec) {
                                                 self->writing = false;
                                                 self->drop();
                                                 return;
                                             }
                                             self->offset += n;
                                             self->handed += n;
                                             if (self->offset < self->sending.size() && self->live) {
                                                 self->write_some();
                                                 return;
                                             }
                                             self->writing = false;
                                             self->sending.clear();
                                             self->offset = 0;
                                             if (!self->pending.empty() && self->live) self->write_pending();
                                         });
    }

    void drop() {
        live = false;
        pending.clear();
        pending.shrink_to_fit();
        close();
    }

    void close() {
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.socket().close(ignored);
    }

    server& srv;
    const web_limits& lim;
    beast::tcp_stream stream;
    std::string head;  // what has come of the request being read
    std::string peer;
    bool paced = false;  // its requests wait their turn (not this machine's own)
    asio::steady_timer pace;
    std::optional<http::request_parser<http::empty_body>> parser;
    bool counted = false;
    bool live = false;
    bool writing = false;
    std::string pending, sending;
    std::size_t offset = 0;      // of sending, taken by the socket
    std::size_t handed = 0;      // every byte the socket has taken
    std::size_t last_taken = 0;  // of those, sent on to the client, at the last look
    steady::time_point moved;    // when last_taken last grew, or nothing was unread
    bool reading = true;         // it took some between the last two looks
    std::size_t resync_end = 0;  // where the last resync text ends, counted as handed is
    bool answering = false;      // an answer is being written
    char discard[512];
    steady::time_point last_sent;
};

// Text for every live client; the ones that have gone are forgotten.
void broadcast(server& s, const std::string& text) {
    auto out = s.streams.begin();
    for (auto& w : s.streams) {
        auto c = w.lock();
        if (!c || !c->is_live()) continue;
        if (!text.empty()) c->send(text);
        if (c->is_live()) *out++ = w;
    }
    s.streams.erase(out, s.streams.end());
}

void accept(server& s) {
    s.acceptor.async_accept([&s](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) std::make_shared<connection>(s, std::move(socket))->start();
        accept(s);
    });
}

// Items are taken a few at a time, so that the writes to the clients get
// their turn between: a client that reads keeps up with a flood, and only
// one that does not falls behind by the buffer's limit. Once the queue is
// empty the server looks again a moment later before it asks to be woken:
// while reports keep coming the receive loop hands them over without a
// system call.
constexpr int DRAIN_SLICE = 32;
constexpr auto LINGER = std::chrono::milliseconds(1);

void drain(server& s);

void linger(server& s) {
    s.linger.expires_after(LINGER);
    s.linger.async_wait([&s](error_code ec) {
        if (ec) return;
        bool more;
        {
            std::lock_guard<std::mutex> hold(s.queue_lock);
            more = !s.queue.empty();
            s.drain_posted = more;
        }
        if (more) drain(s);
    });
}

void drain(server& s) {
    std::vector<web_job> jobs;
    bool more = false;
    {
        std::lock_guard<std::mutex> hold(s.queue_lock);
        while (static_cast<int>(jobs.size()) < DRAIN_SLICE && !s.queue.empty()) {
            s.queued_bytes -= s.queue.front().bytes;
            jobs.push_back(std::move(s.queue.front()));
            s.queue.pop_front();
        }
        more = !s.queue.empty();
    }
    if (more) asio::post(s.io, [&s] { drain(s); });
    else linger(s);
    std::string text;
    for (web_job& job : jobs) text += job.run();
    if (!text.empty()) broadcast(s, text);
}

void tick(server& s) {
    s.ticker.expires_after(ms(s.handlers.limits.tick_ms));
    s.ticker.async_wait([&s](error_code ec) {
        if (ec) return;
        std::string text = s.handlers.tick ? s.handlers.tick() : std::string();
        if (!text.empty()) broadcast(s, text);
        // A comment line keeps a quiet stream from looking dead to the
        // proxies and the browser between reports.
        const auto now = steady::now();
        const auto quiet = now - std::chrono::seconds(s.handlers.keepalive_seconds);
        for (auto& w : s.streams)
            if (auto c = w.lock(); c && c->quiet_since(quiet)) c->send(": keepalive\n\n");
        for (auto& w : s.streams)
            if (auto c = w.lock()) c->look(now);
        const web_limits& lim = s.handlers.limits;
        std::erase_if(s.paces, [&](const auto& peer) {
            const double filled = std::chrono::duration<double>(now - peer.second.at).count() * lim.requests_per_second;
            return peer.second.left + filled >= lim.request_burst;
        });
        std::erase_if(s.answering, [now](const std::weak_ptr<connection>& w) {
            auto c = w.lock();
            return !c || !c->look_answer(now);
        });
        broadcast(s, "");
        tick(s);
    });
}

// When the machine is busy, the receive loop goes first: fifty pages'
// writes never take the time it needs for the line. The server only
// falls behind, and its queue and buffers have their bounds.
void yield_to_the_receive_loop() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // On Linux a thread has a nice value of its own; 0 names this thread.
    setpriority(PRIO_PROCESS, 0, 5);
#endif
}

}  // namespace

// Every build has Asio, so every build knows its host's name: the
// broker's station and the page's name when none is given.
std::string host_name() {
    error_code ec;
    std::string name = asio::ip::host_name(ec);
    return ec ? std::string() : name;
}

std::string default_station(std::string* whence) {
    if (const char* named = std::getenv(STATION_VARIABLE); named != nullptr && *named != '\0') {
        if (whence) *whence = STATION_VARIABLE;
        return named;
    }
    if (whence) *whence = "the host name";
    return host_name();
}

std::string peer_group(std::string_view address) {
    error_code ec;
    const auto a = asio::ip::make_address(std::string(address), ec);
    if (ec) return std::string(address);
    if (a.is_v4()) return a.to_string();
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

bool accepts_gzip(std::string_view accept_encoding) {
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    const auto lower_is = [](std::string_view t, std::string_view want) {
        if (t.size() != want.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != want[i]) return false;
        return true;
    };
    // gzip named decides; else "*" does; else no.
    int gzip = -1, any = -1;  // -1 not named, 0 refused, 1 taken
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
        const std::size_t semi = item.find(';');
        const std::string_view name = trim(item.substr(0, semi));
        int* which = lower_is(name, "gzip") ? &gzip : name == "*" ? &any : nullptr;
        if (which == nullptr) continue;
        // A weight of zero says "not this one": q=0, q=0.0, q=0.000.
        bool refused = false;
        if (semi != std::string_view::npos) {
            std::string_view q = trim(item.substr(semi + 1));
            if (q.size() >= 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
                q = q.substr(2);
                refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
        }
        *which = refused ? 0 : 1;
    }
    return gzip >= 0 ? gzip == 1 : any == 1;
}

bool web_start(const web_address& address, web_handlers handlers, std::string* reason) {
    auto s = std::make_unique<server>();
    const std::string where = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
                              ":" + std::to_string(address.port);
    error_code ec;
    const auto ip = asio::ip::make_address(address.host, ec);
    if (ec) {
        *reason = "bad --web address \"" + address.host + "\": not an IP address (127.0.0.1, 0.0.0.0, a LAN address, [::1])";
        return false;
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(address.port));
    s->acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
    // A restart finds the port free though the last run's connections
    // linger; on Windows the same option would let two servers share it.
    if (!ec) s->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) s->acceptor.bind(endpoint, ec);
    if (!ec) s->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *reason = "cannot serve the page on " + where + ": " +
                  (ec == asio::error::address_in_use ? std::string("the port is in use")
                   : ec == boost::system::errc::address_not_available
                       ? std::string("the address is not one of this machine's")
                       : ec.message());
        return false;
    }
    s->bound_host = address.host;
    s->handlers = std::move(handlers);
    running = s.release();
    running->thread = std::thread([srv = running] {
        yield_to_the_receive_loop();
        if (srv->handlers.prepare) srv->handlers.prepare();
        drain(*srv);
        accept(*srv);
        tick(*srv);
        srv->io.run();
    });
    return true;
}

void web_post(web_job job) {
    server* s = running;
    if (s == nullptr) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(s->queue_lock);
        // Bounded in jobs and in bytes: a flood of large items makes room
        // as many small ones do.
        while (!s->queue.empty() &&
               (s->queue.size() >= WEB_QUEUE_BOUND || s->queued_bytes + job.bytes > WEB_QUEUE_BYTES)) {
            s->queued_bytes -= s->queue.front().bytes;
            s->queue.pop_front();
        }
        s->queued_bytes += job.bytes;
        s->queue.push_back(std::move(job));
        wake = !s->drain_posted;
        s->drain_posted = true;
    }
    if (wake) asio::post(s->io, [s] { drain(*s); });
}

void web_finish() {
    server* s = running;
    if (s == nullptr) return;
    asio::post(s->io, [s] {
        error_code ignored;
        s->acceptor.close(ignored);
        s->ticker.cancel();
        s->linger.cancel();
        s->io.stop();
    });
    if (s->thread.joinable()) s->thread.join();
    // The server is left to the process's end: connections still hold it.
}

}  // namespace net
