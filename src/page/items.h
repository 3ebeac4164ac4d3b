// What other threads hand the page's server, one type per kind: the
// server's thread tells them apart by their type, whatever the mode.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "output/output.h"

namespace page {

// A monitor's event as its sink saw it: what the JSON object is made of,
// copied, so that the object is made on the server's thread.
struct record_item {
    output::event_kind kind;
    bool watched = false;
    output::when time;
    std::optional<std::string> port, device;
    std::string frame;
};

// The port is open, the handshake on its way.
struct line_opened_item {
    std::string port;
};

// What a broker said of one station (its topic named it).
enum class station_said { event, status, retained_status, snapshot };
struct station_item {
    station_said what;
    std::string station, payload;
};

using item = std::variant<record_item, line_opened_item, station_item>;

// Hands one item to the page's server (nothing when none runs).
void post(item it);

}  // namespace page
