#include "output/web_sink.h"

#include <cstring>

#include "output/sinks.h"
#include "platform/web_server.h"

namespace output {

namespace {

// An item: WEB_EVENT, the kind, the watch mark, the time as it is held,
// the port's length (two bytes; NO_PORT when none was tried) and the
// port, then the frame.
constexpr std::size_t HEAD = 3 + sizeof(when) + 2;
constexpr std::size_t NO_PORT = 0xFFFF;

}  // namespace

void web_sink(const event& e, const when& t) {
    const std::size_t port = e.port ? std::strlen(e.port) & 0x7FFF : NO_PORT;
    const std::size_t frame = e.frame ? static_cast<std::size_t>(e.frame_len) : 0;
    // One allocation, the loop's only cost beside the queue's lock.
    std::string item;
    item.reserve(HEAD + (e.port ? port : 0) + frame);
    item.resize(HEAD);
    item[0] = WEB_EVENT;
    item[1] = static_cast<char>(e.kind);
    item[2] = e.watched ? 1 : 0;
    std::memcpy(&item[3], &t, sizeof t);
    item[3 + sizeof t] = static_cast<char>(port & 0xFF);
    item[4 + sizeof t] = static_cast<char>(port >> 8);
    if (e.port) item.append(e.port, port);
    item.append(reinterpret_cast<const char*>(e.frame), frame);
    platform::web_post(std::move(item));
}

std::string web_record(std::string_view item) {
    if (item.size() < HEAD || item[0] != WEB_EVENT) return "";
    event e{.kind = static_cast<event_kind>(item[1]), .watched = item[2] != 0};
    when t;
    std::memcpy(&t, item.data() + 3, sizeof t);
    const std::size_t port = static_cast<unsigned char>(item[3 + sizeof t]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(item[4 + sizeof t])) << 8;
    const std::size_t port_bytes = port == NO_PORT ? 0 : port;
    if (item.size() < HEAD + port_bytes) return "";
    const std::string port_text(item.substr(HEAD, port_bytes));
    if (port != NO_PORT) e.port = port_text.c_str();
    const std::string_view frame = item.substr(HEAD + port_bytes);
    e.frame = reinterpret_cast<const unsigned char*>(frame.data());
    e.frame_len = static_cast<int>(frame.size());
    civ::callsign_report callsign;
    civ::message_report message;
    if (e.kind == event_kind::callsign && civ::read_callsign_report(e.frame, e.frame_len, &callsign))
        e.callsign = &callsign;
    if (e.kind == event_kind::message && civ::read_message_report(e.frame, e.frame_len, &message)) e.message = &message;
    return json_object(e, t);
}

namespace {

// The page's server is started by the monitor, which knows its routes;
// here only its sink, and its end: the live clients closed.
bool start(const sink_options& o) {
    if (o.web != nullptr) add_sink(web_sink);
    return true;
}

}  // namespace

extern const sink_kind web_page{start, platform::web_finish};

}  // namespace output
