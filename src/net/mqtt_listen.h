// The other side of the broker: a dashboard's subscription to every
// station under a prefix. Each listener is a client of its own, with its
// own thread; what it hears is handed to the caller's functions on that
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/mqtt_target.h"

namespace net {

// Why a broker that took the connection is given up: it said nothing
// within the few seconds it has for its first answer.
inline constexpr char MQTT_NO_ANSWER[] = "no answer from the broker";

struct mqtt_listen_handlers {
    // One message: its topic, its payload, and whether the broker kept it
    // (retained: sent because of the subscription, not as it happened).
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> message;
    // The broker's retained messages for the filters are all in: called
    // after every connection's subscription.
    std::function<void()> synced;
    // A line for the operator (the broker away, back again), said once
    // until it is back; none when not given.
    std::function<void(const std::string& line)> notice;
    // Why the broker cannot be had, each time the listener learns it: the
    // words that follow the broker's URL ("away (TLS: certificate verify
    // failed)", "refused the dashboard (...)").
    std::function<void(const std::string& why)> away;
    // A payload over this many bytes is no message of the listener's: it is
    // dropped in the library's callback, before anything copies it (0: no
    // bound).
    std::size_t most_payload = 0;
};

// false, with a one-line reason, when mqtt_listen could not start with
// these options (no client in this build, the CA file unreadable, a
// password without a user); checked before anything else starts.
bool mqtt_listen_usable(const mqtt_target& target, const char* cafile, std::string* reason);

// Connects to target (its password from MQTT_PASSWORD_VARIABLE, its CA
// from cafile or the system's) and subscribes to filters with QoS qos,
// again after every reconnection. false, with a one-line reason, when this
// build has no broker client or the options cannot be used; a broker that
// is not there is no error, it is tried again.
//
// QoS 1 for what is followed: nothing lost across a lost connection. QoS 0
// for the retained messages alone, asked once: the broker sends no more
// QoS 1 messages than its window (20 for Mosquitto) ahead of their
// acknowledgements, and answers the next subscription meanwhile, so that
// "synced" would come before most of them; at QoS 0 they all go first.
bool mqtt_listen(const mqtt_target& target, const char* cafile, const std::vector<std::string>& filters, int qos,
                 mqtt_listen_handlers handlers, std::string* reason);

// Whether every listener started has its connection now.
bool mqtt_listeners_connected();

}  // namespace net
