// The broker's client, on Eclipse Mosquitto's library. Every call into the
// library happens in one thread of our own, which waits on the broker's
// socket and on a waker that the receive loop pokes when it queues an event:
// the loop itself only takes a lock for as long as a push takes.
#include <mosquitto.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "net/event_queue.h"
#include "net/mqtt.h"
#include "net/mqtt_client.h"
#include "platform/platform.h"
#include "platform/sockets.h"

namespace net {

namespace {

constexpr int KEEPALIVE_S = 30;
// Events handed to the library and not yet acknowledged. The library keeps
// these across a lost connection and sends them again first, so a bounded
// window keeps them in order ahead of what is still in our queue.
constexpr int WINDOW = 200;
constexpr int FIRST_RETRY_MS = 500, LAST_RETRY_MS = 5000;
constexpr int OFFLINE_ACK_MS = 500;
// A broker that takes the connection must answer the CONNECT within this;
// left to the keep-alive, a silent one would be told only after half a
// minute, and as an unknown error.
constexpr int CONNECT_ANSWER_MS = 5000;
constexpr char ONLINE[] = "online", OFFLINE[] = "offline";

// What the client thread uses lives as long as the process, never
// destroyed: the thread may still be waiting on a broker while exit() runs
// the static destructors.
struct client_state {
    // Set up once by mqtt_start, read-only afterwards.
    std::string url_shown, events, status, heard;
    mqtt_target where;
    gap_event gap = nullptr;
    // Shared with the receive loop.
    std::mutex queue_lock;
    event_queue queue;
    // The client thread's own.
    std::string refusal;    // why the broker refused the last CONNECT, if it did
    std::set<int> unacked;  // events the broker has not acknowledged yet
    // A connection open and not answered yet (TLS's handshake, then the
    // CONNECT), given up at answer_by.
    bool trying = false;
    long long answer_by = 0;
    std::string tls_error;    // what the library said of the last TLS failure
    long long refused = 0;    // events the library would not take at all
    // Others only look, through mqtt_connected.
    std::atomic<bool> connected{false};
    bool away_said = false;
    int retry_ms = FIRST_RETRY_MS;
    long long next_try = 0;
    int offline_mid = -1;
    bool offline_acked = false;
    long long offline_by = 0;
    // Both threads'.
    mosquitto* client = nullptr;
    platform::socket_waker* waker = nullptr;
    std::atomic<bool> wake_pending{false};
    std::atomic<bool> started{false}, finishing{false}, finished{false};
    // The client's thread, joined once it has finished: the TLS library
    // cleans up after a thread as it ends, and must be done with that
    // before the program's end cleans up the library itself.
    std::thread thread;
    std::atomic<long long> finish_by{0};
    // The retained snapshot: the latest handed over, under queue_lock.
    std::string snapshot;
    bool snapshot_new = false;
    long long snapshot_next = 0;  // the client thread's: not before then
};
client_state& st = *new client_state;

void say(const std::string& text) {
    const std::string line = platform::ERROR_PREFIX + text + "\n";
    platform::write_error(line.data(), static_cast<int>(line.size()));
}

void wake() {
    if (st.wake_pending.exchange(true)) return;
    platform::poke(st.waker);
}

// Said once, however often the next tries fail; each try waits longer,
// up to a few seconds.
void away(const std::string& why) {
    st.connected = false;
    st.trying = false;
    st.next_try = platform::clock_ms() + st.retry_ms;
    st.retry_ms = st.retry_ms * 2 > LAST_RETRY_MS ? LAST_RETRY_MS : st.retry_ms * 2;
    if (st.away_said) return;
    st.away_said = true;
    say("MQTT broker " + st.url_shown + " away (" + why + "); events are kept until it is back");
}

std::string reason_of(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return platform::error_text(errno);
    if (rc == MOSQ_ERR_TLS && !st.tls_error.empty()) return "TLS: " + std::move(st.tls_error);
    return mosquitto_strerror(rc);
}

void on_log(mosquitto*, void*, int level, const char* text) {
    if (st.tls_error.empty()) st.tls_error = tls_failure_of(level, text);
}

// Hands one event to the library, which keeps it until the broker has it.
void publish_event(const std::string& payload) {
    int mid = -1;
    const int rc = mosquitto_publish(st.client, &mid, st.events.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, false);
    // A connection lost during the write leaves the message with the
    // library, which sends it again once connected.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN) {
        st.unacked.insert(mid);
        return;
    }
    // Said once; the count comes at the end.
    if (st.refused++ == 0)
        say(std::string("the MQTT client would not publish an event (") + mosquitto_strerror(rc) +
            "); such events are counted");
}

// Once the broker has them again, or once it has caught up with a burst
// it could not take as fast as it came; subscribers are told on the events
// topic, where the dropped ones would have been.
void say_dropped() {
    long long dropped;
    std::string oldest;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        dropped = take_dropped(st.queue, &oldest);
    }
    if (dropped == 0) return;
    say(std::to_string(dropped) + " events dropped, the oldest first, while waiting for the MQTT broker");
    publish_event(st.gap(dropped, oldest));
}

