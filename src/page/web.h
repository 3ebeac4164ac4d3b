// --web: the last-heard page, served beside the receive loop. Its address
// is checked and its port taken before anything is asked, as the broker's
// options are.
#pragma once

#include <string>
#include <vector>

#include "output/sinks.h"
#include "page/items.h"

namespace page {

// false, with one line on standard error, when the address is bad, none
// of this machine's, or its port is in use. Otherwise one line on standard
// error says where the page is.
bool start_web(const output::sink_options& options, const char* version);

// The port is open and set up, the handshake about to start: the page
// tells its line's state.
void tell_line_opened(const char* port);

// --heard SOURCE... --web: the same page for the stations of the sources.
// Each record file is followed as it grows (its station named after the
// file), from its last day on; the brokers' listeners hand in what they
// hear through post_station_item.
struct record_source {
    std::string path, station;
};
struct dashboard_page {
    const char* web;      // [ADDR:]PORT
    const char* station;  // the page's own name; nullptr: the host's
    const char* version;
};
bool start_dashboard_web(const dashboard_page& options, std::vector<record_source> records,
                         const std::string& broker_url);

// What a broker said of a station, from the listener's thread.
void post_station_item(station_said what, const std::string& station, const std::string& payload);

}  // namespace page
