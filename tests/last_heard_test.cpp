// What the last-heard page is told: the model behind its API, fed the
// record's objects as the monitor hands them over.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "page/last_heard.h"
#include "heard/read_event.h"

namespace {

using json = nlohmann::json;

std::string at(const char* local, const char* offset = "+09:00") { return std::string(local) + ".000" + offset; }

std::string callsign(const std::string& time, const std::string& my, const char* mark = "\"RPT?\"",
                     const std::string& ur = "CQCQCQ") {
    json j = {{"time", time}, {"event", "callsign"}, {"my", my},         {"suffix", "9100"}, {"ur", ur},
              {"rpt1", "N0RPT  B"}, {"rpt2", "N0RPT  G"}, {"ur_kind", "cq"}, {"frame", "FE"}};
    std::string s = j.dump();
    s.pop_back();
    return s + ",\"mark\":" + mark + "}";
}

std::string message(const std::string& time, const std::string& text) {
    return json{{"time", time}, {"event", "message"}, {"text", text}, {"frame", "FE"}}.dump();
}

std::string simple(const std::string& time, const char* name, const char* port = nullptr) {
    json j = {{"time", time}, {"event", name}};
    if (port) j["port"] = port;
    return j.dump();
}

const std::string NOW = at("2026-12-12T21:30:00");

TEST(LastHeard, RowsNewestFirstWithTheirLastReportMessageTodayAndWatch) {
    page::last_heard m;
    output::read_watch_list("JA1*", &m.watch);
    // Hostile text stays text: JSON strings, whatever they hold.
    const std::string hostile = "<script>alert(1)</script>\"><svg onload=x>{{7*7}}\x1b[2J\u202e";
    for (const std::string& object : {
             callsign(at("2026-12-11T23:59:00"), "N1DEMO"),
             callsign(at("2026-12-12T08:00:00"), "N1DEMO"),
             message(at("2026-12-12T08:00:01"), "old"),
             callsign(at("2026-12-12T21:00:00"), "JA1ABC", "null", "REF001CL"),
             message(at("2026-12-12T21:00:01"), hostile),
             callsign(at("2026-12-12T21:10:00"), "N1DEMO", "\"UR?\""),
         })
        EXPECT_FALSE(page::take_event(m, object, false));
    const json heard = json::parse(page::heard_json(m, NOW));
    ASSERT_EQ(heard["stations"].size(), 2u);
    const json& n1 = heard["stations"][0];
    EXPECT_EQ(n1["call"], "N1DEMO");
    EXPECT_EQ(n1["times"], 3);
    EXPECT_EQ(n1["today"], 2);
    EXPECT_EQ(n1["mark"], "UR?");
    EXPECT_EQ(n1["message"], "");  // the old message went with the old call
    EXPECT_EQ(n1["first"], "2026-12-11 23:59:00");
    EXPECT_EQ(n1["last"], "2026-12-12 21:10:00");
    EXPECT_EQ(n1["time"], at("2026-12-12T21:10:00"));
    EXPECT_EQ(n1["rpt2"], "N0RPT  G");
    EXPECT_EQ(n1["watched"], false);
    const json& ja = heard["stations"][1];
    EXPECT_EQ(ja["call"], "JA1ABC");
    EXPECT_EQ(ja["message"], hostile);
    EXPECT_TRUE(ja["mark"].is_null());
    EXPECT_EQ(ja["ur"], "REF001CL");
    EXPECT_EQ(ja["watched"], true);
    // The next day nobody was heard today.
    EXPECT_EQ(json::parse(page::heard_json(m, at("2026-12-13T00:00:01")))["stations"][0]["today"], 0);

    // The page's CSV: --heard --csv's columns and rules (controls as the
    // table shows them), then the page's own columns.
    const std::string csv = page::heard_csv(m, NOW);
    EXPECT_EQ(csv.substr(0, csv.find('\r')), "call,suffix,times,first,last,ur,ur_kind,rpt1,message,rpt2,mark,today,watched");
    EXPECT_NE(csv.find("\r\nN1DEMO,9100,3,2026-12-11 23:59:00,2026-12-12 21:10:00,CQCQCQ,cq,N0RPT  B,,N0RPT  G,UR?,2,false\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",\"<script>alert(1)</script>\"\"><svg onload=x>{{7*7}}.[2J.\","), std::string::npos) << csv;
    // The filter's rows only: a prefix in any case.
    const auto calls = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = text.find("\r\n"); at + 2 < text.size(); at = text.find("\r\n", at + 2))
            out.push_back(text.substr(at + 2, text.find(',', at + 2) - at - 2));
        return out;
    };
    EXPECT_EQ(calls(page::heard_csv(m, NOW, {"ja1", ""})), std::vector<std::string>{"JA1ABC"});
    EXPECT_EQ(calls(page::heard_csv(m, NOW, {"X", ""})), std::vector<std::string>{});
    EXPECT_EQ(calls(page::heard_csv(m, NOW, {"", "tokyo"})), std::vector<std::string>{});  // no stations here
}

TEST(LastHeard, RecentKeepsTheLastHundredTransmissionsWithTheirMessages) {
    page::last_heard m;
    page::take_event(m, message(at("2026-12-12T20:00:00"), "before any call"), false);
    for (int i = 0; i < 150; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-12T20:%02d:%02d", i / 60, i % 60);
        page::take_event(m, callsign(at(time), "N" + std::to_string(i)), false);
        page::take_event(m, message(at(time), "m" + std::to_string(i)), false);
    }
    const json recent = json::parse(page::recent_json(m));
    ASSERT_EQ(recent["events"].size(), 200u);
    EXPECT_EQ(recent["events"][0]["my"], "N50");
    EXPECT_EQ(recent["events"][1]["text"], "m50");
    EXPECT_EQ(recent["events"][199]["text"], "m149");
}

// A flood of messages from the air, no call between them, before any call
// and after one: each run keeps its newest few.
TEST(LastHeard, RecentKeepsAFewMessagesOfAFlood) {
    page::last_heard m;
    for (const std::string call : {"", "N1DEMO"}) {
        if (!call.empty()) page::take_event(m, callsign(at("2026-12-12T20:00:00"), call), false);
        for (int i = 0; i < 10000; ++i)
            page::take_event(m, message(at("2026-12-12T20:00:01"), call + " m" + std::to_string(i)), false);
    }
    const json recent = json::parse(page::recent_json(m));
    ASSERT_EQ(recent["events"].size(), 2 * page::MESSAGES_PER_TRANSMISSION + 1) << recent.dump();
    EXPECT_EQ(recent["events"][0]["text"], " m9996");
    EXPECT_EQ(recent["events"][4]["my"], "N1DEMO");
    EXPECT_EQ(recent["events"][8]["text"], "N1DEMO m9999");
}

