#include "monitor/broker.h"

#include <string>

#include "output/output.h"
#include "platform/mqtt.h"
#include "platform/platform.h"

namespace monitor {

namespace {

bool refuse(const std::string& why) {
    const std::string line = "ic9100-monitor: " + why + "\n";
    platform::write_error(line.data(), static_cast<int>(line.size()));
    return false;
}

// The same object the JSON record holds, one per message, without its LF.
void publish(output::event& e, const output::when& t) { platform::mqtt_publish(output::json_object(e, t)); }

}  // namespace

bool start_broker(const arguments& args) {
    platform::mqtt_target target;
    std::string reason;
    if (!platform::read_mqtt_url(args.mqtt_url, &target, &reason))
        return refuse(std::string("bad --mqtt URL \"") + args.mqtt_url + "\": " + reason);
    const std::string station = args.station ? args.station : platform::host_name();
    if (!platform::valid_station(station))
        return refuse(args.station ? "bad --station \"" + station + "\": one topic level, without /, + or #"
                                   : "the host name \"" + station + "\" is no topic level: give --station NAME");
    if (!platform::mqtt_start(target, station, args.mqtt_cafile, &reason)) return refuse(reason);
    output::add_sink(publish);
    return true;
}

}  // namespace monitor
