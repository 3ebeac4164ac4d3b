// --mqtt against a real Mosquitto broker started by the tests: what a
// subscriber receives, the station's status, a broker that is away, goes
// away or refuses, and TLS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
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

// QoS 1 is at least once: the messages whose acknowledgements a broker's
// stop cut off come again once it is back, after those it had. What a
// subscriber keeps is each the first time (every event differs from every
// other by its time or text).
std::vector<std::string> once_each(const std::vector<std::string>& payloads) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const std::string& p : payloads)
        if (seen.insert(p).second) kept.push_back(p);
    return kept;
}

const std::string DEMO =
    "await 2\n"
    "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"CQ CQ from N1DEMO\"\n"
    "callsign 02 \"N2TEST\" \"\" \"N1DEMO\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"last one\"\n";

// The JSON record's lines without their LF: what the broker must carry.
std::vector<std::string> record_lines(const std::string& path) {
    std::vector<std::string> out;
    const std::string text = file_text(path);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

bool wait_until_last_has(subscriber* s, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        const std::vector<std::string> got = payloads_on(s, EVENTS);
        if (!got.empty() && got.back().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A server that takes TCP connections (the kernel completes them) and
// never says a word.
int silent_listener(int* port) {
    const int fd = hold_refusing_port(port);
    if (fd >= 0 && listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Broker : public ::testing::Test {
  protected:
    void TearDown() override {
        kill_monitor(mon);
        stop_radio(sim);
        unsubscribe(sub);
        stop_broker(b);
        unsetenv("IC9100_MQTT_PASSWORD");
        unsetenv("SSL_CERT_FILE");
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
    // The same, with the JSON record beside it.
    std::vector<std::string> recorded_args(const std::string& url) {
        record = prefix() + "/record-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
        std::filesystem::remove(record);
        std::vector<std::string> args = station_args(url);
        args.insert(args.end(), {"--json", record});
        return args;
    }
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
    std::string record;
};

TEST_F(Broker, EveryEventIsTheRecordsLineAndTheStatusGoesOfflineAtEsc) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    watch(recorded_args(url(b.port)));
    ASSERT_TRUE(wait_last(sub, STATUS, "online"));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    // ready, two call-sign reports, two messages
    ASSERT_TRUE(wait_payloads(sub, EVENTS, 5));
    end_with_esc();
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    EXPECT_EQ(payloads_on(sub, STATUS), (std::vector<std::string>{"online", "offline"}));
    const std::vector<std::string> lines = record_lines(record);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(payloads_on(sub, EVENTS), lines);
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
}

// A sink that cannot start after the broker's has (the page's port is
// taken) ends the program with the broker settled: the snapshot of the
// record's last day goes out before "offline", where an exit without
// settling left the broker the last will alone.
TEST_F(Broker, ASinkThatCannotStartLeavesTheBrokerSettled) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    const std::vector<std::string> args = recorded_args(url(b.port));
    const std::time_t t = std::time(nullptr);
    char now[40];
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%S.000+00:00", std::gmtime(&t));
    {
        std::ofstream out(record);
        out << R"({"time":")" << now << R"(","event":"callsign","my":"N1DEMO","my_memo":"","ur":"CQCQCQ",)"
            << R"("rpt1":"N0RPT  B","rpt2":"N0RPT  G","flags":"01"})" << "\n";
    }
    const int web_port = free_port();
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(web_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    std::vector<std::string> with_web = args;
    with_web.insert(with_web.end(), {"--web", std::to_string(web_port)});
    monitor m = start_monitor(output_to::file, "", with_web);
    ASSERT_TRUE(wait_exit(m));
    close(taken);
    EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2) << file_text(m.err_path);
    ASSERT_TRUE(wait_payloads(sub, "ic9100/test/heard", 1)) << file_text(m.err_path);
    EXPECT_NE(payloads_on(sub, "ic9100/test/heard")[0].find("N1DEMO"), std::string::npos);
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    // Said goodbye, not left the broker to find the connection gone (the
    // broker's own readiness probe is the one client it never knew).
    const std::string log = file_text(b.dir + "/broker.log");
    EXPECT_EQ(count_of(log, " disconnected."), 1) << log;
    EXPECT_EQ(count_of(log, " closed its connection."), count_of(log, "Client <unknown> closed its connection."))
        << log;
    kill_monitor(m);
}

// A burst, and the signal as soon as the screen has it: what the broker
// has not taken yet still goes out before the signal ends the monitor.
TEST_F(Broker, SigtermAndSigintDeliverWhatIsQueuedThenEndAsTheyDo) {
    start_broker_with("allow_anonymous true\n");
    std::string burst = "await 2\n";
    for (int i = 0; i < 300; ++i) burst += "message \"burst " + std::to_string(i) + "\"\n";
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        sub = subscribe(b.port, "ic9100/#");
        watch(recorded_args(url(b.port)), burst);
        ASSERT_TRUE(wait_for(mon, mon.out_path, "burst 299"));
        kill(mon.pid, signal_number);
        ASSERT_TRUE(wait_exit(mon, 5));
        EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == signal_number);
        EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
        ASSERT_EQ(payloads_on(sub, EVENTS).size(), 301u);
        EXPECT_EQ(payloads_on(sub, EVENTS), record_lines(record));
        kill_monitor(mon);
        stop_radio(sim);
        unsubscribe(sub);
        sub = nullptr;
    }
}

// The end waits for what is queued: a broker paused in a burst, still
// paused a second after the SIGTERM and resumed within the two seconds the
// queue gets, still gets every event, and "offline" after them.
TEST_F(Broker, WhatIsQueuedAtTheEndGoesOutBeforeOffline) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    std::string burst = "await 2\nmessage \"before\"\npause 2000\n";
    for (int i = 0; i < 300; ++i) burst += "message \"burst " + std::to_string(i) + "\"\n";
    watch(recorded_args(url(b.port)), burst);
    ASSERT_TRUE(wait_payloads(sub, EVENTS, 2));  // ready, before
    kill(b.pid, SIGSTOP);
    const bool burst_shown = wait_for(mon, mon.out_path, "burst 299");
    kill(mon.pid, SIGTERM);
    const bool waited = still_running_after(mon, 1.0);
    kill(b.pid, SIGCONT);
    ASSERT_TRUE(burst_shown);
    EXPECT_TRUE(waited);
    ASSERT_TRUE(wait_exit(mon, 5));
    ASSERT_TRUE(wait_last(sub, STATUS, "offline"));
    std::vector<std::string> topics;
    {
        std::lock_guard<std::mutex> hold(sub->lock);
        topics = sub->topics;
    }
    ASSERT_EQ(payloads_on(sub, EVENTS).size(), 302u);
    EXPECT_EQ(payloads_on(sub, EVENTS), record_lines(record));
    // The status's last word came after every event.
    EXPECT_EQ(topics.back(), STATUS);
}

TEST_F(Broker, AKilledMonitorGoesOfflineThroughItsLastWill) {
    start_broker_with("allow_anonymous true\n");
    sub = subscribe(b.port, "ic9100/#");
    watch(station_args(url(b.port)));
    ASSERT_TRUE(wait_last(sub, STATUS, "online"));
    kill(mon.pid, SIGKILL);
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
}

// The broker stopped between two bursts and started again: what was heard
// meanwhile reaches a subscriber that kept its session, in order, and the
// screen went on without waiting for it.
TEST_F(Broker, EventsHeardWhileTheBrokerIsAwayArriveOnceItIsBack) {
    const std::string dir = broker_dir();
    const std::string config = "allow_anonymous true\npersistence true\npersistence_location " + dir + "/\n";
    start_broker_with(config, dir);
    sub = subscribe(b.port, EVENTS, "ic9100-test-subscriber");
    watch(recorded_args(url(b.port)), "await 2\n"
                                      "message \"before 1\"\nmessage \"before 2\"\npause 2500\n"
                                      "message \"away 1\"\nmessage \"away 2\"\npause 2500\n"
                                      "message \"back 1\"\nmessage \"back 2\"\n");
    ASSERT_TRUE(wait_payloads(sub, EVENTS, 3));  // ready and the first two
    const int port = b.port;
    stop_broker(b);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "away 2", 5));
    ASSERT_TRUE(wait_for(mon, mon.err_path, AWAY, 5));
    b = start_broker(dir, config, port);
    ASSERT_GT(b.pid, 0) << file_text(dir + "/broker.log");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "back 2", 10));
    EXPECT_TRUE(wait_payloads(sub, EVENTS, 7, 20));
    // A second absence is told as the first was.
    stop_broker(b);
    EXPECT_TRUE(wait_for_count(mon, mon.err_path, " away (", 2, 10)) << file_text(mon.err_path);
    b = start_broker(dir, config, port);
    ASSERT_GT(b.pid, 0) << file_text(dir + "/broker.log");
    EXPECT_TRUE(wait_for_count(mon, mon.err_path, " connected again\r\n", 2, 20)) << file_text(mon.err_path);
    end_with_esc();
    EXPECT_EQ(once_each(payloads_on(sub, EVENTS)), record_lines(record));
    const std::string err = file_text(mon.err_path);
    EXPECT_EQ(count_of(err, AWAY), 4) << err;  // away, back, away, back
}

