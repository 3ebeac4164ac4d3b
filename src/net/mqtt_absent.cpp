// A build without an MQTT client library (the Windows build, or one made
// where libmosquitto was not found): --mqtt says so and ends. Such a station
// feeds a broker from its JSON record instead (README).
#include "net/mqtt.h"

namespace net {

bool mqtt_start(const mqtt_target&, const std::string&, const char*, gap_event, std::string* reason) {
    *reason = "--mqtt is not in this build (no MQTT client library); publish the --json file to a broker instead";
    return false;
}

void mqtt_publish(const std::string&) {}

void mqtt_keep_snapshot(std::string) {}

bool mqtt_connected() { return false; }

void mqtt_finish(int) {}

}  // namespace net
