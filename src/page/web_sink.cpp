#include "page/web_sink.h"

#include <cstring>

#include "output/sinks.h"
#include "net/web_server.h"

namespace page {

using namespace output;

namespace {

// An item: WEB_EVENT, the kind, the watch mark, the time as it is held,
// the port's and the device's lengths (two bytes each; ABSENT when there
// is none), the port and the device, then the frame.
constexpr std::size_t LENGTHS = 3 + sizeof(when);
constexpr std::size_t HEAD = LENGTHS + 4;
constexpr std::size_t ABSENT = 0xFFFF;

std::size_t length_of(const char* text) { return text ? std::strlen(text) & 0x7FFF : ABSENT; }

void put_length(std::string& item, std::size_t at, std::size_t length) {
    item[at] = static_cast<char>(length & 0xFF);
    item[at + 1] = static_cast<char>(length >> 8);
}

std::size_t length_at(std::string_view item, std::size_t at) {
    return static_cast<unsigned char>(item[at]) | static_cast<std::size_t>(static_cast<unsigned char>(item[at + 1])) << 8;
}

// The text held from at on, for length bytes; at moves past it.
const char* text_at(std::string_view item, std::size_t length, std::size_t& at, std::string& text) {
    if (length == ABSENT) return nullptr;
    text = item.substr(at, length);
    at += length;
    return text.c_str();
}

}  // namespace

void web_sink(const event& e, const when& t) {
    const std::size_t port = length_of(e.port), device = length_of(e.device);
    const std::size_t frame = e.frame ? static_cast<std::size_t>(e.frame_len) : 0;
    // One allocation, the loop's only cost beside the queue's lock.
    std::string item;
    item.reserve(HEAD + (e.port ? port : 0) + (e.device ? device : 0) + frame);
    item.resize(HEAD);
    item[0] = WEB_EVENT;
    item[1] = static_cast<char>(e.kind);
    item[2] = e.watched ? 1 : 0;
    std::memcpy(&item[3], &t, sizeof t);
    put_length(item, LENGTHS, port);
    put_length(item, LENGTHS + 2, device);
    if (e.port) item.append(e.port, port);
    if (e.device) item.append(e.device, device);
    item.append(reinterpret_cast<const char*>(e.frame), frame);
    net::web_post(std::move(item));
}

std::string web_record(std::string_view item) {
    if (item.size() < HEAD || item[0] != WEB_EVENT) return "";
    event e{.kind = static_cast<event_kind>(item[1]), .watched = item[2] != 0};
    when t;
    std::memcpy(&t, item.data() + 3, sizeof t);
    const std::size_t port = length_at(item, LENGTHS), device = length_at(item, LENGTHS + 2);
    if (item.size() < HEAD + (port == ABSENT ? 0 : port) + (device == ABSENT ? 0 : device)) return "";
    std::size_t at = HEAD;
    std::string port_text, device_text;
    e.port = text_at(item, port, at, port_text);
    e.device = text_at(item, device, at, device_text);
    const std::string_view frame = item.substr(at);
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

extern const sink_kind web_page{start, net::web_finish};

}  // namespace page
