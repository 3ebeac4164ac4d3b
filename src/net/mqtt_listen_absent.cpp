// A build without an MQTT client library: a dashboard reads record files
// only.
#include "net/mqtt_listen.h"

namespace net {

bool mqtt_listen_usable(const mqtt_target&, const char*, std::string* reason) {
    *reason = "--heard mqtt://... is not in this build (no MQTT client library); give the stations' record files instead";
    return false;
}

bool mqtt_listen(const mqtt_target& target, const char* cafile, const std::vector<std::string>&, int,
                 mqtt_listen_handlers, std::string* reason) {
    return mqtt_listen_usable(target, cafile, reason);
}

bool mqtt_listeners_connected() { return false; }

}  // namespace net
