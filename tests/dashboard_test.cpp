// The list printed once from brokers: how long it waits for each, and
// the bound on what it takes, at sizes a test can reach.
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"

namespace {

TEST(ListFromBrokers, WaitsForAnAnswerAndAsLongAgainAfterEachSnapshot) {
    constexpr long long START = 1000000, ANSWER = dashboard::BROKER_ANSWER_MS;
    struct wait_case {
        const char* what;
        long long now, last_snapshot;
        bool gave_up, waits;
    } const cases[] = {
        {"just started", START, 0, false, true},
        {"no answer yet", START + ANSWER - 1, 0, false, true},
        {"no answer in time", START + ANSWER, 0, false, false},
        {"a snapshot lately, past the first wait", START + ANSWER + 3000, START + 4000, false, true},
        {"none since the last for as long", START + 4000 + ANSWER, START + 4000, false, false},
        {"said why it cannot be had", START + 1, 0, true, false},
        {"stopped after snapshots, saying why", START + 4001, START + 4000, true, false},
    };
    for (const wait_case& c : cases)
        EXPECT_EQ(dashboard::still_waiting(c.now, START, c.last_snapshot, c.gave_up), c.waits) << c.what;
}

// The list's own wait and the library's keep-alive end about together: a
// silent broker is told the same whichever comes first.
TEST(ListFromBrokers, ABrokerThatOnlyDidNotAnswerIsToldAsSilent) {
    EXPECT_TRUE(dashboard::said_nothing(""));
    EXPECT_TRUE(dashboard::said_nothing("away (no answer from the broker)"));
    EXPECT_FALSE(dashboard::said_nothing("away (Connection refused)"));
    EXPECT_FALSE(dashboard::said_nothing("refused the dashboard (Connection Refused: not authorised.)"));
}

TEST(ListFromBrokers, SnapshotsPastTheBoundAreCountedNotKept) {
    dashboard::list_snapshots s;
    EXPECT_EQ(s.most_bytes, dashboard::LIST_BYTES);
    s.most_bytes = 10;
    s.take("a", "123456");
    s.take("b", "1234567");
    s.take("c", "1234");
    ASSERT_EQ(s.kept.size(), 2u);
    EXPECT_EQ(s.kept[1].first, "c");
    EXPECT_EQ(s.bytes, 10u);
    EXPECT_EQ(s.over, 1);
}

}  // namespace
