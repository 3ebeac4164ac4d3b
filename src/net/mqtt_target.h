// Where the events go on a broker: the --mqtt URL and the station's name,
// read and checked before anything is asked, on every build.
#pragma once

#include <cstddef>
#include <string>

namespace net {

inline constexpr int MQTT_PORT = 1883, MQTTS_PORT = 8883;
inline constexpr char MQTT_DEFAULT_PREFIX[] = "ic9100";
// The longest topic MQTT can carry: its length is two bytes on the wire.
inline constexpr std::size_t MQTT_TOPIC_MAX = 65535;
// The most of an operator's text that goes into one line about it.
inline constexpr std::size_t QUOTE_MAX = 60;

// mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...
struct mqtt_target {
    bool tls = false;
    std::string user;    // empty: no user name
    std::string host;    // without the brackets of an IPv6 address
    int port = MQTT_PORT;
    std::string prefix = MQTT_DEFAULT_PREFIX;  // one or more topic levels
};

// false, with a short reason (no line end), when the URL is not one. A
// password is never taken from it, whatever it holds: the user part is all
// before the last '@', and a ':' or '/' in it is refused.
// A text that names a broker (mqtt:// or mqtts://), not a file.
bool is_broker_url(const char* text);

bool read_mqtt_url(const std::string& url, mqtt_target* target, std::string* reason);

// The URL as an error line may quote it: within quotes, nothing after a
// ':' in what could be its user part (the password), at most QUOTE_MAX
// bytes of it.
std::string quoted_url(const std::string& url);
// Text within quotes, cut to QUOTE_MAX bytes (at a character's start) with
// "..." after it when longer.
std::string short_quote(const std::string& text);

// The broker as the operator is told of it: scheme, host and port, never
// the user.
std::string shown_url(const mqtt_target& target);

// A station names exactly one topic level of its own, of at most
// STATION_BYTES (a host name's longest): a dashboard shows every name
// with each row that station heard, so one name of many kilobytes from a
// publisher would cost every row and every page, and is dropped.
inline constexpr std::size_t STATION_BYTES = 64;
bool valid_station(const std::string& station);

// Empty when both topics can be published; otherwise why not, quoting
// the longer one in short.
std::string topics_problem(const mqtt_target& target, const std::string& station);

// Whether a CA file's text holds at least one PEM certificate, the only
// form the broker's client reads.
bool holds_certificate(const std::string& text);

std::string events_topic(const mqtt_target& target, const std::string& station);
std::string status_topic(const mqtt_target& target, const std::string& station);

}  // namespace net
