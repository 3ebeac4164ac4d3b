// A libmosquitto client for a broker, as the publisher and the dashboard's
// listener both make one: the user and the password (from the environment),
// TLS with the system's CAs or a private one.
#pragma once

#include <mosquitto.h>

#include <string>

#include "net/mqtt_target.h"

namespace net {

// nullptr, with the reason, when no client can be made.
mosquitto* new_mqtt_client(const mqtt_target& target, const char* cafile, void* data, std::string* reason);

// mqtts:// without a CA file: the broker's certificate checked against the
// system's trusted roots, the way the TLS library reaches them here.
// false, with the reason, when it cannot be set up.
bool trust_system_roots(mosquitto* client, const mqtt_target& target, std::string* reason);

// Why TLS failed, from a line of the library's log ("certificate verify
// failed"), the first such line of a try being the cause; empty for any
// other line.
std::string tls_failure_of(int level, const char* text);

}  // namespace net