// A monitor started with its record keeps the record's last day on the
// broker before it hears anything: a broker restarted without its store,
// or a dashboard started since, does not wait for its next report.
TEST_F(Broker, TheRecordsLastDayIsOnTheBrokerBeforeAnyReport) {
    start_broker_with("allow_anonymous true\n");
    const std::vector<std::string> args = recorded_args(url(b.port));
    const time_t hour_ago = time(nullptr) - 3600;
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000+00:00", std::gmtime(&hour_ago));
    std::ofstream(record) << "{\"time\":\"" << stamp << "\",\"event\":\"callsign\",\"my\":\"N1REC\"}\n";
    sub = subscribe(b.port, "ic9100/test/heard");
    watch(args, "await 2\n");
    ASSERT_TRUE(wait_payloads(sub, "ic9100/test/heard", 1));
    EXPECT_NE(payloads_on(sub, "ic9100/test/heard")[0].find("\"call\":\"N1REC\""), std::string::npos);
    end_with_esc();
}

// A dashboard's listener: a server that sends what is no MQTT makes the
// library give up for good, and the dashboard starts it again; it asks
// for what it follows at QoS 1; each absence of the broker is told, once.
TEST_F(Broker, ADashboardTellsEachAbsenceAndComesBackAfterWhatTheLibraryGivesUpOn) {
    int port = 0;
    const int listener = silent_listener(&port);
    ASSERT_GE(listener, 0);
    monitor dash = start_monitor(output_to::file, "",
                                 {"--heard", url(port), "--web", "127.0.0.1:" + std::to_string(free_port())});
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10000), 1);
    const int client = accept(listener, nullptr, nullptr);
    ASSERT_GE(client, 0);
    char connect_packet[256];
    EXPECT_GT(read(client, connect_packet, sizeof connect_packet), 0);
    EXPECT_EQ(write(client, "\0\0", 2), 2);  // a packet of no MQTT type
    // Closed by the dashboard first: the port is left with no connection
    // waiting out its end, free for the broker.
    pollfd closed{client, POLLIN, 0};
    while (poll(&closed, 1, 10000) == 1 && read(client, connect_packet, sizeof connect_packet) > 0) {
    }
    close(client);
    close(listener);
    EXPECT_TRUE(wait_for(dash, dash.err_path, AWAY + url(port) + " away (", 10)) << file_text(dash.err_path);

    b = start_broker(broker_dir(), "allow_anonymous true\nlog_type all\n", port);
    ASSERT_GT(b.pid, 0) << file_text(b.dir + "/broker.log");
    EXPECT_TRUE(wait_for(dash, dash.err_path, AWAY + url(port) + " connected again\r\n", 20)) << file_text(dash.err_path);
    for (const char* kind : {"events", "status", "heard"})
        EXPECT_TRUE(wait_for(dash, b.dir + "/broker.log", std::string("ic9100/+/") + kind + " (QoS 1)", 5)) << kind;
    stop_broker(b);
    EXPECT_TRUE(wait_for_count(dash, dash.err_path, AWAY, 3, 10)) << file_text(dash.err_path);
    kill_monitor(dash);
}

