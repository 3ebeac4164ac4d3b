#include "monitor/heard_snapshot.h"

#include <cstdio>
#include <string>

#include "heard/last_heard.h"
#include "heard/read_event.h"
#include "output/output.h"
#include "platform/mqtt.h"

namespace monitor {

namespace {

constexpr long long HISTORY_MS = 24 * 60 * 60 * 1000LL;

// The receive loop's alone: only its sink touches it once started.
heard::last_heard& model = *new heard::last_heard;

void keep(const output::event& e, const output::when& t) {
    if (e.kind != output::event_kind::callsign && e.kind != output::event_kind::message) return;
    heard::take_event(model, output::json_object(e, t), true);
    // The serialising is the loop's: a radio's few reports a second cost it
    // a fraction of a millisecond each; the broker's thread sends the
    // latest once its time has come.
    platform::mqtt_keep_snapshot(heard::snapshot_json(model.list, output::time_text(t)));
}

}  // namespace

void start_heard_snapshot(const arguments& args) {
    if (args.mqtt_url == nullptr) return;
    if (args.json_path) {
        if (std::FILE* file = std::fopen(args.json_path, "rb")) {
            std::fseek(file, 0, SEEK_END);
            const long long size = std::ftell(file);
            const std::string now = output::time_text(platform::local_time_now());
            heard::time_stamp t{};
            heard::read_time_stamp(now, &t);
            heard::read_history(model, file, size < 0 ? 0 : size, t.instant_ms - HISTORY_MS);
            std::fclose(file);
            if (!model.list.stations.empty()) platform::mqtt_keep_snapshot(heard::snapshot_json(model.list, now));
        }
    }
    output::add_sink(keep);
}

}  // namespace monitor
