#include <string>

#include "output/output.h"
#include "output/sinks.h"
#include "platform/platform.h"
#include "platform/screen_text.h"

namespace output {

namespace {

struct watch_state {
    std::vector<watch_item> watched;
    long long every_ms = 0;
    alert_times alerted;
};
watch_state watch;

std::string_view my_call(const event& e) {
    return {reinterpret_cast<const char*>(e.callsign->my), civ::CALLSIGN_LENGTH};
}

// Calls with a BEL (on a terminal) and "Watched station heard: CALL" on
// standard error, where it never mixes with the reports.
void watch_sink(const event& e, const when&) {
    if (!e.watched) return;
    std::string call(my_call(e));
    call.erase(call.find_last_not_of(' ') + 1);
    // One station whatever the case it was heard in, as the list matches.
    std::string station = call;
    for (char& c : station)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The platform's clock never goes back, so a changed wall clock neither
    // silences a station nor calls twice.
    if (!alert_due(watch.alerted, station, platform::clock_ms(), watch.every_ms)) return;
    platform::ring_bell();
    // The call is the air's: shown by the screen's rules even where
    // standard error takes the exact bytes (a file someone tails).
    std::string shown(call.size(), '.');
    shown.resize(platform::shown_field_bytes(call.data(), static_cast<int>(call.size()), platform::decode_cp932,
                                             shown.data()));
    const std::string line = "Watched station heard: " + shown + "\n";
    platform::write_error(line.data(), static_cast<int>(line.size()));
}

// The mark every sink sees: a call-sign report of a station on the list.
bool watched(const event& e) {
    return e.kind == event_kind::callsign && e.callsign != nullptr && is_watched(watch.watched, my_call(e));
}

bool start(const sink_options& o) {
    if (o.watch_list.empty()) return true;
    watch = {o.watch_list, o.watch_every_minutes * 60 * 1000, {}};
    set_watch_mark(watched);
    add_sink(watch_sink);
    return true;
}

}  // namespace

extern const sink_kind watch_alert{start, nullptr};

}  // namespace output