// More than the queue holds while the broker is away: the oldest make
// room, and once it is there one line says how many.
TEST_F(Broker, PastTheQueuesBoundTheOldestAreDroppedAndCounted) {
    const int port = free_port();
    std::string burst = "await 2\n";
    for (int i = 0; i < 10100; ++i) burst += "message \"burst " + std::to_string(i) + "\"\n";
    watch(station_args(url(port)), burst);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "burst 10099", 60));
    // The broker would drop what a slow subscriber has not taken past
    // 1,000 messages; here only the monitor may drop anything.
    b = start_broker(broker_dir(), "allow_anonymous true\nmax_queued_messages 0\n", port);
    ASSERT_GT(b.pid, 0);
    sub = subscribe(port, EVENTS);
    // ready and 10,100 messages: the 101 oldest made room.
    EXPECT_TRUE(wait_for(mon, mon.err_path, "ic9100-monitor: 101 events dropped, the oldest first, "
                                            "while waiting for the MQTT broker\r\n", 15))
        << file_text(mon.err_path);
    EXPECT_TRUE(wait_until_last_has(sub, "burst 10099"));
    end_with_esc();
}

// Away past the queue's bound: subscribers are told how many events they
// missed and since when, where the missing ones would have been.
TEST_F(Broker, EventsDroppedWhileTheBrokerWasAwayAreToldOnTheEventsTopic) {
    const std::string dir = broker_dir();
    const std::string config =
        "allow_anonymous true\npersistence true\npersistence_location " + dir + "/\nmax_queued_messages 0\n";
    start_broker_with(config, dir);
    sub = subscribe(b.port, EVENTS, "ic9100-gap-subscriber");
    std::string scenario = "await 2\nmessage \"before\"\npause 3000\n";
    for (int i = 0; i < 10100; ++i) scenario += "message \"burst " + std::to_string(i) + "\"\n";
    watch(recorded_args(url(b.port)), scenario + "message \"after\"\n");
    ASSERT_TRUE(wait_payloads(sub, EVENTS, 2));  // ready, before
    const int port = b.port;
    stop_broker(b);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "after", 60));
    b = start_broker(dir, config, port);
    ASSERT_GT(b.pid, 0) << file_text(dir + "/broker.log");
    ASSERT_TRUE(wait_until_last_has(sub, "\"after\"")) << payloads_on(sub, EVENTS).size();
    end_with_esc();

    // ready, before, then the 101 oldest of the 10,101 heard meanwhile
    // made room for the rest.
    const std::vector<std::string> lines = record_lines(record);
    ASSERT_EQ(lines.size(), 10103u);
    const std::vector<std::string> got = once_each(payloads_on(sub, EVENTS));
    ASSERT_EQ(got.size(), 2u + 1 + 10000);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), std::vector<std::string>(lines.begin(), lines.begin() + 2));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()), std::vector<std::string>(lines.begin() + 103, lines.end()));
    const std::string& gap = got[2];
    const std::string since = lines[2].substr(0, lines[2].find(",\"event\"")).substr(8);  // burst 0's time
    EXPECT_NE(lines[2].find("burst 0\""), std::string::npos);
    EXPECT_EQ(gap.substr(gap.find(",\"event\"")), ",\"event\":\"events_dropped\",\"count\":101,\"since\":" + since + "}");
    EXPECT_EQ(gap.rfind("{\"time\":\"", 0), 0u) << gap;
    EXPECT_NE(file_text(mon.err_path).find("ic9100-monitor: 101 events dropped"), std::string::npos);
}