// A message after a cut frame may be the cut report's own bytes: the page's
// list gives it to no station, and its recent list keeps the cut between
// the call and that message (one cut for several in a row, none before
// any call), so that the page pairs them no more than the list does.
TEST(LastHeard, NoMessageAcrossACutFrame) {
    page::last_heard m;
    const std::string cut = json{{"time", at("2026-12-12T21:00:02")}, {"event", "cut_frame"}, {"frame", "FD"}}.dump();
    for (const std::string& object : {
             cut,
             callsign(at("2026-12-12T21:00:00"), "N1DEMO"),
             message(at("2026-12-12T21:00:01"), "its own"),
             cut,
             cut,
             message(at("2026-12-12T21:00:03"), "forged"),
         })
        EXPECT_FALSE(page::take_event(m, object, false));
    EXPECT_EQ(json::parse(page::heard_json(m, NOW))["stations"][0]["message"], "its own");
    const json recent = json::parse(page::recent_json(m));
    ASSERT_EQ(recent["events"].size(), 4u) << recent.dump();
    EXPECT_EQ(recent["events"][2]["event"], "cut_frame");
    EXPECT_EQ(recent["events"][3]["text"], "forged");
}

// Whatever the air or a publisher sends, the recent list keeps its
// transmissions, few messages each, within its bytes: events written with
// a space after the colon (as most JSON writers do), messages carrying a
// nested {"event":"callsign"}, and one call followed by messages and cut
// frames in turn; for one station and for a dashboard's.
TEST(LastHeard, RecentStaysBoundedWhateverTheEventsLookLike) {
    const auto spaced = [](std::string object) {
        for (std::size_t at = 0; (at = object.find("\":", at)) != std::string::npos; at += 3) object.insert(at + 2, " ");
        return object;
    };
    const std::string cut = json{{"time", at("2026-12-12T21:00:02")}, {"event", "cut_frame"}, {"frame", "FD"}}.dump();
    const struct {
        const char* name;
        std::function<std::vector<std::string>(int)> objects;  // the i-th step's
        std::size_t transmissions;
    } cases[] = {
        {"spaced", [&](int i) { return std::vector<std::string>{spaced(callsign(at("2026-12-12T21:00:00"), "N" + std::to_string(i))),
                                                                 spaced(message(at("2026-12-12T21:00:01"), "73")), spaced(cut)}; },
         100},
        {"nested", [&](int i) {
             json j = json::parse(message(at("2026-12-12T21:00:01"), std::string(1000, 'x') + std::to_string(i)));
             j["pad"] = {{"event", "callsign"}};
             return std::vector<std::string>{j.dump()};
         }, 1},
        {"cuts", [&](int i) { return std::vector<std::string>{message(at("2026-12-12T21:00:01"), "m" + std::to_string(i)), cut}; }, 2},
    };
    for (const auto& c : cases)
        for (const bool many : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (many ? " dashboard" : ""));
            page::last_heard m;
            m.dashboard = many;
            page::page_delta d;
            std::string shown;
            const auto take = [&](const std::string& object) {
                if (many) page::take_station_event(m, "tokyo", object, "mqtt", &d, &shown);
                else page::take_event(m, object, false);
            };
            take(callsign(at("2026-12-12T21:00:00"), "N1DEMO"));
            for (int i = 0; i < 15000; ++i)
                for (const std::string& object : c.objects(i)) take(object);
            const json recent = json::parse(page::recent_json(m));
            EXPECT_EQ(recent["transmissions"].size(), c.transmissions);
            EXPECT_LE(recent["events"].size(), c.transmissions * (page::MESSAGES_PER_TRANSMISSION + 2));
            EXPECT_LE(m.recent_bytes, page::RECENT_BYTES);
            EXPECT_LE(page::recent_json(m).size(), 2 * page::RECENT_BYTES);
        }
}

// Times before 1970 and far ahead of the page's clock are refused by one
// rule, for events and snapshot rows alike; a time just after 1970 west
// of Greenwich (a local time before it) counts in the activity's ring.
TEST(LastHeard, TimesBefore1970OrFarAheadAreRefused) {
    page::last_heard m;
    m.now_ms = 1796992200000;  // 2026-12-12T12:30:00Z
    for (const char* time : {"1969-12-31T23:59:59.000Z", "0000-01-01T00:00:00.000Z", "1970-01-01T03:00:00.000+05:00",
                             "2026-12-14T12:30:00.001Z", "9999-12-31T23:59:59.999Z"}) {
        SCOPED_TRACE(time);
        for (int i = 0; i < 200; ++i) EXPECT_FALSE(page::take_event(m, callsign(time, "OLD"), false));
        page::page_delta d;
        std::string shown;
        m.dashboard = true;
        EXPECT_FALSE(page::take_station_event(m, "tokyo", callsign(time, "OLD"), "mqtt", &d, &shown));
        page::take_station_snapshot(m, "tokyo", json{{"stations", {{{"call", "OLD"}, {"time", time}}}}}.dump(), &d.rows);
        EXPECT_TRUE(d.rows.empty());
        m.dashboard = false;
    }
    EXPECT_EQ(json::parse(page::heard_json(m, NOW))["stations"].size(), 0u);
    EXPECT_EQ(json::parse(page::recent_json(m))["events"].size(), 0u);
    for (const page::activity_bucket& b : m.buckets) EXPECT_EQ(b.count, 0);
    EXPECT_TRUE(json::parse(page::status_json(m, NOW))["last_report"].is_null());
    // The first second of 1970 UTC, at -05:00: ten-minute step -30.
    page::take_event(m, callsign("1969-12-31T19:00:00.000-05:00", "EARLY"), false);
    EXPECT_EQ(m.buckets[page::BUCKETS - 30].count, 1);
}

TEST(LastHeard, ActivityCountsTenMinutesOfTheLastDayAndTheBusiest) {
    page::last_heard m;
    for (const char* time : {"2026-12-11T21:39:59", "2026-12-11T21:40:00", "2026-12-12T21:20:00", "2026-12-12T21:29:59"})
        page::take_event(m, callsign(at(time), "N1DEMO"), false);
    page::take_event(m, callsign(at("2026-12-12T21:21:00"), "N2TEST"), false);
    page::take_event(m, callsign(at("2026-12-12T00:05:00"), "N2TEST"), false);
    const json a = json::parse(page::activity_json(m, NOW));
    EXPECT_EQ(a["bucket_minutes"], 10);
    EXPECT_EQ(a["end"], NOW);
    ASSERT_EQ(a["counts"].size(), 144u);
    // The last column holds 21:30, so 21:20 is the one before; 21:40 of
    // yesterday is the first, 21:39 of yesterday is gone.
    EXPECT_EQ(a["counts"][143], 0);
    EXPECT_EQ(a["counts"][142], 3);
    EXPECT_EQ(a["counts"][0], 1);
    EXPECT_EQ(a["counts"][14], 1);  // 00:00 to 00:10, 129 columns before 21:30
    int total = 0;
    for (const auto& c : a["counts"]) total += c.get<int>();
    EXPECT_EQ(total, 5);
    EXPECT_EQ(a["busiest"], json::parse(R"([{"call":"N1DEMO","times":3},{"call":"N2TEST","times":2}])"));
    // A report a day old that comes after today's (a record read late)
    // falls on today's column in the ring: it counts nowhere.
    page::take_event(m, callsign(at("2026-12-11T21:21:00"), "N3LATE"), false);
    EXPECT_EQ(json::parse(page::activity_json(m, NOW)), a);
}

