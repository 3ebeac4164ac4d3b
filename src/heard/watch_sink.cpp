#include "heard/watch_sink.h"

#include <string>

#include "platform/platform.h"

namespace heard {

namespace {

std::vector<watch_item> watched;
long long every;
alert_times alerted;

}  // namespace

void start_watch(const std::vector<watch_item>& items, long long every_ms) {
    watched = items;
    every = every_ms;
}

void watch_sink(output::event& e, const output::when&) {
    if (e.kind != output::event_kind::callsign || e.callsign == nullptr) return;
    std::string call(reinterpret_cast<const char*>(e.callsign->my), civ::CALLSIGN_LENGTH);
    if (!is_watched(watched, call)) return;
    e.watched = true;
    call.erase(call.find_last_not_of(' ') + 1);
    // One station whatever the case it was heard in, as the list matches.
    std::string station = call;
    for (char& c : station)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The platform's clock never goes back, so a changed wall clock neither
    // silences a station nor calls twice.
    if (!alert_due(alerted, station, platform::clock_ms(), every)) return;
    platform::ring_bell();
    const std::string line = "Watched station heard: " + call + "\n";
    platform::write_error(line.data(), static_cast<int>(line.size()));
}

}  // namespace heard