// A server that takes the connection and never answers is told within
// seconds, as what it is.
TEST_F(Broker, ASilentBrokerIsToldAsNoAnswer) {
    int port = 0;
    const int listener = silent_listener(&port);
    ASSERT_GE(listener, 0);
    // Over TLS the silence comes in the handshake.
    for (const char* scheme : {"mqtt", "mqtts"}) {
        SCOPED_TRACE(scheme);
        watch(station_args(url(port, scheme)));
        EXPECT_TRUE(wait_for(mon, mon.err_path, AWAY + url(port, scheme) + " away (no answer from the broker)", 10))
            << file_text(mon.err_path);
        end_with_esc();
        EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 1) << file_text(mon.err_path);
        kill_monitor(mon);
        stop_radio(sim);
        // A dashboard's page waits for it all the same.
        monitor dash = start_monitor(output_to::file, "",
                                     {"--heard", url(port, scheme), "--web", "127.0.0.1:" + std::to_string(free_port())});
        EXPECT_TRUE(wait_for(dash, dash.err_path,
                             AWAY + url(port, scheme) + " away (no answer from the broker); the dashboard tries again\r\n",
                             10))
            << file_text(dash.err_path);
        kill_monitor(dash);
    }
    close(listener);
}

// A list of a network larger than a dashboard keeps: each station's whole
// snapshot (more rows than a page's 20,000 in all), and of 1,001 stations
// the one whose calls are the oldest left out and said, though it came
// last.
TEST_F(Broker, AListKeepsTheStationsHeardLastWhateverTheirOrder) {
    start_broker_with("allow_anonymous true\n");
    std::vector<std::pair<std::string, std::string>> snapshots;
    const auto publish = [&](const std::string& station, const char* time, const std::string& topic = "") {
        std::string rows;
        for (int i = 0; i < 25; ++i)
            rows += std::string(i ? "," : "") + R"({"call":")" + station + "C" + std::to_string(i) + R"(","time":")" +
                    time + R"(","times":1})";
        snapshots.emplace_back(topic.empty() ? "ic9100/" + station + "/heard" : topic, R"({"stations":[)" + rows + "]}");
    };
    char now[40], before[40];
    const std::time_t t = std::time(nullptr);
    const std::time_t hour_ago = t - 3600;
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%S.000+00:00", std::gmtime(&t));
    std::strftime(before, sizeof before, "%Y-%m-%dT%H:%M:%S.000+00:00", std::gmtime(&hour_ago));
    for (int station = 0; station < 1000; ++station) publish("S" + std::to_string(station), now);
    publish("OLD", before);
    // A topic with no station's name in it is no station's, nor is one
    // whose name is longer than any station's.
    publish("NONAME", now, "ic9100//heard");
    publish("LONGNAME", now, "ic9100/" + std::string(65, 'x') + "/heard");
    ASSERT_TRUE(publish_retained(b.port, snapshots));
    monitor list = start_monitor(output_to::file, "", {"--heard", url(b.port)});
    ASSERT_TRUE(wait_exit(list));
    EXPECT_TRUE(WIFEXITED(list.status) && WEXITSTATUS(list.status) == 0) << file_text(list.err_path);
    EXPECT_EQ(file_text(list.err_path),
              "ic9100-monitor: 1 station left out, those whose latest call is the oldest: the list keeps 1000 "
              "stations\r\n");
    const std::string out = file_text(list.out_path);
    EXPECT_EQ(count_of(out, "\n"), 25001);  // the heading and 1,000 stations' 25 calls
    EXPECT_EQ(out.find("OLDC"), std::string::npos);
    EXPECT_EQ(out.find("NONAMEC"), std::string::npos);
    EXPECT_EQ(out.find("LONGNAMEC"), std::string::npos);
    kill_monitor(list);
}

// A list asked of a network names the broker that did not answer: a list
// without it would look whole.
TEST_F(Broker, AListAskedOfASilentBrokerNamesIt) {
    int port = 0;
    const int listener = silent_listener(&port);
    ASSERT_GE(listener, 0);
    monitor m = start_monitor(output_to::file, "", {"--heard", url(port) + "/club"});
    ASSERT_TRUE(wait_exit(m));
    EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
    EXPECT_NE(file_text(m.err_path).find("ic9100-monitor: no answer from the MQTT broker " + url(port) +
                                         " within 5 seconds: no list, which would be short\r\n"),
              std::string::npos)
        << file_text(m.err_path);
    EXPECT_EQ(file_text(m.out_path), "");
    kill_monitor(m);
    close(listener);
}

