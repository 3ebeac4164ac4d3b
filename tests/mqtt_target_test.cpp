#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/event_queue.h"
#include "net/mqtt_target.h"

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
    {"mqtt://broker/x$/$y", false, "", "broker", 1883, "x$/$y"},
};

TEST(MqttUrl, GoodUrls) {
    for (const good_row& r : GOOD) {
        SCOPED_TRACE(r.url);
        net::mqtt_target t;
        std::string reason;
        ASSERT_TRUE(net::read_mqtt_url(r.url, &t, &reason)) << reason;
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
    // A password holding '/' or '@' is no port, host or prefix.
    {"mqtts://shack:1234/x@127.0.0.1", "no password in the URL"},
    {"mqtt://shack:a@b@broker", "no password in the URL"},
    {"mqtt://shack:p/w@rd@broker/club", "no password in the URL"},
    {"mqtt://broker:1883/club@home", "no password in the URL"},
    {"mqtt://:@broker", "no password in the URL"},
    {"mqtt://broker/club@home", "bad user name"},
    {"mqtt://broker/$SYS", "bad prefix (no $"},
    {"mqtt://broker/$", "bad prefix (no $"},
    {"mqtt://broker/a+b", "bad prefix"},
    {"mqtt://broker/#", "bad prefix"},
    {"mqtt://broker/a//b", "bad prefix"},
    {"mqtt://broker//", "bad prefix"},
};

TEST(MqttUrl, BadUrlsSayWhy) {
    for (const bad_row& r : BAD) {
        SCOPED_TRACE(r.url);
        net::mqtt_target t;
        t.host = "untouched";
        std::string reason;
        EXPECT_FALSE(net::read_mqtt_url(r.url, &t, &reason));
        EXPECT_EQ(reason.rfind(r.reason_starts, 0), 0u) << reason;
        EXPECT_EQ(t.host, "untouched");
    }
}

TEST(MqttUrl, QuotedShortAndWithoutThePassword) {
    const std::string long_host(100, 'h');
    const struct {
        std::string url, quoted;
    } rows[] = {
        {"mqtt://broker:1883/x", "\"mqtt://broker:1883/x\""},
        {"mqtt://club@broker", "\"mqtt://club@broker\""},
        {"mqtt://shack:S3cretPw@broker", "\"mqtt://shack:***@broker\""},
        {"mqtts://shack:1234/x@127.0.0.1", "\"mqtts://shack:***@127.0.0.1\""},
        {"mqtt://shack:a@b:c@broker:1/p", "\"mqtt://shack:***@broker:1/p\""},
        {"http://shack:pw@broker", "\"http://shack:***@broker\""},
        {"shack:pw@broker", "\"shack:***@broker\""},
        {"mqtt://club:" + long_host + "@b", "\"mqtt://club:***@b\""},
        {"mqtt://" + long_host, "\"mqtt://" + long_host.substr(0, 50) + "...\""},
        // Cut where a character starts: "ラ" is three bytes.
        {"mqtt://b/" + std::string(47, 'p') + "ララ", "\"mqtt://b/" + std::string(47, 'p') + "...\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(net::quoted_url(r.url), r.quoted);
        EXPECT_LE(r.quoted.size(), net::QUOTE_MAX + 2);
    }
}

TEST(MqttStation, TopicsLongerThanMqttCarriesAreRefused) {
    net::mqtt_target t;  // "ic9100/" + station + "/events"
    const std::size_t room = net::MQTT_TOPIC_MAX - 14;
    EXPECT_EQ(net::topics_problem(t, std::string(room, 's')), "");
    const std::string too_long = net::topics_problem(t, std::string(room + 1, 's'));
    EXPECT_EQ(too_long, "the topic \"ic9100/" + std::string(50, 's') + "...\" is 65536 bytes, more than MQTT's 65535: "
                        "a shorter --station or prefix");
    EXPECT_NE(net::topics_problem(t, std::string(100000, 's')), "");
}

TEST(MqttCafile, OnlyAPemCertificateCounts) {
    const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";
    const struct {
        std::string text;
        bool holds;
    } rows[] = {
        {cert, true},
        {"# the club's CA\r\n" + cert, true},
        {"-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n-----END PRIVATE KEY-----\n" + cert, true},
        {"-----BEGIN TRUSTED CERTIFICATE-----\nMIIB\n-----END TRUSTED CERTIFICATE-----\n", true},
        {"", false},
        {"\n", false},
        {"not a certificate at all\n", false},
        {"-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n-----END PRIVATE KEY-----\n", false},
        {"-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n", false},
        {"-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----\n", false},
        {std::string("\x30\x82\x01\xb3\x30\x82", 6), false},  // DER, which the client does not read
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(net::holds_certificate(r.text), r.holds);
    }
}

TEST(MqttStation, OneTopicLevel) {
    const std::string longest(net::STATION_BYTES, 'a');
    for (const std::string& good : std::vector<std::string>{"shack", "JA1XYZ-2", "ラジオ", "a.b c", longest})
        EXPECT_TRUE(net::valid_station(good)) << good;
    for (const std::string& bad : std::vector<std::string>{"", "a/b", "+", "a#", "tab\there", "x\x7F", longest + "a"})
        EXPECT_FALSE(net::valid_station(bad)) << bad;
}

TEST(MqttStation, Topics) {
    net::mqtt_target t;
    std::string reason;
    ASSERT_TRUE(net::read_mqtt_url("mqtt://b/club/radios/", &t, &reason));
    EXPECT_EQ(net::events_topic(t, "shack"), "club/radios/shack/events");
    EXPECT_EQ(net::status_topic(t, "shack"), "club/radios/shack/status");
}

std::string drain(net::event_queue& q) {
    std::string all, one;
    while (net::pop_event(q, &one)) all += one;
    return all;
}

TEST(EventQueue, KeepsOrderAndDropsTheOldestPastItsBound) {
    struct row {
        std::size_t bound;
        const char* pushed;
        const char* kept;
        long long dropped;
        const char* first_dropped;
    };
    const row rows[] = {
        {3, "", "", 0, ""},
        {3, "ab", "ab", 0, ""},
        {3, "abc", "abc", 0, ""},
        {3, "abcd", "bcd", 1, "a"},
        {3, "abcdefg", "efg", 4, "a"},
        {1, "abc", "c", 2, "a"},
        {0, "ab", "", 2, "a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.pushed) + " into " + std::to_string(r.bound));
        net::event_queue q;
        q.bound = r.bound;
        for (const char* p = r.pushed; *p; ++p) net::push_event(q, std::string(1, *p));
        EXPECT_EQ(drain(q), r.kept);
        std::string first = "untouched";
        EXPECT_EQ(net::take_dropped(q, &first), r.dropped);
        EXPECT_EQ(first, r.first_dropped);
        EXPECT_EQ(net::take_dropped(q, &first), 0);
        EXPECT_EQ(first, "");
    }
}

// Bounded in bytes too: large items make room as many small ones do, and
// one larger than the whole bound is dropped alone.
TEST(EventQueue, DropsTheOldestPastItsByteBound) {
    const struct {
        std::vector<std::string> pushed;
        const char* kept;
        long long dropped;
    } rows[] = {
        {{"aaaa", "bbbb"}, "aaaabbbb", 0},
        {{"aaaa", "bbbb", "c"}, "bbbbc", 1},
        {{"aa", "bb", "cccccccc"}, "cccccccc", 2},
        {{"aa", "ccccccccc", "b"}, "aab", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kept);
        net::event_queue q;
        q.byte_bound = 8;
        for (const std::string& p : r.pushed) net::push_event(q, p);
        EXPECT_LE(q.bytes, 8u);
        EXPECT_EQ(drain(q), r.kept);
        EXPECT_EQ(q.bytes, 0u);
        EXPECT_EQ(net::take_dropped(q), r.dropped);
    }
}

// After a count is taken, the next drop starts a new gap of its own.
TEST(EventQueue, EachGapKnowsItsOwnOldest) {
    net::event_queue q;
    q.bound = 1;
    for (const char* p : {"a", "b", "c"}) net::push_event(q, p);
    std::string first;
    EXPECT_EQ(net::take_dropped(q, &first), 2);
    EXPECT_EQ(first, "a");
    for (const char* p : {"d", "e"}) net::push_event(q, p);
    EXPECT_EQ(net::take_dropped(q, &first), 2);
    EXPECT_EQ(first, "c");
}

TEST(EventQueue, DefaultBoundIsTenThousand) {
    net::event_queue q;
    for (int i = 0; i < 10005; ++i) net::push_event(q, std::to_string(i));
    std::string first;
    ASSERT_TRUE(net::pop_event(q, &first));
    EXPECT_EQ(first, "5");
    EXPECT_EQ(q.items.size(), 9999u);
    EXPECT_EQ(net::take_dropped(q), 5);
}

}  // namespace
