// The last-heard page's sink: every event to the page's server. The
// receive loop only copies what the event is made of (its frame, its
// time, its port) into the server's queue; the server's own thread makes
// the JSON object from that, the same object the JSON record holds.
#pragma once

#include <string>
#include <string_view>

#include "output/output.h"

namespace output {

// The first byte of every item this sink hands over, so that the server's
// other items are told apart.
inline constexpr char WEB_EVENT = 'E';

void web_sink(const event& e, const when& t);

// The JSON object of an item web_sink handed over, without its line end.
std::string web_record(std::string_view item);

}  // namespace output