// The columns are ten minutes of the page's clock, whatever zone a station
// wrote its events in: a dashboard at +09:00 hears stations at UTC, at
// +05:45 and at -03:30, each call in the column of its instant.
TEST(LastHeard, ActivityColumnsAreThePagesClocksWhateverAnEventsZone) {
    page::last_heard m;
    page::set_offset(m, NOW);  // 21:30 at +09:00 is 12:30 UTC
    const struct {
        std::string time;
        int column;
    } calls[] = {
        {at("2026-12-12T12:25:00", "+00:00"), 142},  // 21:25 here
        {at("2026-12-12T18:12:00", "+05:45"), 142},  // 12:27 UTC: 21:27 here
        {at("2026-12-12T09:05:00", "-03:30"), 143},  // 12:35 UTC: 21:35 here
        {at("2026-12-12T11:29:59", "+00:00"), 136},  // 20:29:59 here
    };
    for (const auto& c : calls) page::take_event(m, callsign(c.time, "N1" + std::to_string(c.column)), false);
    const json a = json::parse(page::activity_json(m, NOW));
    int total = 0;
    for (const auto& c : a["counts"]) total += c.get<int>();
    EXPECT_EQ(total, 4);
    EXPECT_EQ(a["counts"][142], 2);
    EXPECT_EQ(a["counts"][143], 1);
    EXPECT_EQ(a["counts"][136], 1);
}

// A column counts every call, but remembers only so many calls for the
// busiest: a flood of new calls costs no memory past that.
TEST(LastHeard, ActivityRemembersABoundedNumberOfCallsAColumn) {
    page::last_heard m;
    for (std::size_t i = 0; i < page::MOST_CALLS_PER_BUCKET; ++i)
        page::take_event(m, callsign(at("2026-12-12T21:21:00"), "C" + std::to_string(i)), false);
    for (int i = 0; i < 5; ++i) page::take_event(m, callsign(at("2026-12-12T21:22:00"), "LATE"), false);
    const json a = json::parse(page::activity_json(m, NOW));
    EXPECT_EQ(a["counts"][142], page::MOST_CALLS_PER_BUCKET + 5);
    for (const json& b : a["busiest"]) EXPECT_NE(b["call"], "LATE");
}

TEST(LastHeard, TheLineStateFollowsThisRunOnly) {
    page::last_heard m;
    json s = json::parse(page::status_json(m, NOW));
    EXPECT_EQ(s["line"], json::parse(R"({"state":"waiting","since":null,"port":null})"));
    EXPECT_TRUE(s["broker"].is_null());
    EXPECT_TRUE(s["last_report"].is_null());
    EXPECT_EQ(s["utc_offset_minutes"], 540);
    // A record's old events tell nothing about this run's line.
    EXPECT_FALSE(page::take_event(m, simple(at("2026-12-12T10:00:00"), "ready"), true));
    EXPECT_EQ(json::parse(page::status_json(m, NOW))["line"]["state"], "waiting");

    const struct {
        std::string object;  // empty: the port opens
        const char* state;
        const char* port;
    } steps[] = {
        {simple(at("2026-12-12T21:00:00"), "line_wait", "/dev/ttyUSB0"), "waiting", "/dev/ttyUSB0"},
        {"", "setup", "/dev/ttyUSB0"},
        {simple(at("2026-12-12T21:00:02"), "ready"), "ready", "/dev/ttyUSB0"},
        {simple(at("2026-12-12T21:05:00"), "line_lost"), "lost", "/dev/ttyUSB0"},
        {simple(at("2026-12-12T21:06:00"), "open_error"), "waiting", nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        if (step.object.empty()) page::line_opened(m, "/dev/ttyUSB0", at("2026-12-12T21:00:01"));
        else EXPECT_TRUE(page::take_event(m, step.object, false));
        s = json::parse(page::status_json(m, NOW));
        EXPECT_EQ(s["line"]["state"], step.state);
        EXPECT_EQ(s["line"]["port"], step.port ? json(step.port) : json(nullptr));
    }
    EXPECT_EQ(s["line"]["since"], at("2026-12-12T21:06:00"));

    m.broker.url = "mqtt://b:1883";
    EXPECT_TRUE(page::broker_now(m, false, NOW));
    EXPECT_FALSE(page::broker_now(m, false, NOW));
    EXPECT_TRUE(page::broker_now(m, true, at("2026-12-12T21:31:00")));
    s = json::parse(page::status_json(m, NOW));
    EXPECT_EQ(s["broker"], json::parse(R"({"url":"mqtt://b:1883","state":"connected","since":")" +
                                       at("2026-12-12T21:31:00") + "\"}"));
}

TEST(LastHeard, StationsAreBounded) {
    page::last_heard m;
    for (std::size_t i = 0; i <= page::MOST_STATIONS; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-12T%02zu:%02zu:%02zu", i / 3600, i / 60 % 60, i % 60);
        page::take_event(m, callsign(at(time), "S" + std::to_string(i)), false);
    }
    EXPECT_EQ(m.list.stations.size(), page::MOST_STATIONS);
    EXPECT_EQ(m.list.stations.count("S0"), 0u);
    EXPECT_EQ(m.list.stations.count("S1"), 1u);
}

// A call's detail: its last transmissions, newest first, each with the
// messages that followed it (a repeat of one adds nothing), text from the
// air as it came; a call no longer held has none.
TEST(LastHeard, EachCallsLastTransmissionsNewestFirstWithTheirMessages) {
    page::last_heard m;
    const std::string hostile = "<img src=x onerror=alert(1)>\"\x1b[2J\u202e";
    for (std::size_t i = 0; i < page::CALL_HISTORY + 5; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T20:%02zu:00", i);
        page::take_event(m, callsign(at(t), "N1DEMO", i % 2 ? "\"UR?\"" : "null"), false);
        std::snprintf(t, sizeof t, "2026-12-12T20:%02zu:01", i);
        page::take_event(m, message(at(t), "m" + std::to_string(i)), false);
        page::take_event(m, message(at(t), "m" + std::to_string(i)), false);  // the radio says it again
    }
    page::take_event(m, callsign(at("2026-12-12T21:00:00"), "JA1ABC"), false);
    page::take_event(m, message(at("2026-12-12T21:00:01"), hostile), false);
    page::take_event(m, message(at("2026-12-12T21:00:02"), "2nd"), false);
    const json n1 = json::parse(page::call_history_json(m, "N1DEMO"));
    EXPECT_EQ(n1["call"], "N1DEMO");
    ASSERT_EQ(n1["transmissions"].size(), page::CALL_HISTORY);
    const json& newest = n1["transmissions"][0];
    EXPECT_EQ(newest, json::parse(R"({"time":")" + at("2026-12-12T20:54:00") +
                                  R"(","station":null,"suffix":"9100","ur":"CQCQCQ","ur_kind":"cq",)"
                                  R"("rpt1":"N0RPT  B","rpt2":"N0RPT  G","mark":null,"messages":["m54"]})"));
    EXPECT_EQ(n1["transmissions"][1]["mark"], "UR?");
    EXPECT_EQ(n1["transmissions"].back()["messages"], json::array({"m5"}));
    EXPECT_EQ(json::parse(page::call_history_json(m, "JA1ABC"))["transmissions"][0]["messages"],
              json::array({hostile, "2nd"}));
    EXPECT_EQ(page::call_history_json(m, "N0BODY"), "");
}

