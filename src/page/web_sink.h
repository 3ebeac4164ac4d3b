// The last-heard page's sink: every event to the page's server. The
// receive loop only copies what the event is made of (its frame, its
// time, its port) into the server's queue; the server's own thread makes
// the JSON object from that, the same object the JSON record holds.
#pragma once

#include <string>
#include <string_view>

#include "output/output.h"
#include "output/sinks.h"

namespace page {

// The first byte of every item this sink hands over, so that the server's
// other items are told apart.
inline constexpr char WEB_EVENT = 'E';

void web_sink(const output::event& e, const output::when& t);

// The sink kind: --web adds web_sink; settling ends the page's server.
extern const output::sink_kind web_page;

// The JSON object of an item web_sink handed over, without its line end.
std::string web_record(std::string_view item);

}  // namespace page
