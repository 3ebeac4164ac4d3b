/*
 * Hands each output event to the page's server in two steps: web_sink copies the event's port,
 * device and frame into an owned record_item and posts it, and web_record later rebuilds an event
 * pointing into that item and turns it into JSON. Because the item owns its copies, the event's
 * own buffers need not last past web_sink.
 */
#include "page/web_sink.h"

#include "output/sinks.h"
#include "net/web_server.h"
#include "page/items.h"

namespace page {

using namespace output;

void web_sink(const event& e, const when& t) {
    record_item r{.kind = e.kind, .watched = e.watched, .time = t, .port = {}, .device = {}, .frame = {}};
    if (e.port) r.port = e.port;
    if (e.device) r.device = e.device;
    if (e.frame) r.frame.assign(reinterpret_cast<const char*>(e.frame), static_cast<std::size_t>(e.frame_len));
    post(std::move(r));
}

std::string web_record(const record_item& r) {
    event e{.kind = r.kind, .watched = r.watched};
    e.port = r.port ? r.port->c_str() : nullptr;
    e.device = r.device ? r.device->c_str() : nullptr;
    e.frame = reinterpret_cast<const unsigned char*>(r.frame.data());
    e.frame_len = static_cast<int>(r.frame.size());
    civ::callsign_report callsign;
    civ::message_report message;
    // The call sign and message reports are decoded again from the copied frame; they live on this
    // stack, so e must not outlive this call.
    if (e.kind == event_kind::callsign && civ::read_callsign_report(e.frame, e.frame_len, &callsign))
        e.callsign = &callsign;
    if (e.kind == event_kind::message && civ::read_message_report(e.frame, e.frame_len, &message)) e.message = &message;
    return json_object(e, r.time);
}

namespace {

// The page's server is started by the monitor, which knows its routes;
// here only its sink, and its end: the live clients closed.
bool start(const sink_options& o) {
    // Adds the sink only when the web option is set, and returns true either way.
    if (o.web != nullptr) add_sink(web_sink);
    return true;
}

}  // namespace

extern const sink_kind web_page{start, net::web_finish};

}  // namespace page
