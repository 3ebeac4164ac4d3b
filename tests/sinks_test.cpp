// The fan-out: which sinks the options start, what each sees, and the
// watch mark every sink sees alike whatever order they were added in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "civ/report_frames.h"
#include "fake_platform.h"
#include "output/output.h"
#include "app/sink_table.h"
#include "net/mqtt.h"
#include "output/sinks.h"

namespace {

std::vector<std::string> seen;

void remember(const output::event& e, const output::when&) {
    seen.push_back(std::string(e.line, e.line_len) + (e.watched ? " watched" : ""));
}

void heard(const char* my_field) {
    const std::string text = std::string("\xFE\xFE\xE0\x7C\x20\x00\x01\x00\x01", 9) + my_field +
                             "9100CQCQCQ  N0RPT  BN0RPT  G\xFD";
    const std::vector<unsigned char> frame(text.begin(), text.end());
    civ::callsign_report r;
    ASSERT_TRUE(civ::read_callsign_report(frame.data(), static_cast<int>(frame.size()), &r));
    output::event e{.kind = output::event_kind::callsign, .line = "call\n", .line_len = 5, .frame = frame.data(),
                    .frame_len = static_cast<int>(frame.size()), .callsign = &r};
    output::emit(e);
}

output::sink_options watching(const char* list) {
    output::sink_options o;
    EXPECT_TRUE(output::read_watch_list(list, &o.watch_list));
    return o;
}

TEST(Sinks, TheWatchMarkIsTheSameForEverySinkWhateverTheOrder) {
    fake::reset();
    seen.clear();
    output::add_sink(remember);  // before the watch list's own sink
    ASSERT_TRUE(output::start_sinks(watching("N1*"), app::sink_table()));
    output::add_sink(remember);  // and after it
    heard("N1DEMO  ");
    heard("JA1ABC  ");
    output::tell(output::event_kind::ready, "ready\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"call\n watched", "call\n watched", "call\n", "call\n", "ready\n",
                                              "ready\n"}));
    EXPECT_EQ(fake::the.err, "\aWatched station heard: N1DEMO\n");
    EXPECT_EQ(fake::the.out, "call\ncall\nready\n");
}

TEST(Sinks, StartedFromTheOptionsAndSettledLastFirst) {
    fake::reset();
    output::sink_options o;
    o.log_path = "heard.log";
    o.json_path = "night.jsonl";
    o.mqtt_url = "mqtt://broker/ic9100";
    ASSERT_TRUE(output::start_sinks(o, app::sink_table()));
    output::tell(output::event_kind::ready, "ready\n");
    output::settle_sinks();
    EXPECT_EQ(fake::the.files["heard.log"], "2026-12-12 21:04:31 ready\r\n");
    EXPECT_EQ(fake::the.files["night.jsonl"], "{\"time\":\"2026-12-12T21:04:31.120+09:00\",\"event\":\"ready\"}\n");
    ASSERT_EQ(fake::the.published.size(), 1u);
    EXPECT_EQ(fake::the.published[0] + "\n", fake::the.files["night.jsonl"]);
    EXPECT_EQ(fake::the.events.front(), "mqtt start:shack");
    EXPECT_EQ(fake::the.events.back(), "mqtt finish");

    // A file that cannot be opened stops the rest: no broker is called.
    fake::reset();
    o.json_path = "missing/night.jsonl";
    EXPECT_FALSE(output::start_sinks(o, app::sink_table()));
    EXPECT_NE(fake::the.err.find("cannot open JSON record"), std::string::npos) << fake::the.err;
    EXPECT_TRUE(fake::the.events.empty() || fake::the.events.back().rfind("mqtt", 0) != 0);
}

// The broker's heard snapshot is made by the loop's tick once it is due, not
// on every report: a busy radio costs the loop a list update per report.
TEST(Sinks, TheHeardSnapshotIsMadeWhenDueAndOnceMoreAtTheEnd) {
    fake::reset();
    output::sink_options o;
    o.mqtt_url = "mqtt://broker/ic9100";
    ASSERT_TRUE(output::start_sinks(o, app::sink_table()));
    auto snapshots = [] {
        std::vector<std::string> made;
        for (const std::string& e : fake::the.events)
            if (e.rfind("mqtt snapshot:", 0) == 0) made.push_back(e);
        return made;
    };
    heard("N1DEMO  ");
    heard("N2TEST  ");
    EXPECT_TRUE(snapshots().empty());
    output::tick_sinks();  // the first is due at once
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_NE(snapshots()[0].find("N2TEST"), std::string::npos);
    heard("N3HAM   ");
    fake::the.now_ms += net::MQTT_SNAPSHOT_EVERY_MS - 1;
    output::tick_sinks();
    EXPECT_EQ(snapshots().size(), 1u);
    fake::the.now_ms += 1;
    output::tick_sinks();
    ASSERT_EQ(snapshots().size(), 2u);
    EXPECT_NE(snapshots()[1].find("N3HAM"), std::string::npos);
    fake::the.now_ms += 60000;
    output::tick_sinks();  // nothing new: nothing made
    EXPECT_EQ(snapshots().size(), 2u);
    heard("N4DX    ");
    output::settle_sinks();  // the last one before the broker is settled
    ASSERT_EQ(snapshots().size(), 3u);
    EXPECT_NE(snapshots()[2].find("N4DX"), std::string::npos);
    EXPECT_EQ(fake::the.events.back(), "mqtt finish");
}

TEST(Sinks, NoRoomIsAnErrorNotASilentDrop) {
    fake::reset();
    int added = 0;
    EXPECT_THROW(
        for (;; ++added) output::add_sink(remember), std::length_error);
    EXPECT_GE(added, 4);
    fake::reset();
    seen.clear();
    output::tell(output::event_kind::ready, "ready\n");
    EXPECT_TRUE(seen.empty());
}

}  // namespace