TEST_F(Broker, WithNoBrokerTheScreenIsAsWithoutAndTheAbsenceIsSaidOnce) {
    watch({});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "last one"));
    end_with_esc();
    const std::string without = file_text(mon.out_path);
    kill_monitor(mon);
    stop_radio(sim);

    int nobody = 0;
    const int held = hold_refusing_port(&nobody);
    ASSERT_GE(held, 0);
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
    close(held);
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

    // A list asked with it says the broker refused, not that it was away.
    monitor list = start_monitor(output_to::file, "", {"--heard", user_url});
    ASSERT_TRUE(wait_exit(list));
    EXPECT_TRUE(WIFEXITED(list.status) && WEXITSTATUS(list.status) == 2);
    EXPECT_EQ(file_text(list.err_path), AWAY + url(b.port) +
                                            " refused the dashboard (Connection Refused: not authorised.): no list, "
                                            "which would be short\r\n");
    kill_monitor(list);
}

// The launcher with its broker lines switched on as the guides say ("rem "
// taken away, the broker and the station put in) and the password kept in
// the environment (as setx keeps it), so that it is not asked: the .exe it
// starts publishes as the user.
TEST_F(Broker, TheLaunchersBrokerLinesPublish) {
    if (!under_wine()) GTEST_SKIP() << "the launcher is the Windows package's: run by windows_mqtt_e2e under Wine";
    const std::string dir = broker_dir();
    ASSERT_TRUE(run_command({"mosquitto_passwd", "-b", "-c", dir + "/passwd", "club", "s3cret"}));
    start_broker_with("allow_anonymous false\npassword_file " + dir + "/passwd\n", dir);
    sub = subscribe(b.port, "ic9100/#", nullptr, "club", "s3cret");
    const std::string folder = unpacked_folder();
    const std::string launcher = folder + "/start-with-log.bat";
    std::string text = file_text(launcher);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                       "rem set MQTT=--mqtt mqtts://JA1XYZ@broker.example.net/club --station JA1XYZ",
                                       "set MQTT=--mqtt mqtt://club@127.0.0.1:" + std::to_string(b.port) +
                                           " --station test"},
                                   {"rem if not defined IC9100_MQTT_PASSWORD", "if not defined IC9100_MQTT_PASSWORD"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    {
        std::ofstream(launcher, std::ios::binary) << text;
    }
    setenv("IC9100_MQTT_PASSWORD", "s3cret", 1);
    sim = start_radio({}, DEMO);
    ASSERT_GT(sim.com, 0) << sim.log;
    mon = start_launcher(folder);
    ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com))) << file_text(mon.out_path) << file_text(mon.err_path);
    EXPECT_TRUE(wait_last(sub, STATUS, "online")) << file_text(mon.out_path);
    EXPECT_TRUE(wait_payloads(sub, EVENTS, 5));
    type(mon, "\x1B");
    ASSERT_TRUE(wait_for(mon, mon.err_path, texts::FAREWELL));
    type(mon, "k");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "any key")) << file_text(mon.out_path);
    type(mon, "k");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    EXPECT_EQ(payloads_on(sub, EVENTS), record_lines(folder + "/heard.jsonl"));
    std::filesystem::remove_all(folder);
}

// A port nobody listens on is said as such, over TLS too, and at once:
// the refusal is known at once, the five seconds a broker has to answer
// are not waited out.
TEST_F(Broker, AListNamesARefusedPortOverEitherScheme) {
    int nobody = 0;
    const int held = hold_refusing_port(&nobody);
    ASSERT_GE(held, 0);
    for (const char* scheme : {"mqtt", "mqtts"}) {
        SCOPED_TRACE(scheme);
        const auto start = std::chrono::steady_clock::now();
        monitor list = start_monitor(output_to::file, "", {"--heard", url(nobody, scheme)});
        ASSERT_TRUE(wait_exit(list));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
        EXPECT_TRUE(WIFEXITED(list.status) && WEXITSTATUS(list.status) == 2);
        EXPECT_EQ(file_text(list.err_path),
                  AWAY + url(nobody, scheme) + " away (Connection refused): no list, which would be short\r\n");
        kill_monitor(list);
    }
    // A dashboard's service says it to the journal as a text line.
    monitor list = start_monitor(output_to::file, "", {"--utf8", "--heard", url(nobody)});
    ASSERT_TRUE(wait_exit(list));
    EXPECT_EQ(file_text(list.err_path),
              AWAY + url(nobody) + " away (Connection refused): no list, which would be short\n");
    kill_monitor(list);
    close(held);
}

void make_ca(const std::string& dir, const std::string& name) {
    ASSERT_TRUE(run_command({"openssl", "req", "-x509", "-newkey", "ec:" + dir + "/curve.pem", "-nodes", "-keyout",
                             dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj",
                             "/CN=ic9100 test " + name}));
}