void on_connect(mosquitto*, void*, int rc) {
    if (rc != 0) {
        st.refusal = mosquitto_connack_string(rc);
        return;
    }
    st.refusal.clear();
    st.connected = true;
    st.trying = false;
    st.retry_ms = FIRST_RETRY_MS;
    mosquitto_publish(st.client, nullptr, st.status.c_str(), sizeof ONLINE - 1, ONLINE, 1, true);
    {
        // A broker restarted without its store has lost it.
        std::lock_guard<std::mutex> hold(st.queue_lock);
        st.snapshot_new = !st.snapshot.empty();
    }
    if (st.away_said) say("MQTT broker " + st.url_shown + " connected again");
    st.away_said = false;
    say_dropped();
}

void on_disconnect(mosquitto*, void*, int rc) {
    // 0: our own goodbye at the end.
    if (rc == MOSQ_ERR_SUCCESS) {
        st.connected = false;
        return;
    }
    away(st.refusal.empty() ? reason_of(rc) : st.refusal);
}

void on_publish(mosquitto*, void*, int mid) {
    if (mid == st.offline_mid) st.offline_acked = true;
    st.unacked.erase(mid);
}

bool queue_empty() {
    std::lock_guard<std::mutex> hold(st.queue_lock);
    return st.queue.items.empty();
}

// Hands queued events to the library, oldest first, while the window has room.
void pump() {
    while (st.connected && static_cast<int>(st.unacked.size()) < WINDOW) {
        std::string payload;
        {
            std::lock_guard<std::mutex> hold(st.queue_lock);
            if (!pop_event(st.queue, &payload)) break;
        }
        publish_event(payload);
    }
    if (st.connected && queue_empty()) say_dropped();
}

// The latest snapshot, when it is new and its time has come (now: at the end).
void send_snapshot(bool now) {
    if (!st.connected || (!now && platform::clock_ms() < st.snapshot_next)) return;
    std::string payload;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        if (!st.snapshot_new) return;
        st.snapshot_new = false;
        payload = st.snapshot;
    }
    mosquitto_publish(st.client, nullptr, st.heard.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
    st.snapshot_next = platform::clock_ms() + MQTT_SNAPSHOT_EVERY_MS;
}

// At the end: true once there is nothing more to do.
bool finish_step() {
    const long long now = platform::clock_ms();
    if (st.offline_mid < 0) {
        const bool drained = st.unacked.empty() && queue_empty();
        if (!st.connected) return drained || now >= st.finish_by;
        if (!drained && now < st.finish_by) return false;
        send_snapshot(true);
        mosquitto_publish(st.client, &st.offline_mid, st.status.c_str(), sizeof OFFLINE - 1, OFFLINE, 1, true);
        st.offline_by = now + OFFLINE_ACK_MS;
        return false;
    }
    if (!st.offline_acked && st.connected && now < st.offline_by) return false;
    if (st.connected) {
        mosquitto_disconnect(st.client);
        mosquitto_loop_write(st.client, 1);
    }
    return true;
}

