// Every event to an MQTT broker, beside the receive loop. Nothing here waits
// on the network: the connection runs in a thread of its own, and the
// events wait in memory, in order, while the broker is away.
#pragma once

#include <string>

#include "net/mqtt_target.h"

namespace net {

// How long what is still queued may take to go out at the end.
inline constexpr int MQTT_DRAIN_MS = 2000;
// The environment variable that holds the broker's password: a password on
// the command line would show in the process list.
inline constexpr char MQTT_PASSWORD_VARIABLE[] = "IC9100_MQTT_PASSWORD";

// This machine's name.
std::string host_name();
// The station when --station is not given: the environment's
// IC9100_STATION when it is set (the service's unit sets it, so that
// each radio of one machine is a station of its own), else the host's
// name. whence names where it came from, for a complaint about it.
inline constexpr char STATION_VARIABLE[] = "IC9100_STATION";
std::string default_station(std::string* whence = nullptr);

// The event that tells subscribers how many events were dropped while the
// broker was away or slow; oldest is the first of them, as published.
using gap_event = std::string (*)(long long count, const std::string& oldest);

// false, with a one-line reason, when cafile cannot be read or the
// password is set for a URL without a user: for the publisher and a
// dashboard's listeners alike.
bool mqtt_options_usable(const mqtt_target& target, const char* cafile, std::string* reason);

// Starts the connection: events on PREFIX/STATION/events (QoS 1), the
// retained status on PREFIX/STATION/status, "online" once connected and
// "offline" at the end or as the last will. Events dropped meanwhile are
// told on the events topic, by gap's event, once the broker takes events
// again. false, with a one-line reason, when this build has no broker
// client, or cafile (nullptr: the system's CA certificates) cannot be read
// or holds no certificate; a broker that is not there is no error.
bool mqtt_start(const mqtt_target& target, const std::string& station, const char* cafile, gap_event gap,
                std::string* reason);

// Queues one event's JSON object and returns at once.
void mqtt_publish(const std::string& payload);

// How often at most the retained snapshot (mqtt_keep_snapshot) goes out.
inline constexpr int MQTT_SNAPSHOT_EVERY_MS = 5000;

// Keeps payload as the station's latest snapshot, retained on
// PREFIX/STATION/heard (QoS 1): it goes out at most once every
// MQTT_SNAPSHOT_EVERY_MS, the latest one only, again after a reconnect
// (a broker restarted without its store has lost it) and once more at the
// end, before "offline". Returns at once.
void mqtt_keep_snapshot(std::string payload);

// Whether the broker has the connection now; false when none was started.
// Safe from any thread.
bool mqtt_connected();

// Gives what is still queued up to ms to go out, then publishes "offline"
// and closes the connection. Does nothing when no connection was started.
void mqtt_finish(int ms);

}  // namespace net