// A CA and a server certificate for 127.0.0.1, made here, and a CA that
// has nothing to do with them.
void make_certificates(const std::string& dir) {
    const std::string ec = "ec:" + dir + "/curve.pem";
    ASSERT_TRUE(run_command({"openssl", "ecparam", "-name", "prime256v1", "-out", dir + "/curve.pem"}));
    make_ca(dir, "ca");
    make_ca(dir, "other-ca");
    ASSERT_TRUE(run_command({"openssl", "req", "-newkey", ec, "-nodes", "-keyout", dir + "/server.key", "-out",
                             dir + "/server.csr", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"}));
    ASSERT_TRUE(run_command({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                             dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2",
                             "-copy_extensions", "copy"}));
}

// A broker with those certificates, and a plain listener on plain for the
// tests' subscriber.
std::string tls_config(const std::string& dir, int plain) {
    return "cafile " + dir + "/ca.pem\ncertfile " + dir + "/server.pem\nkeyfile " + dir +
           "/server.key\nallow_anonymous true\nlistener " + std::to_string(plain) + " 127.0.0.1\n";
}

TEST_F(Broker, TlsWithAPrivateCa) {
    const std::string dir = broker_dir();
    make_certificates(dir);
    const int plain = free_port();
    start_broker_with(tls_config(dir, plain), dir);
    sub = subscribe(plain, "ic9100/#");

    // The system's CAs know nothing of this one, nor does another CA.
    int tries_before = count_of(file_text(dir + "/broker.log"), "New connection from");
    for (const char* cafile : {"", "other-ca.pem"}) {
        SCOPED_TRACE(cafile);
        std::vector<std::string> args = station_args(url(b.port, "mqtts"));
        if (*cafile) args.insert(args.end(), {"--mqtt-cafile", dir + "/" + cafile});
        watch(args);
        ASSERT_TRUE(wait_for(mon, mon.err_path, AWAY, 5)) << file_text(mon.err_path);
        end_with_esc();
        EXPECT_NE(file_text(mon.err_path).find(" away (TLS: certificate verify failed); "), std::string::npos)
            << file_text(mon.err_path);
        EXPECT_TRUE(payloads_on(sub, STATUS).empty());
        // Tried again after half a second, then waiting longer each time,
        // never at once.
        const int tries = count_of(file_text(dir + "/broker.log"), "New connection from");
        EXPECT_LE(tries - tries_before, 6);
        tries_before = tries;
        kill_monitor(mon);
        stop_radio(sim);
    }

    // A dashboard says why too: its page as it waits, a list as it gives up.
    const std::string other_ca = dir + "/other-ca.pem";
    monitor page = start_monitor(output_to::file, "",
                                 {"--heard", url(b.port, "mqtts"), "--mqtt-cafile", other_ca, "--web",
                                  "127.0.0.1:" + std::to_string(free_port())});
    EXPECT_TRUE(wait_for(page, page.err_path,
                         AWAY + url(b.port, "mqtts") + " away (TLS: certificate verify failed); the dashboard tries again\r\n", 5))
        << file_text(page.err_path);
    // And it does, however many times the handshake fails, saying it once.
    tries_before = count_of(file_text(dir + "/broker.log"), "New connection from");
    EXPECT_TRUE(wait_for_count(page, dir + "/broker.log", "New connection from", tries_before + 2, 30));
    EXPECT_EQ(count_of(file_text(page.err_path), AWAY), 1) << file_text(page.err_path);
    kill_monitor(page);
    monitor list = start_monitor(output_to::file, "", {"--heard", url(b.port, "mqtts"), "--mqtt-cafile", other_ca});
    ASSERT_TRUE(wait_exit(list));
    EXPECT_TRUE(WIFEXITED(list.status) && WEXITSTATUS(list.status) == 2);
    EXPECT_EQ(file_text(list.err_path), AWAY + url(b.port, "mqtts") +
                                            " away (TLS: certificate verify failed): no list, which would be short\r\n");
    kill_monitor(list);

    std::vector<std::string> args = station_args(url(b.port, "mqtts"));
    args.insert(args.end(), {"--mqtt-cafile", dir + "/ca.pem"});
    watch(args);
    EXPECT_TRUE(wait_last(sub, STATUS, "online"));
    end_with_esc();
    EXPECT_TRUE(wait_last(sub, STATUS, "offline"));
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
    monitor listed = start_monitor(output_to::file, "", {"--heard", url(b.port, "mqtts"), "--mqtt-cafile", dir + "/ca.pem"});
    ASSERT_TRUE(wait_exit(listed));
    EXPECT_TRUE(WIFEXITED(listed.status) && WEXITSTATUS(listed.status) == 0) << file_text(listed.err_path);
    EXPECT_EQ(file_text(listed.err_path), "");
    kill_monitor(listed);
}

// mqtts:// without a CA file trusts what the system trusts: on Linux
// OpenSSL's default file (SSL_CERT_FILE stands in for /etc/ssl/certs), on
// Windows the certificate store, which OpenSSL does not read itself (the
// test CA added to the Wine prefix's roots). The broker's name is checked
// as well: its certificate is for 127.0.0.1 alone.
TEST_F(Broker, ABrokerTheSystemTrustsNeedsNoCaFile) {
    const std::string dir = broker_dir();
    make_certificates(dir);
    const int plain = free_port();
    start_broker_with(tls_config(dir, plain), dir);
    sub = subscribe(plain, "ic9100/#");
    // The CA is this test's own (make_certificates makes a new one each
    // time), so trusting it makes no other test's broker trusted.
    if (under_wine()) {
        const char* tool = std::getenv("IC9100_ROOT_STORE_TOOL");
        if (tool == nullptr) GTEST_SKIP() << "IC9100_ROOT_STORE_TOOL names no tool to add a root with";
        ASSERT_TRUE(run_command({"wine", tool, dir + "/ca.pem"}));
    }
    setenv("SSL_CERT_FILE", (dir + "/ca.pem").c_str(), 1);
    watch(station_args(url(b.port, "mqtts")));
    EXPECT_TRUE(wait_last(sub, STATUS, "online"));
    end_with_esc();
    EXPECT_EQ(count_of(file_text(mon.err_path), AWAY), 0) << file_text(mon.err_path);
    kill_monitor(mon);
    stop_radio(sim);

    watch(station_args("mqtts://localhost:" + std::to_string(b.port)));
    EXPECT_TRUE(wait_for(mon, mon.err_path, " away (TLS: certificate verify failed); ", 5)) << file_text(mon.err_path);
    end_with_esc();
    EXPECT_EQ(payloads_on(sub, STATUS), (std::vector<std::string>{"online", "offline"}));
}

// A CA file is read at the start: one without a certificate is no CA.
TEST(BrokerCafile, WithoutACertificateItIsRefusedAtTheStart) {
    const std::string dir = broker_dir();
    make_certificates(dir);
    const std::string key = dir + "/ca.key";
    monitor m = start_monitor(output_to::file, "", {"--mqtt", "mqtts://broker", "--mqtt-cafile", key, "--station", "shack"});
    ASSERT_TRUE(wait_exit(m));
    EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
    EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: --mqtt-cafile \"" + key +
                                         "\" holds no certificate (PEM text, -----BEGIN CERTIFICATE-----)\r\n");
    EXPECT_EQ(file_text(m.out_path), "");
    kill_monitor(m);
}

}  // namespace

namespace {

long kib_of(const std::string& status, const char* field) {
    const std::size_t at = status.find(field);
    return at == std::string::npos ? 0 : std::stol(status.substr(at + std::strlen(field)));
}

// A payload larger than any a monitor sends never reaches the dashboard:
// the broker, told the largest packet the dashboard takes, drops it for
// the dashboard (32 MiB as an event and as a snapshot cost the dashboard
// nothing), and what follows still comes.
TEST_F(Broker, ADashboardNeverReceivesAHugePayload) {
    start_broker_with("allow_anonymous true\n");
    const int web = free_port();
    const std::string p = std::to_string(b.port);
    ASSERT_TRUE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", p, "-r", "-t", "ic9100/ok/status", "-m", "online"}));
    monitor dash = start_monitor(output_to::file, "", {"--heard", url(b.port), "--web", std::to_string(web)});
    ASSERT_TRUE(wait_for(dash, dash.err_path, "the last-heard page is at"));
    for (int tries = 0; tries < 400 && body_of(get(web, "/api/status")).find("\"ok\"") == std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = kib_of(proc_text(dash.pid, "status"), "VmHWM:");
    const std::string huge = b.dir + "/huge";
    {
        std::FILE* f = std::fopen(huge.c_str(), "wb");
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    for (const char* topic : {"ic9100/big/events", "ic9100/big/heard"})
        ASSERT_TRUE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", p, "-q", "1", "-t", topic, "-f", huge}));
    ASSERT_TRUE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", p, "-q", "1", "-t", "ic9100/zz/events", "-m",
                             R"({"time":"2026-12-12T21:00:00.000+09:00","event":"message","text":"after"})"}));
    bool seen = false;
    for (int tries = 0; tries < 400 && !seen; ++tries) {
        seen = body_of(get(web, "/api/recent")).find("\"after\"") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(seen);
    const long after = kib_of(proc_text(dash.pid, "status"), "VmHWM:");
    if (!SANITIZED_BUILD) {
        EXPECT_LT(after - before, 8 * 1024) << before << " KiB -> " << after << " KiB";
    }
    EXPECT_EQ(body_of(get(web, "/api/status")).find("\"big\""), std::string::npos);
    EXPECT_EQ(count_of(file_text(b.dir + "/broker.log"), "Dropping too large outgoing PUBLISH"), 2)
        << file_text(b.dir + "/broker.log");
    kill_monitor(dash);
}


// One MQTT packet: its first byte and what follows its length. false at
// the end of the connection (or after the socket's time-out).
bool read_packet(int fd, unsigned char* type, std::string* body) {
    unsigned char byte;
    if (recv(fd, type, 1, MSG_WAITALL) != 1) return false;
    std::size_t length = 0, scale = 1;
    do {
        if (recv(fd, &byte, 1, MSG_WAITALL) != 1) return false;
        length += (byte & 127u) * scale;
        scale *= 128;
    } while ((byte & 128u) != 0 && scale <= 128 * 128 * 128);
    body->assign(length, '\0');
    return length == 0 || recv(fd, body->data(), length, MSG_WAITALL) == static_cast<ssize_t>(length);
}

// A broker of MQTT 3.1.1 alone, as older ones are: it answers a CONNECT of
// MQTT 5 with 3.1.1's "unacceptable protocol version" and closes; over
// 3.1.1 it takes the subscriptions and sends one retained status.
struct old_broker {
    int listener = -1, port = 0;
    std::vector<int> levels;  // the protocol level of each CONNECT
    std::thread thread;

    void serve() {
        for (int tries = 0; tries < 3; ++tries) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) return;
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            timeval limit{20, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            unsigned char type;
            std::string body;
            if (!read_packet(c, &type, &body) || type != 0x10 || body.size() < 7) {
                close(c);
                return;
            }
            levels.push_back(static_cast<unsigned char>(body[6]));
            if (levels.back() != 4) {
                send(c, "\x20\x02\x00\x01", 4, MSG_NOSIGNAL);
                close(c);
                continue;
            }
            send(c, "\x20\x02\x00\x00", 4, MSG_NOSIGNAL);
            while (read_packet(c, &type, &body)) {
                if ((type >> 4) == 12) send(c, "\xd0\x00", 2, MSG_NOSIGNAL);  // PINGREQ
                if ((type >> 4) != 8 || body.size() < 2) continue;         // SUBSCRIBE
                std::string granted;
                for (std::size_t at = 2; at + 2 <= body.size();) {
                    const std::size_t n = (static_cast<unsigned char>(body[at]) << 8) | static_cast<unsigned char>(body[at + 1]);
                    at += 2 + n + 1;
                    granted += '\x01';
                }
                std::string suback = "\x90";
                suback += static_cast<char>(2 + granted.size());
                suback += body.substr(0, 2) + granted;
                send(c, suback.data(), suback.size(), MSG_NOSIGNAL);
                if (body.find("sync") == std::string::npos) continue;
                const std::string topic = "ic9100/old/status";
                std::string publish = "\x31";
                publish += static_cast<char>(2 + topic.size() + 6);
                publish += std::string("\x00", 1) + static_cast<char>(topic.size()) + topic + "online";
                send(c, publish.data(), publish.size(), MSG_NOSIGNAL);
            }
            close(c);
            return;
        }
    }
};

// A broker that speaks MQTT 3.1.1 alone is asked again in 3.1.1 at once,
// without a word of refusal, and the dashboard follows it as any other.
TEST_F(Broker, ADashboardFollowsABrokerOfMqtt311Alone) {
    old_broker old;
    old.listener = silent_listener(&old.port);
    ASSERT_GE(old.listener, 0);
    old.thread = std::thread([&old] { old.serve(); });
    const int web = free_port();
    monitor dash = start_monitor(output_to::file, "", {"--heard", url(old.port), "--web", std::to_string(web)});
    bool seen = false;
    for (int tries = 0; tries < 400 && !seen; ++tries) {
        seen = body_of(get(web, "/api/status")).find("\"old\"") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(seen) << file_text(dash.err_path);
    kill_monitor(dash);
    old.thread.join();
    close(old.listener);
    EXPECT_EQ(old.levels, (std::vector<int>{5, 4}));
    EXPECT_EQ(file_text(dash.err_path).find("refused"), std::string::npos) << file_text(dash.err_path);
}

}  // namespace

namespace {

// A publisher's flood, faster than the page's server sends it on: 10,000
// events of 4 KiB as fast as the broker takes them, in four bursts that
// each find the clients idle. Clients that read as fast as they can are
// never dropped; one the server fell too far behind for is told to resync
// instead, and each gets what comes after each burst.
TEST_F(Broker, AFloodFromAPublisherDropsNoClientThatReads) {
    start_broker_with("allow_anonymous true\nmax_queued_messages 0\n");
    const int web = free_port();
    const std::string p = std::to_string(b.port);
    ASSERT_TRUE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", p, "-r", "-t", "ic9100/flood/status", "-m", "online"}));
    monitor dash = start_monitor(output_to::file, "", {"--heard", url(b.port), "--web", std::to_string(web)});
    ASSERT_TRUE(wait_for(dash, dash.err_path, "the last-heard page is at"));
    const std::string end = "the burst is over";
    std::vector<std::unique_ptr<fast_reader>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<fast_reader>(web, "127.0.0." + std::to_string(i + 2),
                                                        std::vector<std::string>{"retry: 1000\n\n", "event: resync\n", end}));
        ASSERT_TRUE(readers.back()->wait_seen(0));
    }
    const std::string lines = b.dir + "/flood";
    {
        std::ofstream out(lines, std::ios::binary);
        for (int k = 0; k < 2500; ++k) {
            std::string e = R"({"time":"2026-12-12T21:00:00.000+09:00","event":"callsign","my":"N)" + std::to_string(k % 500) +
                            R"(FL","suffix":"9100","ur":"CQCQCQ","rpt1":"N0RPT  B","rpt2":"N0RPT  G","pad":")";
            out << e << std::string(4000 - e.size(), 'x') << "\"}\n";
        }
    }
    const std::string last = R"({"time":"2026-12-12T21:00:01.000+09:00","event":"message","text":")" + end + "\"}";
    for (int burst = 1; burst <= 4; ++burst) {
        ASSERT_TRUE(run_command({"sh", "-c", "mosquitto_pub -h 127.0.0.1 -p " + p + " -q 1 -t ic9100/flood/events -l < " + lines}));
        // The end, again until each has it: one told to resync may have
        // had the end left out.
        for (auto& r : readers) {
            bool seen = false;
            for (int tries = 0; tries < 10 && !seen && !r->dropped(); ++tries) {
                ASSERT_TRUE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", p, "-q", "1", "-t", "ic9100/flood/events", "-m", last}));
                seen = r->wait_seen(2, burst, 10);
            }
            ASSERT_TRUE(seen) << "burst " << burst;
            ASSERT_FALSE(r->dropped()) << "burst " << burst;
        }
    }
    for (auto& r : readers) std::printf("told to resync %d times\n", r->seen(1));
    kill_monitor(dash);
}

}  // namespace
