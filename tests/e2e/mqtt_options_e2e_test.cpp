// The broker's options on the real monitor, both builds: what is wrong is
// said in one line, with status 2, before anything is asked or opened.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace e2e;

struct refusal {
    std::vector<std::string> args;
    std::string line;  // without its CR LF
};

void expect_refused(const std::vector<refusal>& cases) {
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.line);
        monitor m = start_monitor(output_to::file, "", c.args);
        ASSERT_TRUE(wait_exit(m));
        EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
        EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: " + c.line + "\r\n");
        EXPECT_EQ(file_text(m.out_path), "");
        kill_monitor(m);
    }
}

TEST(MqttOptions, BadInputEndsWithOneLineAndStatus2) {
    expect_refused({
        {{"--mqtt", "http://broker"}, "bad --mqtt URL \"http://broker\": unknown scheme (mqtt:// or mqtts://)"},
        {{"--mqtt", "mqtt://"}, "bad --mqtt URL \"mqtt://\": missing host"},
        {{"--mqtt", "mqtt://broker:99999"}, "bad --mqtt URL \"mqtt://broker:99999\": bad port (1 to 65535)"},
        {{"--mqtt", "mqtt://broker:x"}, "bad --mqtt URL \"mqtt://broker:x\": bad port (1 to 65535)"},
        {{"--mqtt", "mqtt://club:S3cretPw@broker"},
         "bad --mqtt URL \"mqtt://club:***@broker\": no password in the URL: set IC9100_MQTT_PASSWORD"},
        {{"--mqtt", "mqtts://shack:1234/x@127.0.0.1"},
         "bad --mqtt URL \"mqtts://shack:***@127.0.0.1\": no password in the URL: set IC9100_MQTT_PASSWORD"},
        {{"--mqtt", "mqtt://broker/$SYS"},
         "bad --mqtt URL \"mqtt://broker/$SYS\": bad prefix (no $ at its start: such topics are the broker's)"},
        {{"--mqtt", "mqtt://broker/a/#"},
         "bad --mqtt URL \"mqtt://broker/a/#\": bad prefix (topic levels without +, # or empty ones)"},
        {{"--mqtt", "mqtt://broker", "--station", "a/b"}, "bad --station \"a/b\": one topic level of at most 64 bytes, without /, + or #"},
        {{"--mqtt", "mqtt://broker", "--station", "#"}, "bad --station \"#\": one topic level of at most 64 bytes, without /, + or #"},
        // A dashboard's broker, in the same form.
        {{"--heard", "mqtt://broker:99999"}, "bad --heard URL \"mqtt://broker:99999\": bad port (1 to 65535)"},
        {{"--heard", "a.jsonl", "mqtts://club:S3cretPw@broker", "--web", "8080"},
         "bad --heard URL \"mqtts://club:***@broker\": no password in the URL: set IC9100_MQTT_PASSWORD"},
    });
}

// Past what a topic can be, and far past it (where the broker's client
// would call it "not UTF-8"). Windows' command line holds 32,767
// characters.
TEST(MqttOptions, TopicsPastWhatMqttCarriesAreRefused) {
    if (under_wine()) GTEST_SKIP() << "an argument this long does not fit a Windows command line";
    expect_refused({
        {{"--mqtt", "mqtt://broker/" + std::string(65535 - 9 + 1, 'p'), "--station", "s"},
         "the topic \"" + std::string(57, 'p') + "...\" is 65536 bytes, more than MQTT's 65535: a shorter --station or prefix"},
        // A station's name is short by itself.
        {{"--mqtt", "mqtt://broker", "--station", std::string(65, 's')},
         "bad --station \"" + std::string(57, 's') + "...\": one topic level of at most 64 bytes, without /, + or #"},
        // A dashboard's subscriptions, PREFIX/+/events and the like.
        {{"--heard", "mqtt://broker/" + std::string(70000, 'c')},
         "the topic \"" + std::string(57, 'c') + "...\" is 70009 bytes, more than MQTT's 65535: a shorter --station or prefix"},
    });
}

// With a good URL what is left to go wrong differs: a build without a
// broker client says so, one with it checks the CA file.
TEST(MqttOptions, WhatTheBuildCannotDoIsSaidBeforeAnythingIsAsked) {
    const std::string missing = prefix() + "/no-such-ca.pem";
    monitor m = start_monitor(output_to::file, "",
                              {"--mqtt", "mqtts://broker", "--mqtt-cafile", missing, "--station", "shack"});
    ASSERT_TRUE(wait_exit(m));
    EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
    const std::string expected =
        !monitor_has_mqtt()
            ? "--mqtt is not in this build (no MQTT client library); publish the --json file to a broker instead"
            : "cannot read --mqtt-cafile \"" + missing + "\": No such file or directory";
    EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: " + expected + "\r\n");
    EXPECT_EQ(file_text(m.out_path), "");
    kill_monitor(m);
}

// Without --station the station comes from IC9100_STATION (the service
// sets it), checked as --station is and named as where it came from.
TEST(MqttOptions, AStationFromTheEnvironmentIsCheckedToo) {
    if (!monitor_has_mqtt()) GTEST_SKIP() << "this build has no broker client";
    setenv("IC9100_STATION", "pi-dev-tty+0", 1);
    monitor m = start_monitor(output_to::file, "", {"--mqtt", "mqtt://broker"});
    unsetenv("IC9100_STATION");
    ASSERT_TRUE(wait_exit(m));
    EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
    EXPECT_EQ(file_text(m.err_path),
              "ic9100-monitor: IC9100_STATION \"pi-dev-tty+0\" is no topic level: give --station NAME\r\n");
    kill_monitor(m);
}

// A dashboard that asks a broker: the same two answers, for the list
// printed and for the page alike.
TEST(MqttOptions, ADashboardsBrokerTheBuildCannotReachIsSaidWithStatus2) {
    const std::string missing = prefix() + "/no-such-ca.pem";
    for (const bool page : {false, true}) {
        std::vector<std::string> args = {"--heard", "mqtts://broker/club", "--mqtt-cafile", missing};
        if (page) args.insert(args.end(), {"--web", "127.0.0.1:8080"});  // never taken: the broker is judged first
        SCOPED_TRACE(::testing::PrintToString(args));
        monitor m = start_monitor(output_to::file, "", args);
        ASSERT_TRUE(wait_exit(m));
        EXPECT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 2);
        const std::string expected =
            !monitor_has_mqtt() ? "--heard mqtt://... is not in this build (no MQTT client library); give the stations' "
                                  "record files instead"
                                : "cannot read --mqtt-cafile \"" + missing + "\": No such file or directory";
        EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: " + expected + "\r\n");
        EXPECT_EQ(file_text(m.out_path), "");
        kill_monitor(m);
    }
}

}  // namespace
