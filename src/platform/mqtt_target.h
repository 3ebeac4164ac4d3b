// Where the events go on a broker: the --mqtt URL and the station's name,
// read and checked before anything is asked, on every build.
#pragma once

#include <string>

namespace platform {

inline constexpr int MQTT_PORT = 1883, MQTTS_PORT = 8883;
inline constexpr char MQTT_DEFAULT_PREFIX[] = "ic9100";

// mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...
struct mqtt_target {
    bool tls = false;
    std::string user;    // empty: no user name
    std::string host;    // without the brackets of an IPv6 address
    int port = MQTT_PORT;
    std::string prefix = MQTT_DEFAULT_PREFIX;  // one or more topic levels
};

// false, with a short reason (no line end), when the URL is not one.
bool read_mqtt_url(const std::string& url, mqtt_target* target, std::string* reason);

// The broker as the operator is told of it: scheme, host and port, never
// the user.
std::string shown_url(const mqtt_target& target);

// A station names exactly one topic level of its own.
bool valid_station(const std::string& station);

std::string events_topic(const mqtt_target& target, const std::string& station);
std::string status_topic(const mqtt_target& target, const std::string& station);

}  // namespace platform
