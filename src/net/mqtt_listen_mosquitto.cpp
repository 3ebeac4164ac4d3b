// A dashboard's subscription, on Eclipse Mosquitto's library. Each
// listener has a thread of its own, in which the library's loop connects,
// reconnects and calls back; every signal is blocked there, as in the
// publisher's thread, so that a request to end reaches the main thread.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "net/mqtt.h"
#include "net/mqtt_client.h"
#include "net/mqtt_listen.h"
#include "platform/platform.h"
#include "platform/sockets.h"

namespace net {

namespace {

// The library counts the wait for the broker's first answer (and for the
// end of a TLS handshake) against the keep-alive: a broker that takes the
// connection and never answers is given up after it. Idle, it costs a
// ping every few seconds.
constexpr int KEEPALIVE_S = 5;
constexpr int FIRST_RETRY_S = 1, LAST_RETRY_S = 5;
constexpr int LAST_RETRY_MS = LAST_RETRY_S * 1000;
// A filter nothing is published to: its SUBACK comes after the retained
// messages of the subscription before it, which the broker sends as it
// takes that one.
constexpr char SYNC_FILTER[] = "$ic9100-monitor/sync";
// A publish's packet beyond its payload: the fixed header, the topic (a
// topic is at most 65,535 bytes), the packet id and MQTT 5's properties
// (a broker adds few: a subscription id, a topic alias).
constexpr std::size_t PUBLISH_OVERHEAD = 5 + 2 + 65535 + 2 + 1024;

struct listener {
    mqtt_target where;
    std::string url_shown;
    std::vector<std::string> filters;
    int qos = 1;
    mqtt_listen_handlers handlers;
    mosquitto* client = nullptr;
    std::atomic<bool> connected{false};
    bool away_said = false;
    // The broker said no to the last try: the close that follows says
    // nothing more.
    bool refused = false;
    int sync_mid = -1;
    std::string tls_error;  // the library's words for this try's TLS failure
    mosquitto_property* connect_properties = nullptr;  // kept by the library for its reconnections too
    // MQTT 5 first, for the largest packet the broker may send us; a
    // broker of 3.1.1 alone says so, and is asked again in 3.1.1 at once.
    bool v311 = false;
    bool ask_again_now = false;
};

// Never destroyed: the library's threads may still run while exit() does.
// Added to while the page's thread already asks after them: the lock
// guards the list, each listener stays where it is.
std::deque<listener>& listeners = *new std::deque<listener>;
std::mutex& listeners_lock = *new std::mutex;

// Each time it is learnt; said once until connected again. Tries that
// fail in the library's own reconnection are told by nothing but the log,
// so only a TLS failure is learnt from those.
void not_had(listener& l, const std::string& why) {
    l.connected = false;
    if (l.handlers.away) l.handlers.away(why);
    if (l.away_said) return;
    l.away_said = true;
    if (l.handlers.notice) l.handlers.notice("MQTT broker " + l.url_shown + " " + why + "; the dashboard tries again");
}

std::string reason_of(listener& l, int rc) {
    if (rc == MOSQ_ERR_ERRNO) return platform::error_text(errno);
    if (rc == MOSQ_ERR_KEEPALIVE) return MQTT_NO_ANSWER;
    if (rc == MOSQ_ERR_TLS && !l.tls_error.empty()) return "TLS: " + l.tls_error;
    return mosquitto_strerror(rc);
}

void on_log(mosquitto*, void* data, int level, const char* text) {
    listener& l = *static_cast<listener*>(data);
    const std::string failure = tls_failure_of(level, text);
    if (failure.empty() || l.connected) return;
    l.tls_error = failure;
    not_had(l, "away (TLS: " + failure + ")");
}

// A refusal in the words MQTT 3.1.1 gives it, whichever version said it:
// the same refusal reads the same, from any broker.
std::string refusal_words(const listener& l, int rc) {
    static constexpr struct {
        int v5, v311;
    } SAME[] = {
        {MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION, CONNACK_REFUSED_PROTOCOL_VERSION},
        {MQTT_RC_CLIENTID_NOT_VALID, CONNACK_REFUSED_IDENTIFIER_REJECTED},
        {MQTT_RC_SERVER_UNAVAILABLE, CONNACK_REFUSED_SERVER_UNAVAILABLE},
        {MQTT_RC_BAD_USERNAME_OR_PASSWORD, CONNACK_REFUSED_BAD_USERNAME_PASSWORD},
        {MQTT_RC_NOT_AUTHORIZED, CONNACK_REFUSED_NOT_AUTHORIZED},
    };
    if (l.v311) return mosquitto_connack_string(rc);
    for (const auto& same : SAME)
        if (same.v5 == rc) return mosquitto_connack_string(same.v311);
    return mosquitto_reason_string(rc);
}

void on_connect(mosquitto* client, void* data, int rc) {
    listener& l = *static_cast<listener*>(data);
    if (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && !l.v311) {
        // Such a broker cannot bound what it sends: the bound is then the
        // callback's alone, after the library's copies.
        l.v311 = true;
        l.ask_again_now = true;
        l.refused = true;
        mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        return;
    }
    if (rc != 0) {
        l.refused = true;
        not_had(l, "refused the dashboard (" + refusal_words(l, rc) + ")");
        return;
    }
    l.connected = true;
    l.refused = false;
    l.tls_error.clear();
    if (l.away_said && l.handlers.notice) l.handlers.notice("MQTT broker " + l.url_shown + " connected again");
    l.away_said = false;
    std::vector<char*> subs;
    for (std::string& f : l.filters) subs.push_back(f.data());
    mosquitto_subscribe_multiple(client, nullptr, static_cast<int>(subs.size()), subs.data(), l.qos, 0, nullptr);
    mosquitto_subscribe(client, &l.sync_mid, SYNC_FILTER, 0);
}

void on_subscribe(mosquitto*, void* data, int mid, int, const int*) {
    listener& l = *static_cast<listener*>(data);
    if (mid == l.sync_mid && l.handlers.synced) l.handlers.synced();
}

void on_disconnect(mosquitto*, void* data, int rc) {
    listener& l = *static_cast<listener*>(data);
    l.connected = false;
    if (rc != 0 && !l.refused) not_had(l, "away (" + reason_of(l, rc) + ")");
}

void on_message(mosquitto*, void* data, const mosquitto_message* m) {
    listener& l = *static_cast<listener*>(data);
    if (m->topic == nullptr || m->payloadlen < 0) return;
    if (l.handlers.most_payload != 0 && static_cast<std::size_t>(m->payloadlen) > l.handlers.most_payload) return;
    const std::string payload(static_cast<const char*>(m->payload), m->payload ? static_cast<std::size_t>(m->payloadlen) : 0);
    l.handlers.message(m->topic, payload, m->retain);
}

// The library's loop reconnects by itself after most failures but gives up
// for good after those it deems fatal: a TLS handshake that fails, a name
// that does not resolve (a Pi's network not up yet), a broker that sends
// what is no MQTT. A dashboard serves its page for months: it starts the
// loop again, a few seconds later.
void run(listener& l) {
    // Here, not in the main thread: the broker's name is looked up first,
    // which may take a slow resolver many seconds. Waited for, since the
    // library's connection in the background loses why it failed (a
    // refused port over TLS would be told as no answer).
    // MQTT 3.1.1 has no properties: its connection is made anew without.
    const auto connect = [&l] {
        const char* host = l.where.host.c_str();
        return l.v311 ? mosquitto_connect(l.client, host, l.where.port, KEEPALIVE_S)
                      : mosquitto_connect_bind_v5(l.client, host, l.where.port, KEEPALIVE_S, nullptr,
                                                  l.connect_properties);
    };
    const int first = connect();
    if (first != MOSQ_ERR_SUCCESS) not_had(l, "away (" + reason_of(l, first) + ")");
    for (;;) {
        const int rc = mosquitto_loop_forever(l.client, 1000, 1);
        if (rc != MOSQ_ERR_SUCCESS && !l.refused) not_had(l, "away (" + reason_of(l, rc) + ")");
        l.tls_error.clear();
        if (l.ask_again_now) {
            l.ask_again_now = false;
            l.refused = false;
            const int again = connect();
            if (again != MOSQ_ERR_SUCCESS) not_had(l, "away (" + reason_of(l, again) + ")");
            continue;
        }
        platform::sleep_ms(LAST_RETRY_MS);
        mosquitto_reconnect(l.client);
    }
}

}  // namespace

bool mqtt_listen_usable(const mqtt_target& target, const char* cafile, std::string* reason) {
    return mqtt_options_usable(target, cafile, reason);
}

bool mqtt_listen(const mqtt_target& target, const char* cafile, const std::vector<std::string>& filters, int qos,
                 mqtt_listen_handlers handlers, std::string* reason) {
    if (!mqtt_options_usable(target, cafile, reason)) return false;
    listener& l = [] () -> listener& {
        std::lock_guard<std::mutex> hold(listeners_lock);
        return listeners.emplace_back();
    }();
    l.where = target;
    l.url_shown = shown_url(target);
    l.filters = filters;
    l.qos = qos;
    l.handlers = std::move(handlers);
    l.client = new_mqtt_client(target, cafile, &l, reason);
    if (l.client == nullptr) return false;
    mosquitto_reconnect_delay_set(l.client, FIRST_RETRY_S, LAST_RETRY_S, true);
    mosquitto_connect_callback_set(l.client, on_connect);
    mosquitto_disconnect_callback_set(l.client, on_disconnect);
    mosquitto_subscribe_callback_set(l.client, on_subscribe);
    mosquitto_message_callback_set(l.client, on_message);
    mosquitto_log_callback_set(l.client, on_log);
    mosquitto_threaded_set(l.client, true);
    // Over MQTT 5 the broker is told the largest packet we take: it drops
    // a larger publish for us instead of sending it, so a publisher's huge
    // payload never reaches this process (the library would read all of it
    // before our callback could refuse it).
    mosquitto_int_option(l.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (l.handlers.most_payload != 0) {
        const std::size_t most = l.handlers.most_payload + PUBLISH_OVERHEAD;
        mosquitto_property_add_int32(&l.connect_properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                     static_cast<std::uint32_t>(most));
    }
    std::thread thread;
    if (!platform::start_quiet_thread([&l] { run(l); }, &thread, reason)) return false;
    // It listens as long as the program runs.
    thread.detach();
    return true;
}

bool mqtt_listeners_connected() {
    std::lock_guard<std::mutex> hold(listeners_lock);
    for (const listener& l : listeners)
        if (!l.connected) return false;
    return !listeners.empty();
}

}  // namespace net
