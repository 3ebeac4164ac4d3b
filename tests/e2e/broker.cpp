/*
 * Runs a mosquitto broker as a child process on a loopback port, in its own directory with its own
 * config and log, and polls until it accepts connections. Subscribers are library clients whose
 * network thread appends each message's topic and payload under the subscriber's mutex. The
 * waiting helpers read that record back, polling every 20 ms until it matches or time runs out.
 * Start the broker before subscribing or publishing. Each subscriber from `subscribe` is owned by
 * the caller and freed with `unsubscribe`. `stop_broker` ends and reaps the child.
 */
#include "broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "harness.h"

namespace e2e {

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Uses the first executable path found among the fixed candidates, and otherwise the bare name.
std::string mosquitto_program() {
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto", "/usr/local/sbin/mosquitto"})
        if (access(p, X_OK) == 0) return p;
    return "mosquitto";
}

// rc 0 means the broker accepted the connection. The callback runs on each connect, so a reconnect
// subscribes again at QoS 1.
void on_connect(mosquitto* m, void* obj, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<subscriber*>(obj)->filter.c_str(), 1);
}

// Topics and payloads are appended in pairs, so index i of both refers to one message. The payload
// is copied by its length, which keeps any zero bytes.
void on_message(mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* s = static_cast<subscriber*>(obj);
    std::lock_guard<std::mutex> hold(s->lock);
    s->topics.emplace_back(msg->topic);
    s->payloads.emplace_back(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
}

// Returns true at once if done already holds. It gives up with false once more than seconds have
// passed.
bool wait_until(const std::function<bool()>& done, double seconds) {
    const auto start = clock_type::now();
    while (!done()) {
        if (since(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// The pid keeps concurrent test processes apart, and the counter gives each call its own
// directory. For example, the second call in process 4242 gives prefix()/broker-4242-2.
std::string broker_dir() {
    static int count = 0;
    const std::string dir = prefix() + "/broker-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    std::filesystem::create_directories(dir);
    return dir;
}

broker start_broker(const std::string& dir, const std::string& config, int port) {
    broker b;
    b.dir = dir;
    b.config = config;
    b.port = port ? port : free_port();
    const std::string conf = dir + "/mosquitto.conf";
    {
        // The stream closes at the end of this block, so the file is complete before the child
        // reads it.
        std::ofstream out(conf);
        // As root the broker would drop to a user "mosquitto" that cannot
        // read these files.
        out << "user root\nlistener " << b.port << " 127.0.0.1\n" << config << "\n";
    }
    b.pid = fork();
    // The child sends its output to broker.log. _exit(127) runs only if exec fails.
    if (b.pid == 0) {
        const int log = open((dir + "/broker.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const std::string program = mosquitto_program();
        execl(program.c_str(), program.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto start = clock_type::now();
    while (!accepts(b.port)) {
        int status;
        // A child that has exited or a wait over 10 s ends the start, and the broker is returned
        // with pid -1.
        if (waitpid(b.pid, &status, WNOHANG) == b.pid || since(start) > 10) {
            stop_broker(b);
            b.pid = -1;
            return b;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return b;
}

void stop_broker(broker& b) {
    // A pid of 0 or less means the broker never started or was already stopped, so repeated calls
    // do nothing.
    if (b.pid <= 0) return;
    kill(b.pid, SIGTERM);
    waitpid(b.pid, nullptr, 0);
    b.pid = -1;
}

static void init_library() {
    // The static local makes mosquitto_lib_init run once, even with concurrent callers.
    static const bool initialised = (mosquitto_lib_init(), true);
    (void)initialised;
}

subscriber* subscribe(int port, const std::string& topic, const char* id, const char* user, const char* password) {
    init_library();
    auto* s = new subscriber;
    s->filter = topic;
    // The subscriber is the callbacks' userdata. A null id asks the broker for a clean session.
    s->client = mosquitto_new(id, id == nullptr, s);
    mosquitto_connect_callback_set(s->client, on_connect);
    mosquitto_message_callback_set(s->client, on_message);
    mosquitto_reconnect_delay_set(s->client, 1, 1, false);
    if (user) mosquitto_username_pw_set(s->client, user, password);
    // Subscribed before the caller goes on, so nothing is missed.
    mosquitto_subscribe_callback_set(s->client, [](mosquitto*, void* obj, int, int, const int*) {
        static_cast<subscriber*>(obj)->subscribed = true;
    });
    mosquitto_connect(s->client, "127.0.0.1", port, 30);
    mosquitto_loop_start(s->client);
    // Returns after the subscription is acknowledged or after 10 s, whichever comes first.
    wait_until([s] { return s->subscribed.load(); }, 10);
    return s;
}

void unsubscribe(subscriber* s) {
    if (!s) return;
    mosquitto_disconnect(s->client);
    // Disconnecting first lets the network thread end, and loop_stop waits for it before the
    // client is destroyed.
    mosquitto_loop_stop(s->client, false);
    mosquitto_destroy(s->client);
    delete s;
}

std::vector<std::string> payloads_on(subscriber* s, const std::string& topic) {
    // Copies under the lock the payloads whose topic is exactly topic, in arrival order.
    std::lock_guard<std::mutex> hold(s->lock);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s->topics.size(); ++i)
        if (s->topics[i] == topic) out.push_back(s->payloads[i]);
    return out;
}

bool wait_payloads(subscriber* s, const std::string& topic, std::size_t count, double seconds) {
    return wait_until([&] { return payloads_on(s, topic).size() >= count; }, seconds);
}

bool wait_last(subscriber* s, const std::string& topic, const std::string& value, double seconds) {
    return wait_until(
        [&] {
            const std::vector<std::string> got = payloads_on(s, topic);
            // Only the latest payload counts, so earlier values on the topic do not end the wait.
            return !got.empty() && got.back() == value;
        },
        seconds);
}

// Publishes every message retained at QoS 1 and waits up to 60 s until the broker has acknowledged
// each one. An empty list succeeds at once.
bool publish_retained(int port, const std::vector<std::pair<std::string, std::string>>& messages) {
    init_library();
    std::atomic<std::size_t> acked{0};
    mosquitto* client = mosquitto_new(nullptr, true, &acked);
    mosquitto_publish_callback_set(client, [](mosquitto*, void* obj, int) { ++*static_cast<std::atomic<std::size_t>*>(obj); });
    // The broker's default window of 20 unacknowledged messages paces the
    // client's queue; the library sends the rest as acknowledgements come.
    bool ok = mosquitto_connect(client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_loop_start(client) == MOSQ_ERR_SUCCESS;
    for (const auto& [topic, payload] : messages)
        ok = ok && mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     1, true) == MOSQ_ERR_SUCCESS;
    ok = ok && wait_until([&] { return acked.load() == messages.size(); }, 60);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    return ok;
}

bool run_command(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The command's output is discarded. Only a normal exit with status 0 counts as success, so a
    // failed exec (127) is false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace e2e