// Waits up to ms for the broker's socket (when open) or for a poke. Returns
// why the library closed the socket, if it did.
std::string wait_for_work(int ms) {
    const int sock = mosquitto_socket(st.client);
    if (st.finishing) {
        const long long left = (st.offline_mid < 0 ? st.finish_by.load() : st.offline_by) - platform::clock_ms();
        if (left < ms) ms = left < 0 ? 0 : static_cast<int>(left);
    }
    const platform::socket_ready ready =
        platform::wait_socket(st.waker, sock, sock >= 0 && mosquitto_want_write(st.client), ms);
    st.wake_pending = false;
    if (sock < 0) return "";
    int rc = MOSQ_ERR_SUCCESS;
    if (ready.readable) rc = mosquitto_loop_read(st.client, 1);
    if (mosquitto_socket(st.client) >= 0 && ready.writable) rc = mosquitto_loop_write(st.client, 1);
    if (mosquitto_socket(st.client) >= 0) rc = mosquitto_loop_misc(st.client);
    return mosquitto_socket(st.client) < 0 && rc != MOSQ_ERR_SUCCESS ? reason_of(rc) : "";
}

void run() {
    bool finish_seen = false;
    for (;;) {
        if (st.finishing && !finish_seen) {
            finish_seen = true;
            st.next_try = 0;  // one more try at once for what is still queued
        }
        if (st.finishing && finish_step()) break;
        if (mosquitto_socket(st.client) < 0 && platform::clock_ms() >= st.next_try) {
            // Blocking (name, TCP, TLS), but only this thread waits.
            st.tls_error.clear();
            const int rc = mosquitto_connect(st.client, st.where.host.c_str(), st.where.port, KEEPALIVE_S);
            if (rc != MOSQ_ERR_SUCCESS) {
                away(reason_of(rc));
                continue;
            }
            st.trying = true;
            st.answer_by = platform::clock_ms() + CONNECT_ANSWER_MS;
        }
        const int until_retry = static_cast<int>(st.next_try - platform::clock_ms());
        const std::string closed =
            wait_for_work(mosquitto_socket(st.client) >= 0 ? 1000 : (until_retry > 0 ? until_retry : 0));
        // A TLS handshake that fails after the connect closes the socket
        // without a word: tried again at once, it would be tried a hundred
        // times a second.
        if (mosquitto_socket(st.client) < 0 && st.trying) away(closed.empty() ? "connection lost" : closed);
        if (mosquitto_socket(st.client) < 0 && st.connected) away("connection lost");
        if (mosquitto_socket(st.client) >= 0 && st.trying && platform::clock_ms() >= st.answer_by) {
            mosquitto_disconnect(st.client);
            mosquitto_loop_write(st.client, 1);
            away("no answer from the broker");
        }
        pump();
        send_snapshot(false);
    }
    if (st.refused > 0) say(std::to_string(st.refused) + " events not published: the MQTT client would not take them");
    st.finished = true;
}

// The end: up to ms for what is queued, then "offline". Called once
// monitoring is over, whatever ended it (a signal included), never from a
// handler.
void finish_within(int ms) {
    if (!st.started) return;
    // Only the receive loop's thread calls this. The time is set before the
    // client thread can see it is finishing: seen the other way round, the
    // time would still be 0, long past, and "offline" would go out at once
    // ahead of everything queued.
    if (!st.finishing) {
        st.finish_by = platform::clock_ms() + ms;
        st.wake_pending = false;
        st.finishing = true;
        wake();
    }
    const long long give_up = st.finish_by + OFFLINE_ACK_MS + 100;
    while (!st.finished && platform::clock_ms() < give_up) platform::sleep_ms(5);
    if (!st.thread.joinable()) return;
    if (st.finished)
        st.thread.join();
    else
        st.thread.detach();  // stuck in the library: the program ends without it
}

}  // namespace

mosquitto* new_mqtt_client(const mqtt_target& target, const char* cafile, void* data, std::string* reason) {
    // The library's own writes happen in a thread that blocks every
    // signal, so they get EPIPE instead of the SIGPIPE that ends us.
    mosquitto* client = nullptr;
    platform::keeping_broken_pipe_action([&] {
        mosquitto_lib_init();
        client = mosquitto_new(nullptr, true, data);
    });
    if (client == nullptr) {
        *reason = "cannot make an MQTT client: " + platform::error_text(errno);
        return nullptr;
    }
    if (!target.user.empty()) mosquitto_username_pw_set(client, target.user.c_str(), std::getenv(MQTT_PASSWORD_VARIABLE));
    if (target.tls) {
        if (cafile)
            mosquitto_tls_set(client, cafile, nullptr, nullptr, nullptr, nullptr);
        else if (!trust_system_roots(client, target, reason))
            return nullptr;
    }
    return client;
}

