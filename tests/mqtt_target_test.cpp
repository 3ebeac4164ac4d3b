#include <gtest/gtest.h>

#include <string>

#include "platform/event_queue.h"
#include "platform/mqtt_target.h"

namespace {

struct good_row {
    const char* url;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* prefix;
};

const good_row GOOD[] = {
    {"mqtt://broker", false, "", "broker", 1883, "ic9100"},
    {"mqtts://broker", true, "", "broker", 8883, "ic9100"},
    {"MQTT://broker.example.net:1884", false, "", "broker.example.net", 1884, "ic9100"},
    {"mqtt://club@10.0.0.5:65535/", false, "club", "10.0.0.5", 65535, "ic9100"},
    {"mqtts://club@broker:1/dstar/heard", true, "club", "broker", 1, "dstar/heard"},
    {"mqtt://[::1]", false, "", "::1", 1883, "ic9100"},
    {"mqtt://a@b@[fe80::1]:9/x", false, "a@b", "fe80::1", 9, "x"},
};

TEST(MqttUrl, GoodUrls) {
    for (const good_row& r : GOOD) {
        SCOPED_TRACE(r.url);
        platform::mqtt_target t;
        std::string reason;
        ASSERT_TRUE(platform::read_mqtt_url(r.url, &t, &reason)) << reason;
        EXPECT_EQ(t.tls, r.tls);
        EXPECT_EQ(t.user, r.user);
        EXPECT_EQ(t.host, r.host);
        EXPECT_EQ(t.port, r.port);
        EXPECT_EQ(t.prefix, r.prefix);
    }
}

struct bad_row {
    const char* url;
    const char* reason_starts;
};

const bad_row BAD[] = {
    {"", "unknown scheme"},
    {"broker:1883", "unknown scheme"},
    {"tcp://broker", "unknown scheme"},
    {"http://broker", "unknown scheme"},
    {"mqtt:/broker", "unknown scheme"},
    {"mqtt://", "missing host"},
    {"mqtt:///prefix", "missing host"},
    {"mqtt://user@", "missing host"},
    {"mqtt://:1883", "missing host"},
    {"mqtt://[]:1883", "missing host"},
    {"mqtt://broker:", "bad port"},
    {"mqtt://broker:0", "bad port"},
    {"mqtt://broker:65536", "bad port"},
    {"mqtt://broker:123456", "bad port"},
    {"mqtt://broker:-1", "bad port"},
    {"mqtt://broker:18x3", "bad port"},
    {"mqtt://broker:1883:1", "bad port"},
    {"mqtt://::1", "missing host"},
    {"mqtt://[::1", "bad host"},
    {"mqtt://[::1]x", "bad host"},
    {"mqtt://@broker", "empty user name"},
    {"mqtt://club:secret@broker", "no password in the URL"},
    {"mqtt://broker/a+b", "bad prefix"},
    {"mqtt://broker/#", "bad prefix"},
    {"mqtt://broker/a//b", "bad prefix"},
    {"mqtt://broker//", "bad prefix"},
};

TEST(MqttUrl, BadUrlsSayWhy) {
    for (const bad_row& r : BAD) {
        SCOPED_TRACE(r.url);
        platform::mqtt_target t;
        t.host = "untouched";
        std::string reason;
        EXPECT_FALSE(platform::read_mqtt_url(r.url, &t, &reason));
        EXPECT_EQ(reason.rfind(r.reason_starts, 0), 0u) << reason;
        EXPECT_EQ(t.host, "untouched");
    }
}

TEST(MqttStation, OneTopicLevel) {
    for (const char* good : {"shack", "JA1XYZ-2", "ラジオ", "a.b c"}) EXPECT_TRUE(platform::valid_station(good)) << good;
    for (const char* bad : {"", "a/b", "+", "a#", "tab\there", "x\x7F"})
        EXPECT_FALSE(platform::valid_station(bad)) << bad;
}

TEST(MqttStation, Topics) {
    platform::mqtt_target t;
    std::string reason;
    ASSERT_TRUE(platform::read_mqtt_url("mqtt://b/club/radios/", &t, &reason));
    EXPECT_EQ(platform::events_topic(t, "shack"), "club/radios/shack/events");
    EXPECT_EQ(platform::status_topic(t, "shack"), "club/radios/shack/status");
}

std::string drain(platform::event_queue& q) {
    std::string all, one;
    while (platform::pop_event(q, &one)) all += one;
    return all;
}

TEST(EventQueue, KeepsOrderAndDropsTheOldestPastItsBound) {
    struct row {
        std::size_t bound;
        const char* pushed;
        const char* kept;
        long long dropped;
    };
    const row rows[] = {
        {3, "", "", 0},
        {3, "ab", "ab", 0},
        {3, "abc", "abc", 0},
        {3, "abcd", "bcd", 1},
        {3, "abcdefg", "efg", 4},
        {1, "abc", "c", 2},
        {0, "ab", "", 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.pushed) + " into " + std::to_string(r.bound));
        platform::event_queue q;
        q.bound = r.bound;
        for (const char* p = r.pushed; *p; ++p) platform::push_event(q, std::string(1, *p));
        EXPECT_EQ(drain(q), r.kept);
        EXPECT_EQ(platform::take_dropped(q), r.dropped);
        EXPECT_EQ(platform::take_dropped(q), 0);
    }
}

TEST(EventQueue, DefaultBoundIsTenThousand) {
    platform::event_queue q;
    for (int i = 0; i < 10005; ++i) platform::push_event(q, std::to_string(i));
    std::string first;
    ASSERT_TRUE(platform::pop_event(q, &first));
    EXPECT_EQ(first, "5");
    EXPECT_EQ(q.items.size(), 9999u);
    EXPECT_EQ(platform::take_dropped(q), 5);
}

}  // namespace
