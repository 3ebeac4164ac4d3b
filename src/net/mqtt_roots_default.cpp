// mqtts:// without a CA file where the TLS library finds the system's
// trusted roots itself (Linux: OpenSSL's default paths are
// /etc/ssl/certs), through the library's own check of the broker's name.
#include <mosquitto.h>

#include <string>

#include "net/mqtt_client.h"

namespace net {

bool trust_system_roots(mosquitto* client, const mqtt_target&, std::string*) {
    mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    return true;
}

}  // namespace net
