#include "page/heard_snapshot.h"

#include <cstdio>
#include <string>

#include "page/last_heard.h"
#include "heard/read_event.h"
#include "output/output.h"
#include "net/mqtt.h"

namespace page {

namespace {

constexpr long long HISTORY_MS = 24 * 60 * 60 * 1000LL;

// The receive loop's alone: only its sink touches it once started.
page::last_heard& model = *new page::last_heard;

void keep(const output::event& e, const output::when& t) {
    if (e.kind != output::event_kind::callsign && e.kind != output::event_kind::message) return;
    page::take_event(model, output::json_object(e, t), true);
    // The serialising is the loop's: a radio's few reports a second cost it
    // a fraction of a millisecond each; the broker's thread sends the
    // latest once its time has come.
    net::mqtt_keep_snapshot(page::snapshot_json(model.list, output::time_text(t)));
}

}  // namespace

void start_heard_snapshot(const output::sink_options& args) {
    if (args.mqtt_url == nullptr) return;
    if (args.json_path) {
        if (std::FILE* file = std::fopen(args.json_path, "rb")) {
            std::fseek(file, 0, SEEK_END);
            const long long size = std::ftell(file);
            const std::string now = output::time_text(platform::local_time_now());
            heard::time_stamp t{};
            heard::read_time_stamp(now, &t);
            page::read_history(model, file, size < 0 ? 0 : size, t.instant_ms - HISTORY_MS);
            std::fclose(file);
            if (!model.list.stations.empty()) net::mqtt_keep_snapshot(page::snapshot_json(model.list, now));
        }
    }
    output::add_sink(keep);
}

}  // namespace page