// Each call's transmissions are bounded, and all of them together in bytes
// however large their messages; the oldest taken makes room, and a call's
// go with its row.
TEST(LastHeard, PastTransmissionsStayWithinTheirBytesAndLeaveWithTheirRow) {
    page::last_heard m;
    const std::string huge(3900, 'x');
    const std::size_t calls = 2000;
    for (std::size_t i = 0; i < calls; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T%02zu:%02zu:%02zu", i / 3600, i / 60 % 60, i % 60);
        page::take_event(m, callsign(at(t), "S" + std::to_string(i)), false);
        for (int k = 0; k < 6; ++k) page::take_event(m, message(at(t), huge + std::to_string(k)), false);
    }
    EXPECT_LE(m.history.bytes, page::HISTORY_BYTES);
    EXPECT_GT(m.history.bytes, page::HISTORY_BYTES - 20 * 1024);
    std::size_t bytes = 0, entries = 0;
    for (const page::past_call& p : m.history.all) bytes += p.bytes;
    for (const auto& [call, mine] : m.history.by_call) entries += mine.size();
    EXPECT_EQ(bytes, m.history.bytes);
    EXPECT_EQ(entries, m.history.all.size());
    EXPECT_EQ(page::call_history_json(m, "S0"), "");  // taken first, gone first
    const json last = json::parse(page::call_history_json(m, "S" + std::to_string(calls - 1)));
    ASSERT_EQ(last["transmissions"][0]["messages"].size(), page::HISTORY_MESSAGES);
    EXPECT_EQ(last["transmissions"][0]["messages"][3], huge + "5");
    EXPECT_GE(page::held_bytes(m), m.history.bytes);

    page::last_heard small;
    for (std::size_t i = 0; i <= page::MOST_STATIONS; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T%02zu:%02zu:%02zu", i / 3600, i / 60 % 60, i % 60);
        page::take_event(small, callsign(at(t), "S" + std::to_string(i)), false);
    }
    EXPECT_EQ(page::call_history_json(small, "S0"), "");  // its row made room
    EXPECT_NE(page::call_history_json(small, "S1"), "");
    EXPECT_EQ(small.history.by_call.size(), page::MOST_STATIONS);
}

// The header's flags per repeater port, for the local day: yesterday's do
// not count, the next day starts anew, and the ports are bounded.
TEST(LastHeard, TodaysFlagsPerRepeaterPort) {
    page::last_heard m;
    const auto flagged = [](const char* time, const char* mark, const char* rpt1) {
        json j = json::parse(callsign(at(time), "N1DEMO", mark));
        j["rpt1"] = rpt1;
        return j.dump();
    };
    for (const std::string& object : {
             flagged("2026-12-11T23:59:59", "\"RPT?\"", "N0RPT  B"),
             flagged("2026-12-12T00:00:00", "\"RPT?\"", "N0RPT  B"),
             flagged("2026-12-12T08:00:00", "\"UR?\"", "N0RPT  B"),
             flagged("2026-12-12T09:00:00", "\"RPT?\"", "N0RPT  B"),
             flagged("2026-12-12T10:00:00", "\"UR?\"", "N0RPT  A"),
             flagged("2026-12-12T11:00:00", "null", "N0RPT  C"),
         })
        page::take_event(m, object, false);
    EXPECT_EQ(json::parse(page::activity_json(m, NOW))["marks"],
              json::parse(R"([{"station":null,"rpt1":"N0RPT  A","rpt":0,"ur":1},)"
                          R"({"station":null,"rpt1":"N0RPT  B","rpt":2,"ur":1}])"));
    EXPECT_EQ(json::parse(page::activity_json(m, at("2026-12-13T00:00:01")))["marks"], json::array());
    page::take_event(m, flagged("2026-12-13T00:00:02", "\"UR?\"", "N0RPT  B"), false);
    EXPECT_EQ(json::parse(page::activity_json(m, at("2026-12-13T00:00:03")))["marks"],
              json::parse(R"([{"station":null,"rpt1":"N0RPT  B","rpt":0,"ur":1}])"));
    for (std::size_t i = 0; i < page::MOST_MARK_PORTS + 50; ++i)
        page::take_event(m, flagged("2026-12-13T00:01:00", "\"UR?\"", ("P" + std::to_string(i)).c_str()), false);
    EXPECT_EQ(m.marks.size(), page::MOST_MARK_PORTS);
}