// The library tells why TLS failed (a certificate that does not verify,
// most often) only in its log: "OpenSSL Error[0]: error:0A000086:SSL
// routines::certificate verify failed". The words after its last ':' say
// it.
std::string tls_failure_of(int level, const char* text) {
    static constexpr char OPENSSL[] = "OpenSSL Error";
    if (level != MOSQ_LOG_ERR || strncmp(text, OPENSSL, sizeof OPENSSL - 1) != 0) return "";
    const char* words = strrchr(text, ':');
    std::string failure = words && words[1] ? words + 1 : text;
    if (!failure.empty() && failure[0] == ' ') failure.erase(0, 1);
    return failure;
}

bool mqtt_options_usable(const mqtt_target& target, const char* cafile, std::string* reason) {
    if (cafile) {
        std::FILE* f = std::fopen(cafile, "rb");
        std::string text;
        char block[4096];
        for (std::size_t n; f && (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
        const bool unread = f == nullptr || std::ferror(f);
        const int error = errno;
        if (f) std::fclose(f);
        if (unread || text.empty()) {
            *reason = std::string("cannot read --mqtt-cafile \"") + cafile + "\": " +
                      (f ? "empty or not a file" : platform::error_text(error));
            return false;
        }
        if (!holds_certificate(text)) {
            *reason = std::string("--mqtt-cafile \"") + cafile +
                      "\" holds no certificate (PEM text, -----BEGIN CERTIFICATE-----)";
            return false;
        }
    }
    if (std::getenv(MQTT_PASSWORD_VARIABLE) && target.user.empty()) {
        *reason = std::string(MQTT_PASSWORD_VARIABLE) + " is set but the URL names no user (mqtt://USER@HOST)";
        return false;
    }
    return true;
}

bool mqtt_start(const mqtt_target& target, const std::string& station, const char* cafile, gap_event gap,
                std::string* reason) {
    if (!mqtt_options_usable(target, cafile, reason)) return false;
    st.where = target;
    st.gap = gap;
    st.events = events_topic(target, station);
    st.status = status_topic(target, station);
    st.heard = target.prefix + "/" + station + "/heard";
    if (mosquitto_validate_utf8(st.events.c_str(), static_cast<int>(st.events.size())) != MOSQ_ERR_SUCCESS) {
        *reason = "the topic " + short_quote(st.events) + " is not UTF-8";
        return false;
    }
    st.url_shown = shown_url(target);

    st.client = new_mqtt_client(target, cafile, nullptr, reason);
    if (st.client == nullptr) return false;
    // Room for the window, the two status messages, the snapshot and a gap's
    // event.
    mosquitto_int_option(st.client, MOSQ_OPT_SEND_MAXIMUM, WINDOW + 4);
    mosquitto_will_set(st.client, st.status.c_str(), sizeof OFFLINE - 1, OFFLINE, 1, true);
    mosquitto_connect_callback_set(st.client, on_connect);
    mosquitto_disconnect_callback_set(st.client, on_disconnect);
    mosquitto_publish_callback_set(st.client, on_publish);
    mosquitto_log_callback_set(st.client, on_log);

    st.waker = platform::new_socket_waker(reason);
    if (st.waker == nullptr) return false;
    // Signals are for the receive loop's thread: a request to end must
    // interrupt its wait for a key or an answer, and a fatal one must end
    // the program from there.
    if (!platform::start_quiet_thread(run, &st.thread, reason)) return false;
    st.started = true;
    return true;
}

void mqtt_publish(const std::string& payload) {
    if (!st.started) return;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        push_event(st.queue, payload);
    }
    wake();
}

void mqtt_keep_snapshot(std::string payload) {
    if (!st.started) return;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        st.snapshot = std::move(payload);
        st.snapshot_new = true;
    }
    wake();
}

bool mqtt_connected() { return st.connected; }

void mqtt_finish(int ms) { finish_within(ms); }

}  // namespace net
