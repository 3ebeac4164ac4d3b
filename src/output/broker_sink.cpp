// The broker: its options checked before anything is asked, then every
// event handed to the platform's client, the same object the JSON record
// holds, one per message.
#include <string>

#include "output/output.h"
#include "output/sinks.h"
#include "net/mqtt.h"
#include "platform/platform.h"

namespace output {

namespace {

bool refuse(const std::string& why) {
    const std::string line = platform::ERROR_PREFIX + why + "\n";
    platform::write_error(line.data(), static_cast<int>(line.size()));
    return false;
}

void publish(const event& e, const when& t) { net::mqtt_publish(json_object(e, t)); }

std::string gap(long long count, const std::string& oldest) {
    return events_dropped_object(count, oldest, platform::local_time_now());
}

// false, with one line on standard error, when the URL, the station or the
// CA file is wrong, or this build has no broker client.
bool start(const sink_options& o) {
    if (o.mqtt_url == nullptr) return true;
    net::mqtt_target target;
    std::string reason;
    if (!net::read_mqtt_url(o.mqtt_url, &target, &reason))
        return refuse("bad --mqtt URL " + net::quoted_url(o.mqtt_url) + ": " + reason);
    std::string whence;
    const std::string station = o.station ? o.station : net::default_station(&whence);
    const std::string quoted = net::short_quote(station);
    if (!net::valid_station(station))
        return refuse(o.station ? "bad --station " + quoted + ": one topic level of at most 64 bytes, without /, + or #"
                                : whence + " " + quoted + " is no topic level: give --station NAME");
    reason = net::topics_problem(target, station);
    if (!reason.empty()) return refuse(reason);
    if (!net::mqtt_start(target, station, o.mqtt_cafile, gap, &reason)) return refuse(reason);
    add_sink(publish);
    return true;
}

// What the broker has not taken yet gets its time.
void drain() { net::mqtt_finish(net::MQTT_DRAIN_MS); }

}  // namespace

extern const sink_kind mqtt_broker{start, drain};

}  // namespace output