// A record of weeks: only its last day is read, found without reading the
// rest, and only as far as the monitor found it at the start.
TEST(LastHeard, HistoryIsTheRecordsLastDay) {
    std::string text;
    for (int day = 1; day <= 11; ++day)
        for (int i = 0; i < 3000; ++i) {
            char time[32];
            std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d", day, i / 150, i / 3 % 50, i % 60);
            text += callsign(at(time), day == 11 ? "TODAY" : "OLD" + std::to_string(day)) + "\n";
        }
    text += "not an event\n";
    // A line at the very start whose clock was wrong: read only if the
    // search went towards the start of the record instead of its last day.
    text.insert(0, callsign(at("2026-12-11T12:00:00"), "EARLY") + "\n");
    const long long limit = static_cast<long long>(text.size());
    text += callsign(at("2026-12-12T21:29:00"), "LIVE") + "\n";  // comes live, not from the file
    fake::reset();
    fake::the.files["heard.jsonl"] = text;
    std::string reason;
    const platform::file_t file = platform::open_read("heard.jsonl", &reason);
    ASSERT_GT(text.size(), 4u << 20);

    page::last_heard m;
    heard::time_stamp since{};
    ASSERT_TRUE(heard::read_time_stamp(at("2026-12-11T00:00:00"), &since));
    page::read_history(m, file, limit, since.instant_ms);
    ASSERT_EQ(m.list.stations.size(), 1u);
    EXPECT_EQ(m.list.stations.begin()->first, "TODAY");
    EXPECT_EQ(m.list.stations.begin()->second.times, 3000);
    EXPECT_EQ(m.line.state, "waiting");
    // The call's last transmissions, from the record as from the air.
    const json past = json::parse(page::call_history_json(m, "TODAY"))["transmissions"];
    ASSERT_EQ(past.size(), page::CALL_HISTORY);
    EXPECT_EQ(past[0]["time"], at("2026-12-11T19:49:59"));  // the record's last
}

// --- a dashboard: many stations ----------------------------------------------

struct dashboard {
    page::last_heard m;
    dashboard() { m.dashboard = true; }
    std::vector<std::string> event(const std::string& station, const std::string& object, bool* taken = nullptr) {
        page::page_delta changed;
        std::string shown;
        const bool t = page::take_station_event(m, station, object, "mqtt", &changed, &shown);
        if (taken) *taken = t;
        return changed.rows;
    }
    void snapshot(const std::string& station, const std::string& payload) {
        std::vector<std::string> calls;
        page::take_station_snapshot(m, station, payload, &calls);
    }
    json rows() { return json::parse(page::heard_json(m, NOW))["stations"]; }
};

TEST(Dashboard, EachRowSaysWhoHeardItAndCountsATransmissionOnce) {
    dashboard d;
    // One transmission heard by three receivers, one heard by one; the
    // message goes with the call its own receiver heard before it.
    d.event("tokyo", callsign(at("2026-12-12T21:00:00"), "JA1ZZZ"));
    d.event("osaka", callsign(at("2026-12-12T21:00:01"), "JA1ZZZ"));
    d.event("osaka", callsign(at("2026-12-12T21:05:00"), "JA3BBB"));
    d.event("hill", callsign(at("2026-12-12T21:00:02"), "JA1ZZZ"));
    d.event("tokyo", message(at("2026-12-12T21:00:03"), "73"));
    const json rows = d.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["call"], "JA3BBB");
    const json& z = rows[1];
    EXPECT_EQ(z["times"], 1);
    EXPECT_EQ(z["time"], at("2026-12-12T21:00:02"));  // the last to hear it
    EXPECT_EQ(z["first"], "2026-12-12 21:00:00");
    const json by = z["heard_by"];
    ASSERT_EQ(by.size(), 3u);
    EXPECT_EQ(by[0]["station"], "hill");
    EXPECT_EQ(by[2]["station"], "tokyo");
    EXPECT_EQ(by[2]["time"], at("2026-12-12T21:00:00"));
    // One row of the page's stream says the same as the list.
    EXPECT_EQ(json::parse(page::station_row_json(d.m, "JA1ZZZ", NOW)), z);
    EXPECT_EQ(page::station_row_json(d.m, "NOBODY", NOW), "");
    // The CSV tells who heard each, and keeps what one station heard.
    const std::string csv = page::heard_csv(d.m, NOW, {"", "hill"});
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "call,suffix,times,first,last,ur,ur_kind,rpt1,message,rpt2,mark,today,watched,heard_by");
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2, 7), "JA1ZZZ,");
    EXPECT_NE(csv.find(",hill " + at("2026-12-12T21:00:02") + " 1; osaka " + at("2026-12-12T21:00:01") + " 1; tokyo " +
                       at("2026-12-12T21:00:00") + " 1\r\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
    // The recent list tells which station heard each, the message with
    // the call its own receiver heard (the events in the order of their
    // transmissions).
    const json recent = json::parse(page::recent_json(d.m));
    EXPECT_EQ(recent["events"][0]["station"], "tokyo");
    EXPECT_EQ(recent["events"][1]["text"], "73");
    const json& tokyo = recent["transmissions"][0];
    EXPECT_EQ(tokyo["station"], "tokyo");
    EXPECT_EQ(tokyo["call"]["my"], "JA1ZZZ");
    EXPECT_EQ(tokyo["message"]["text"], "73");
    EXPECT_TRUE(recent["transmissions"][1]["message"].is_null());
}

// Each receiver's hearing of a call is its own: a station's message goes
// with that station's call alone, and its flags count as its own; a row
// that made room takes its transmissions with it.
TEST(Dashboard, EachReceiversTransmissionsAndFlagsAreItsOwn) {
    dashboard d;
    d.event("tokyo", callsign(at("2026-12-12T21:00:00"), "JA1ZZZ"));
    d.event("hill", callsign(at("2026-12-12T21:00:01"), "JA1ZZZ", "\"UR?\""));
    d.event("tokyo", message(at("2026-12-12T21:00:02"), "from tokyo"));
    d.event("hill", message(at("2026-12-12T21:00:03"), "from hill"));
    const json t = json::parse(page::call_history_json(d.m, "JA1ZZZ"))["transmissions"];
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]["station"], "hill");
    EXPECT_EQ(t[0]["messages"], json::array({"from hill"}));
    EXPECT_EQ(t[0]["mark"], "UR?");
    EXPECT_EQ(t[1]["station"], "tokyo");
    EXPECT_EQ(t[1]["messages"], json::array({"from tokyo"}));
    const json marks = json::parse(page::activity_json(d.m, NOW))["marks"];
    EXPECT_EQ(marks, json::parse(R"([{"station":"hill","rpt1":"N0RPT  B","rpt":0,"ur":1},)"
                                 R"({"station":"tokyo","rpt1":"N0RPT  B","rpt":1,"ur":0}])"));
    // Hill, offline, makes room for a thousand other stations: its
    // transmissions go with its rows, tokyo's stay.
    d.event("hill", callsign(at("2026-12-12T21:10:00"), "JA9HIL"));
    page::take_station_status(d.m, "hill", "offline", false, NOW);
    for (std::size_t i = 0; i < page::MOST_MONITORS; ++i)
        page::take_station_status(d.m, "s" + std::to_string(i), "online", false, NOW);
    ASSERT_EQ(d.m.monitors.count("hill"), 0u);
    const json left = json::parse(page::call_history_json(d.m, "JA1ZZZ"))["transmissions"];
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["station"], "tokyo");
    EXPECT_EQ(page::call_history_json(d.m, "JA9HIL"), "");
}

