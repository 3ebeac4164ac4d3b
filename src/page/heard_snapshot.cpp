#include "page/heard_snapshot.h"

#include <string>

#include "page/last_heard.h"
#include "page/web.h"
#include "heard/read_event.h"
#include "output/output.h"
#include "net/mqtt.h"

namespace page {

namespace {

// The receive loop's alone: only its sink touches it once started. The
// list is kept on every report; the snapshot is made only when it is due
// (the broker takes one every MQTT_SNAPSHOT_EVERY_MS at most), so a busy
// radio costs the loop a list update per report, not a snapshot.
struct snapshot_state {
    last_heard model;
    bool changed = false;
    long long due_ms = 0;
};
snapshot_state& kept = *new snapshot_state;

void hand_over() {
    net::mqtt_keep_snapshot(snapshot_json(kept.model.list, output::time_text(platform::local_time_now())));
    kept.changed = false;
    kept.due_ms = platform::clock_ms() + net::MQTT_SNAPSHOT_EVERY_MS;
}

void keep(const output::event& e, const output::when& t) {
    if (e.kind != output::event_kind::callsign && e.kind != output::event_kind::message) return;
    take_event(kept.model, output::json_object(e, t), true);
    kept.changed = true;
}

void tick() {
    if (kept.changed && platform::clock_ms() >= kept.due_ms) hand_over();
}

// The last reports reach the broker before it is told the monitor is
// offline (the broker's sink settles after this one).
void settle() {
    if (kept.changed) hand_over();
}

bool start(const output::sink_options& args) {
    if (args.mqtt_url == nullptr) return true;
    kept = snapshot_state{};
    if (args.json_path) {
        std::string reason;
        if (const platform::file_t file = platform::open_read(args.json_path, &reason); file != platform::INVALID_FILE) {
            const long long size = platform::file_size(file);
            heard::time_stamp t{};
            heard::read_time_stamp(output::time_text(platform::local_time_now()), &t);
            read_history(kept.model, file, size < 0 ? 0 : size, t.instant_ms - HISTORY_MS);
            platform::close_file(file);
            if (!kept.model.list.stations.empty()) hand_over();
        }
    }
    output::add_sink(keep);
    return true;
}

}  // namespace

extern const output::sink_kind heard_snapshot{.start = start, .settle = settle, .reopen = nullptr, .tick = tick};

}  // namespace page
