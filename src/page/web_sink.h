// The last-heard page's sink: every event to the page's server. The
// receive loop only copies what the event is made of (its frame, its
// time, its port) into the server's queue; the server's own thread makes
// the JSON object from that, the same object the JSON record holds.
#pragma once

#include <string>

#include "output/output.h"
#include "output/sinks.h"

namespace page {

void web_sink(const output::event& e, const output::when& t);

// The sink kind: --web adds web_sink; settling ends the page's server.
extern const output::sink_kind web_page;

// The JSON object of what web_sink handed over, without its line end.
struct record_item;
std::string web_record(const record_item& item);

}  // namespace page
