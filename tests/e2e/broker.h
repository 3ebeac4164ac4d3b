// A real Mosquitto broker for the --mqtt tests, started here on 127.0.0.1
// with a free port and a configuration of its own, and a subscriber that
// records what the broker delivers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;

namespace e2e {

struct broker {
    pid_t pid = -1;
    int port = 0;
    std::string dir;     // its configuration, log, persistence and certificates
    std::string config;  // the lines after "listener PORT 127.0.0.1"
};

// A folder of its own for a broker's files.
std::string broker_dir();
// Starts mosquitto with config (port 0: a free one) and waits until it
// accepts connections; pid stays -1 when it does not.
broker start_broker(const std::string& dir, const std::string& config, int port = 0);
// SIGTERM, then waits: a broker with persistence saves it on the way out.
void stop_broker(broker& b);

struct subscriber {
    mosquitto* client = nullptr;
    std::string filter;
    std::atomic<bool> subscribed{false};
    std::mutex lock;
    std::vector<std::string> topics, payloads;  // in the order delivered
};

// Subscribes to topic with QoS 1 on 127.0.0.1:port. With an id its session
// outlives a lost connection or a broker restart (clean session off).
subscriber* subscribe(int port, const std::string& topic, const char* id = nullptr, const char* user = nullptr,
                      const char* password = nullptr);
void unsubscribe(subscriber* s);
// The payloads delivered so far on topic.
std::vector<std::string> payloads_on(subscriber* s, const std::string& topic);
// Waits until topic has had at least count payloads; false on time-out.
bool wait_payloads(subscriber* s, const std::string& topic, std::size_t count, double seconds = 20);
// Waits until the last payload on topic is value.
bool wait_last(subscriber* s, const std::string& topic, const std::string& value, double seconds = 20);

// Publishes each (topic, payload), retained, at QoS 1, from one client on
// 127.0.0.1:port; true once the broker has acknowledged them all.
bool publish_retained(int port, const std::vector<std::pair<std::string, std::string>>& messages);

// Runs a command; true when it ends with status 0.
bool run_command(const std::vector<std::string>& argv);

}  // namespace e2e