TEST(Dashboard, ABrokersSecondDeliveryAndTheSameSnapshotAgainChangeNothing) {
    dashboard d;
    const std::string e = callsign(at("2026-12-12T21:00:00"), "JA1AAA");
    bool taken = false;
    EXPECT_EQ(d.event("tokyo", e, &taken), std::vector<std::string>{"JA1AAA"});
    EXPECT_TRUE(taken);
    EXPECT_TRUE(d.event("tokyo", e, &taken).empty());
    EXPECT_FALSE(taken);
    // The same object from another station is that station's reception.
    d.event("osaka", e, &taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(d.rows()[0]["times"], 1);
    EXPECT_EQ(json::parse(page::recent_json(d.m))["events"].size(), 2u);

    // tokyo's snapshot: a row newer than what the dashboard has, one older.
    const json snap = {{"stations",
                        {{{"call", "JA1AAA"}, {"times", 4}, {"first", "2026-12-12 20:00:00"},
                          {"last", "2026-12-12 21:10:00"}, {"time", at("2026-12-12T21:10:00")}, {"message", "hi"}},
                         {{"call", "JA2OLD"}, {"times", 2}, {"first", "2026-12-12 19:00:00"},
                          {"last", "2026-12-12 19:30:00"}, {"time", at("2026-12-12T19:30:00")}},
                         {{"call", 7}}, "no row"}}};
    std::vector<std::string> calls;
    page::take_station_snapshot(d.m, "tokyo", snap.dump(), &calls);
    EXPECT_EQ(calls, (std::vector<std::string>{"JA1AAA", "JA2OLD"}));
    const std::string after = page::heard_json(d.m, NOW);
    calls.clear();
    page::take_station_snapshot(d.m, "tokyo", snap.dump(), &calls);
    page::take_station_snapshot(d.m, "tokyo", "not JSON", &calls);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(page::heard_json(d.m, NOW), after);
    const json rows = d.rows();
    EXPECT_EQ(rows[0]["times"], 4);
    EXPECT_EQ(rows[0]["first"], "2026-12-12 20:00:00");
    EXPECT_EQ(rows[0]["message"], "hi");
    EXPECT_EQ(rows[1]["call"], "JA2OLD");
}

TEST(Dashboard, StationsStateFromTheirStatus) {
    dashboard d;
    const std::string seen = at("2026-12-12T21:20:00");
    EXPECT_TRUE(page::take_station_status(d.m, "tokyo", "online", true, seen));
    EXPECT_FALSE(page::take_station_status(d.m, "tokyo", "online", false, seen));
    EXPECT_FALSE(page::take_station_status(d.m, "tokyo", "<b>", false, seen));
    EXPECT_TRUE(page::take_station_status(d.m, "tokyo", "offline", false, seen));
    d.event("tokyo", callsign(at("2026-12-12T21:00:00"), "JA1AAA"));
    const json st = json::parse(page::status_json(d.m, NOW));
    EXPECT_TRUE(st["dashboard"]);
    EXPECT_TRUE(st["line"].is_null());
    ASSERT_EQ(st["stations"].size(), 1u);
    EXPECT_EQ(st["stations"][0]["state"], "offline");
    EXPECT_EQ(st["stations"][0]["since"], seen);  // seen as it happened
    EXPECT_EQ(st["stations"][0]["last_report"], at("2026-12-12T21:00:00"));
    EXPECT_EQ(json::parse(page::monitor_json(d.m, "tokyo")), st["stations"][0]);
}

TEST(Dashboard, RowsOfAllStationsAreBoundedTheLongestUnheardMakingRoom) {
    dashboard d;
    for (std::size_t i = 0; i < page::MOST_ROWS + 10; ++i) {
        char t[32], call[16];
        std::snprintf(t, sizeof t, "2026-12-12T%02zu:%02zu:%02zu", i / 3600 % 24, i / 60 % 60, i % 60);
        std::snprintf(call, sizeof call, "C%zu", i / 2);
        d.event(i % 2 ? "a" : "b", callsign(at(t), call));
    }
    // Full, the eighth heard longest ago made room at once.
    EXPECT_EQ(d.m.rows, page::MOST_ROWS - page::MOST_ROWS / 8 + 9);
    std::size_t held = 0;
    for (const auto& [name, mon] : d.m.monitors) held += mon.list.stations.size();
    EXPECT_EQ(held, d.m.rows);
    EXPECT_EQ(d.m.monitors.at("b").list.stations.count("C0"), 0u);  // the first heard went first
    const std::string newest = "C" + std::to_string((page::MOST_ROWS + 9) / 2);
    EXPECT_EQ(d.m.monitors.at("a").list.stations.count(newest), 1u);
    EXPECT_EQ(d.m.monitors.at("b").list.stations.count("C" + std::to_string(page::MOST_ROWS / 16)), 0u);
}

// The list a page at a time: the pages, followed by their "next", are the
// whole list in its order, each within its count and bytes.
TEST(Dashboard, TheHeardListAPageAtATime) {
    dashboard d;
    for (int i = 0; i < 2500; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60 / 2 * 2);
        d.event(i % 3 ? "a" : "b", callsign(at(t), "C" + std::to_string(i % 2300)));
    }
    const json whole = d.rows();
    ASSERT_GT(whole.size(), page::HEARD_PAGE_ROWS);
    for (const std::size_t limit : {std::size_t{700}, std::size_t{1000000}}) {
        SCOPED_TRACE(limit);
        json all = json::array();
        std::string after;
        int pages = 0;
        for (; pages < 3000; ++pages) {
            const std::string text = page::heard_page_json(d.m, NOW, limit, after);
            EXPECT_LE(text.size(), page::HEARD_PAGE_BYTES + 64);
            const json one = json::parse(text);
            EXPECT_LE(one["stations"].size(), std::clamp<std::size_t>(limit, 1, page::HEARD_PAGE_ROWS));
            for (const json& row : one["stations"]) all.push_back(row);
            if (!one.contains("next")) break;
            after = one["next"];
        }
        EXPECT_EQ(all, whole);
    }
    // No fewer than one row a page; a cursor that is none starts at the first.
    EXPECT_EQ(json::parse(page::heard_page_json(d.m, NOW, 0, ""))["stations"], json::array({whole[0]}));
    EXPECT_EQ(json::parse(page::heard_page_json(d.m, NOW, 1, "junk"))["stations"], json::array({whole[0]}));
}

// The live stream is one object a line: a publisher's line breaks between
// tokens (or a record's CR) never reach it.
TEST(Dashboard, AnEventIsShownOnOneLine) {
    dashboard d;
    for (const char* breaks : {"\n", "\r", "\r\n"}) {
        std::string object = message(at("2026-12-12T21:00:00"), std::string("73 ") + breaks);
        object.insert(object.find(",\"frame\""), breaks);
        page::page_delta changed;
        std::string shown;
        ASSERT_TRUE(page::take_station_event(d.m, "tokyo", object, "mqtt", &changed, &shown)) << object;
        EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos) << shown;
        const json j = json::parse(shown);
        EXPECT_EQ(j["station"], "tokyo");
        EXPECT_EQ(j["text"], std::string("73 ") + breaks);
    }
}

