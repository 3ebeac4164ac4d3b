// --web: the last-heard page, served beside the receive loop. Its address
// is checked and its port taken before anything is asked, as the broker's
// options are.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
// The brokers' listeners hand in what they hear through post_station_item;
// sources read on the page's own thread (record files followed) are
// started before the first client is served, then looked at about once a
// second, and each line they give is a station's record event, taken at
// once.
using station_line = std::function<void(const std::string& station, std::string_view line)>;
struct page_sources {
    std::function<void(const station_line& take)> start;  // the history, from HISTORY_MS ago
    std::function<void(const station_line& take)> look;   // what came since
};
// The day of history a page starts from.
inline constexpr long long HISTORY_MS = 24 * 60 * 60 * 1000LL;
struct dashboard_page {
    const char* web;      // [ADDR:]PORT
    const char* station;  // the page's own name; nullptr: the host's
    const char* version;
    std::vector<output::watch_item> watch;  // the stations the page marks
};
bool start_dashboard_web(const dashboard_page& options, page_sources sources, const std::string& broker_url);

// What a broker said of a station, from the listener's thread.
void post_station_item(station_said what, const std::string& station, const std::string& payload);

}  // namespace page
