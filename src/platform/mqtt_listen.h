// The other side of the broker: a dashboard's subscription to every
// station under a prefix. Each listener is a client of its own, with its
// own thread; what it hears is handed to the caller's functions on that
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mqtt_target.h"

namespace platform {

struct mqtt_listen_handlers {
    // One message: its topic, its payload, and whether the broker kept it
    // (retained: sent because of the subscription, not as it happened).
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> message;
    // The broker's retained messages for the filters are all in: called
    // after every connection's subscription.
    std::function<void()> synced;
    // A line for the operator (the broker away, back again).
    std::function<void(const std::string& line)> notice;
};

// false, with a one-line reason, when mqtt_listen could not start with
// these options (no client in this build, the CA file unreadable, a
// password without a user); checked before anything else starts.
bool mqtt_listen_usable(const mqtt_target& target, const char* cafile, std::string* reason);

// Connects to target (its password from MQTT_PASSWORD_VARIABLE, its CA
// from cafile or the system's) and subscribes to filters with QoS 1, again
// after every reconnection. false, with a one-line reason, when this build
// has no broker client or the options cannot be used; a broker that is not
// there is no error, it is tried again.
bool mqtt_listen(const mqtt_target& target, const char* cafile, const std::vector<std::string>& filters,
                 mqtt_listen_handlers handlers, std::string* reason);

// Whether every listener started has its connection now.
bool mqtt_listeners_connected();

}  // namespace platform