// Whoever may publish on the broker: a snapshot past a monitor's bounds
// is none, and names that each say "online" still keep to the bound on
// stations, the one quiet longest making room.
TEST(Dashboard, WhatAPublisherSendsIsBounded) {
    dashboard d;
    std::string rows;
    for (int i = 0; i <= page::SNAPSHOT_ROWS; ++i)
        rows += std::string(i ? "," : "") + R"({"call":"C)" + std::to_string(i) + R"(","time":")" +
                at("2026-12-12T21:00:00") + R"(","times":1})";
    d.snapshot("big", R"({"stations":[)" + rows + "]}");
    d.snapshot("huge", R"({"stations":[],"pad":")" + std::string(page::SNAPSHOT_BYTES, 'x') + R"("})");
    EXPECT_EQ(d.m.rows, 0u);
    // A count below one is a monitor's error, not a row's worth.
    d.snapshot("odd", R"({"stations":[{"call":"C1","time":")" + at("2026-12-12T21:00:00") + R"(","times":-5}]})");
    ASSERT_EQ(d.rows().size(), 1u);
    EXPECT_EQ(d.rows()[0]["times"], 1);
    // Nor one so large that counting on overflows.
    d.snapshot("odd", R"({"stations":[{"call":"C1","time":")" + at("2026-12-12T21:00:01") +
                          R"(","times":18446744073709551615,"today":9223372036854775807}]})");
    d.event("odd", callsign(at("2026-12-12T21:00:02"), "C1"));
    ASSERT_EQ(d.rows().size(), 1u);
    EXPECT_EQ(d.rows()[0]["times"], page::MOST_TIMES + 1);
    // An event far over any monitor's is none: it would be kept whole for
    // every page.
    const std::string event = callsign(at("2026-12-12T21:00:03"), "C2");
    const std::string huge = event.substr(0, event.rfind('}')) + R"(,"junk":")" +
                             std::string(page::EVENT_BYTES, 'x') + R"("})";
    bool taken = true;
    d.event("odd", huge, &taken);
    EXPECT_FALSE(taken);
    EXPECT_EQ(d.rows().size(), 1u);
    for (std::size_t i = 0; i < page::MOST_MONITORS + 50; ++i) {
        const std::string name = "s" + std::to_string(i);
        page::take_station_status(d.m, name, "online", true, "");
        d.event(name, callsign(at("2026-12-12T21:00:00"), "N1DEMO"));
    }
    EXPECT_LE(d.m.monitors.size(), page::MOST_MONITORS);
    EXPECT_EQ(d.m.monitors_left_out, 51);  // "odd" and the first fifty, counted for a list
    EXPECT_EQ(d.m.monitors.count("s0"), 0u);
    EXPECT_EQ(d.m.monitors.count("s" + std::to_string(page::MOST_MONITORS + 49)), 1u);
}

// Past the bound on stations an offline one makes room first, though it
// spoke last: live stations do not vanish while dead ones stay.
TEST(Dashboard, AnOfflineStationMakesRoomBeforeAQuietLiveOne) {
    dashboard d;
    page::take_station_status(d.m, "gone", "offline", false, NOW);
    d.event("gone", callsign(at("2026-12-12T21:29:00"), "N1GONE"));
    for (std::size_t i = 1; i < page::MOST_MONITORS; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T20:%02zu:%02zu", i / 60 % 60, i % 60);
        const std::string name = "s" + std::to_string(i);
        page::take_station_status(d.m, name, "online", true, "");
        d.event(name, callsign(at(t), "N1DEMO"));
    }
    page::take_station_status(d.m, "late", "online", false, NOW);
    EXPECT_EQ(d.m.monitors.size(), page::MOST_MONITORS);
    EXPECT_EQ(d.m.monitors.count("gone"), 0u);
    EXPECT_EQ(d.m.monitors.count("s1"), 1u);
}

// What a dashboard remembers of each station's events, to know a second
// delivery, is bounded: an event older than the last REMEMBERED_EVENTS
// is taken again.
TEST(Dashboard, TheEventsRememberedForRedeliveryAreBounded) {
    dashboard d;
    const std::string first = callsign(at("2026-12-12T20:00:00"), "JA1AAA");
    d.event("tokyo", first);
    for (std::size_t i = 0; i < page::REMEMBERED_EVENTS; ++i)
        d.event("tokyo", message(at("2026-12-12T20:00:01"), "m" + std::to_string(i)));
    bool taken = false;
    d.event("tokyo", first, &taken);
    EXPECT_TRUE(taken);
}

// A station's row swept to make room is no longer the one its next
// message belongs to: the message changes no row (and writes into no
// freed memory, which the sanitized build would report).
TEST(Dashboard, AMessageAfterItsCallsRowWasSweptChangesNoRow) {
    dashboard d;
    d.event("a", callsign(at("2026-12-12T01:00:00"), "N1OLD"));
    for (std::size_t i = 0; i < page::MOST_ROWS; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T%02zu:%02zu:%02zu", 2 + i / 3600, i / 60 % 60, i % 60);
        d.event("b", callsign(at(t), "C" + std::to_string(i)));
    }
    ASSERT_EQ(d.m.monitors.at("a").list.stations.count("N1OLD"), 0u);
    EXPECT_TRUE(d.event("a", message(at("2026-12-12T01:00:01"), "73")).empty());
    EXPECT_TRUE(d.m.monitors.at("a").list.stations.empty());
}

