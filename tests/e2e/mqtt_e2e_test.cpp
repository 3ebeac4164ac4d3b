// --mqtt against a real Mosquitto broker started by the tests: what a
// subscriber receives, the station's status, a broker that is away, goes
// away or refuses, and TLS.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "harness.h"
#include "texts.h"

namespace {

using namespace e2e;

using e2e::monitor;

constexpr char STATUS[] = "ic9100/test/status";
constexpr char EVENTS[] = "ic9100/test/events";
constexpr char AWAY[] = "ic9100-monitor: MQTT broker ";

const std::string DEMO =
    "await 2\n"
    "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"CQ CQ from N1DEMO\"\n"
    "callsign 02 \"N2TEST\" \"\" \"N1DEMO\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"last one\"\n";

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

class Broker : public ::testing::Test {
  protected:
    void TearDown() override {
        kill_monitor(mon);
        stop_radio(sim);
        unsubscribe(sub);
        stop_broker(b);
        unsetenv("IC9100_MQTT_PASSWORD");
    }
    void start_broker_with(const std::string& config, const std::string& dir = broker_dir()) {
        b = start_broker(dir, config);
        ASSERT_GT(b.pid, 0) << file_text(dir + "/broker.log");
    }
    // The monitor with args, watching a radio that plays scenario.
    void watch(const std::vector<std::string>& args, const std::string& scenario = DEMO) {
        sim = start_radio({}, scenario);
        ASSERT_GT(sim.com, 0) << sim.log;
        mon = start_monitor(output_to::file, "", args);
        ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com))) << file_text(mon.err_path);
    }
    std::vector<std::string> station_args(const std::string& url) { return {"--mqtt", url, "--station", "test"}; }
    std::string url(int port, const char* scheme = "mqtt") {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
    void end_with_esc() {
        ASSERT_TRUE(e2e::end_with_esc(mon)) << file_text(mon.err_path);
        EXPECT_TRUE(WIFEXITED(mon.status) && WEXITSTATUS(mon.status) == 0);
    }
    broker b;
    radio sim;
    monitor mon;
    subscriber* sub = nullptr;
};

TEST_F(Broker, StatusGoesOnlineThenOfflineAtEsc) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    watch(station_args(url(b.port)));
    ASSERT_TRUE(wait_last(sub, STATUS, "online"));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    end_with_esc();
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    EXPECT_EQ(payloads_on(sub, STATUS), (std::vector<std::string>{"online", "offline"}));
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
}

TEST_F(Broker, AKilledMonitorGoesOfflineThroughItsLastWill) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    watch(station_args(url(b.port)));
    ASSERT_TRUE(wait_last(sub, STATUS, "online"));
    kill(mon.pid, SIGKILL);
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
}

TEST_F(Broker, WithNoBrokerTheScreenIsAsWithoutAndTheAbsenceIsSaidOnce) {
    watch({});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    end_with_esc();
    const std::string without = file_text(mon.out_path);
    kill_monitor(mon);
    stop_radio(sim);

    const int nobody = free_port();
    watch(station_args(url(nobody)));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    // Long enough for several tries to connect.
    EXPECT_TRUE(still_running_after(mon, 4.0));
    const auto esc = std::chrono::steady_clock::now();
    end_with_esc();
    // The farewell's key, then at most the two seconds the queue gets.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - esc).count(), 5.0);
    EXPECT_EQ(file_text(mon.out_path), without);
    const std::string err = file_text(mon.err_path);
    EXPECT_EQ(count_of(err, AWAY), 1) << err;
    EXPECT_NE(err.find("away (Connection refused)"), std::string::npos) << err;
}

TEST_F(Broker, RightPasswordConnectsAndAWrongOneIsSaidOnce) {
    const std::string dir = broker_dir();
    ASSERT_TRUE(run_command({"mosquitto_passwd", "-b", "-c", dir + "/passwd", "club", "s3cret"}));
    start_broker_with("allow_anonymous false\npassword_file " + dir + "/passwd\n", dir);
    sub = subscribe(b.port, "ic9100/#", nullptr, "club", "s3cret");
    const std::string user_url = "mqtt://club@127.0.0.1:" + std::to_string(b.port);

    setenv("IC9100_MQTT_PASSWORD", "s3cret", 1);
    watch(station_args(user_url));
    EXPECT_TRUE(wait_last(sub, STATUS, "online"));
    end_with_esc();
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
    kill_monitor(mon);
    stop_radio(sim);

    setenv("IC9100_MQTT_PASSWORD", "wrong", 1);
    watch(station_args(user_url));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    EXPECT_TRUE(still_running_after(mon, 3.0));
    end_with_esc();
    const std::string err = file_text(mon.err_path);
    EXPECT_EQ(count_of(err, AWAY), 1) << err;
    EXPECT_NE(err.find("away (Connection Refused"), std::string::npos) << err;
    EXPECT_EQ(payloads_on(sub, STATUS), (std::vector<std::string>{"online", "offline"}));
}

// A CA and a server certificate for 127.0.0.1, made here.
void make_certificates(const std::string& dir) {
    const std::string ec = "ec:" + dir + "/curve.pem";
    ASSERT_TRUE(run_command({"openssl", "ecparam", "-name", "prime256v1", "-out", dir + "/curve.pem"}));
    ASSERT_TRUE(run_command({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", dir + "/ca.key", "-out",
                             dir + "/ca.pem", "-days", "2", "-subj", "/CN=ic9100 test CA"}));
    ASSERT_TRUE(run_command({"openssl", "req", "-newkey", ec, "-nodes", "-keyout", dir + "/server.key", "-out",
                             dir + "/server.csr", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"}));
    ASSERT_TRUE(run_command({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                             dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2",
                             "-copy_extensions", "copy"}));
}

TEST_F(Broker, TlsWithAPrivateCa) {
    const std::string dir = broker_dir();
    make_certificates(dir);
    const int plain = free_port();
    start_broker_with("cafile " + dir + "/ca.pem\ncertfile " + dir + "/server.pem\nkeyfile " + dir +
                          "/server.key\nallow_anonymous true\nlistener " + std::to_string(plain) + " 127.0.0.1\n",
                      dir);
    sub = subscribe(plain, "ic9100/#");

    // The system's CAs know nothing of this one.
    watch(station_args(url(b.port, "mqtts")));
    ASSERT_TRUE(wait_for(mon, mon.err_path, AWAY, 5)) << file_text(mon.err_path);
    end_with_esc();
    EXPECT_TRUE(payloads_on(sub, STATUS).empty());
    kill_monitor(mon);
    stop_radio(sim);

    std::vector<std::string> args = station_args(url(b.port, "mqtts"));
    args.insert(args.end(), {"--mqtt-cafile", dir + "/ca.pem"});
    watch(args);
    EXPECT_TRUE(wait_last(sub, STATUS, "online"));
    end_with_esc();
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
}

}  // namespace