// No station speaks for another: a time far ahead of the dashboard's
// clock pins no row on top and moves no last report, and names that only
// say "online" make room before stations that sent calls, a named record
// never.
TEST(Dashboard, NoStationSpeaksForAnother) {
    dashboard d;
    heard::time_stamp now{};
    ASSERT_TRUE(heard::read_time_stamp(NOW, &now));
    d.m.now_ms = now.instant_ms;
    page::page_delta changed;
    std::string shown;
    ASSERT_TRUE(page::take_station_event(d.m, "hill", callsign(at("2026-12-12T21:00:00"), "JA1ZZZ"), "record", &changed,
                                         &shown));
    page::take_station_status(d.m, "tokyo", "online", true, "");
    d.event("tokyo", callsign(at("2026-12-12T21:01:00"), "JA1ZZZ"));
    const std::string report = d.m.last_report;
    // Within the clocks' slack is a report; beyond it none.
    EXPECT_TRUE(page::take_station_event(d.m, "evil", callsign(at("2026-12-12T21:40:00"), "JA9OK"), "mqtt", &changed,
                                         &shown));
    EXPECT_FALSE(page::take_station_event(d.m, "evil", callsign(at("2099-01-01T00:00:00"), "JA1ZZZ"), "mqtt", &changed,
                                          &shown));
    std::vector<std::string> calls;
    page::take_station_snapshot(d.m, "evil",
                                R"({"stations":[{"call":"JA1ZZZ","time":")" + at("2099-01-01T00:00:00") +
                                    R"(","times":1000000000,"message":"pwned","rpt1":"EVIL"}]})",
                                &calls);
    EXPECT_TRUE(calls.empty());
    const json rows = d.rows();
    EXPECT_EQ(rows[0]["call"], "JA9OK");
    EXPECT_EQ(rows[1]["call"], "JA1ZZZ");
    EXPECT_EQ(rows[1]["times"], 1);
    EXPECT_EQ(rows[1]["heard_by"].size(), 2u);
    EXPECT_EQ(d.m.last_report, at("2026-12-12T21:40:00"));
    EXPECT_NE(report, d.m.last_report);
    // A thousand names and more, each "online" with an event that is no call.
    for (std::size_t i = 0; i < page::MOST_MONITORS + 10; ++i) {
        const std::string name = "fake" + std::to_string(i);
        page::take_station_status(d.m, name, "online", true, "");
        d.event(name, R"({"time":")" + at("2026-12-12T21:20:00") + R"(","event":"ready"})");
    }
    EXPECT_LE(d.m.monitors.size(), page::MOST_MONITORS);
    for (const char* kept : {"hill", "tokyo", "evil"}) EXPECT_EQ(d.m.monitors.count(kept), 1u) << kept;
    EXPECT_EQ(d.rows()[1]["heard_by"].size(), 2u);
    // A station may say it heard a call, and as often as it likes: the row
    // shows the largest count, and who heard it shows whose claim it is;
    // the other stations' own counts stay theirs.
    d.snapshot("evil", R"({"stations":[{"call":"JA1ZZZ","time":")" + at("2026-12-12T21:30:00") +
                           R"(","times":1000000000,"today":1000000000,"message":"pwned"}]})");
    const json z = d.rows()[1];
    ASSERT_EQ(z["call"], "JA1ZZZ");
    EXPECT_EQ(z["times"], page::MOST_TIMES);
    EXPECT_EQ(z["today"], page::MOST_TIMES);
    std::map<std::string, std::pair<long long, long long>> counts;  // times, today
    for (const json& h : z["heard_by"]) counts[h["station"]] = {h["times"], h["today"]};
    EXPECT_EQ(counts, (std::map<std::string, std::pair<long long, long long>>{
                          {"evil", {page::MOST_TIMES, page::MOST_TIMES}}, {"hill", {1, 1}}, {"tokyo", {1, 1}}}));
}

// Today's count is the largest any station claims for the row's last day,
// not the count of the one that heard the call last: one receiver heard
// it three times this evening, another once, last.
TEST(Dashboard, TodaysCountIsTheLargestOfTheLastDaysAndEachStationsOwn) {
    dashboard d;
    for (const char* t : {"2026-12-12T20:00:00", "2026-12-12T20:10:00", "2026-12-12T20:20:00"})
        d.event("tokyo", callsign(at(t), "JA1ZZZ"));
    d.event("hill", callsign(at("2026-12-11T23:00:00"), "JA1ZZZ"));  // yesterday: none of today's
    d.event("hill", callsign(at("2026-12-12T21:00:00"), "JA1ZZZ"));
    const json z = d.rows()[0];
    EXPECT_EQ(z["time"], at("2026-12-12T21:00:00"));
    EXPECT_EQ(z["times"], 3);
    EXPECT_EQ(z["today"], 3);
    ASSERT_EQ(z["heard_by"].size(), 2u);
    EXPECT_EQ(z["heard_by"][0]["station"], "hill");
    EXPECT_EQ(z["heard_by"][0]["today"], 1);
    EXPECT_EQ(z["heard_by"][0]["times"], 2);
    EXPECT_EQ(z["heard_by"][1]["today"], 3);
}

// Stations write their times in zones of their own: which heard a call
// last, and the last report, go by the instant, not by the text.
TEST(Dashboard, LaterIsTheInstantWhateverTheZone) {
    dashboard d;
    const std::string tokyo = "2026-12-12T21:00:00.000+09:00";  // 12:00 UTC
    const std::string paris = "2026-12-12T13:10:00.000+01:00";  // 12:10 UTC, its text the smaller
    d.event("tokyo", callsign(tokyo, "JA1ZZZ"));
    d.event("paris", callsign(paris, "JA1ZZZ"));
    const json z = d.rows()[0];
    EXPECT_EQ(z["time"], paris);
    EXPECT_EQ(z["heard_by"][0]["station"], "paris");
    EXPECT_EQ(d.m.last_report, paris);
    // A snapshot's row the same.
    std::vector<std::string> calls;
    page::take_station_snapshot(d.m, "tokyo", R"({"stations":[{"call":"JA2YYY","time":"2026-12-12T21:05:00.000+09:00","times":1}]})", &calls);
    EXPECT_EQ(d.m.last_report, paris);
}

TEST(Dashboard, TheMonitorsSnapshotIsItsNewestRowsWithinItsBound) {
    heard::heard_list list;
    for (int i = 0; i < page::SNAPSHOT_ROWS + 5; ++i) {
        heard::event e;
        char t[32];
        std::snprintf(t, sizeof t, "2026-12-12T21:%02d:%02d", i / 60, i % 60);
        ASSERT_TRUE(heard::read_event(callsign(at(t), "S" + std::to_string(i)), &e));
        heard::add_event(list, e);
    }
    const std::string text = page::snapshot_json(list, NOW);
    EXPECT_LE(text.size(), page::SNAPSHOT_BYTES);
    const json snap = json::parse(text);
    ASSERT_EQ(snap["stations"].size(), static_cast<std::size_t>(page::SNAPSHOT_ROWS));
    EXPECT_EQ(snap["stations"][0]["call"], "S" + std::to_string(page::SNAPSHOT_ROWS + 4));
    EXPECT_EQ(snap["time"], NOW);
}

TEST(Dashboard, ARecordIsTheStationNamedAfterItsFile) {
    EXPECT_EQ(page::record_station("/var/lib/ic9100-monitor/heard.jsonl"), "heard");
    EXPECT_EQ(page::record_station("C:\\log\\osaka.json"), "osaka");
    EXPECT_EQ(page::record_station("tokyo"), "tokyo");
    EXPECT_EQ(page::record_station(".hidden"), ".hidden");
}

}  // namespace
