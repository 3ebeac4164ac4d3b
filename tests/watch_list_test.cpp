// The watch list: which stations it names, and how often it calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/watch_list.h"

namespace {

using namespace output;

TEST(WatchList, MatchesCallsAndPrefixesWhateverTheirCase) {
    const struct {
        const char* list;
        const char* my;  // the radio's eight bytes
        bool watched;
    } cases[] = {
        {"N1DEMO", "N1DEMO  ", true},
        {"n1demo", "N1DEMO  ", true},
        {"N1DEMO", "n1Demo  ", true},
        {"N1DEMO", "N1DEMO2 ", false},
        {"N1DEMO", "N1DEM   ", false},
        {"N1DEMO", " N1DEMO ", false},   // leading spaces count
        {"JA1*", "JA1ABC  ", true},
        {"ja1*", "JA1ABC  ", true},
        {"JA1*", "JA1     ", true},
        {"JA1*", "JA2ABC  ", false},
        {"JA1*", "JA      ", false},
        {"JA1*,N1DEMO", "N1DEMO  ", true},
        {"JA1*,N1DEMO", "JA1YKX  ", true},
        {"JA1*,N1DEMO", "N2TEST  ", false},
        {"N0RPT/B", "N0RPT/B ", true},
        {"*", "N2TEST  ", true},          // every station
        {"ABCDEFGH", "ABCDEFGH", true},  // the whole field
        {"N1DEMO", "N1DEMO\xBA ", false},
    };
    for (const auto& c : cases) {
        std::vector<watch_item> items;
        ASSERT_TRUE(read_watch_list(c.list, &items)) << c.list;
        EXPECT_EQ(is_watched(items, c.my), c.watched) << c.list << " / [" << c.my << "]";
    }
}

TEST(WatchList, RefusesWhatCouldNeverBeACall) {
    for (const char* bad : {"", ",", "N1DEMO,", ",N1DEMO", "N1DEMO,,JA1*", "JA*1", "**", "*JA1", "N1 DEMO",
                            "N1DEMO;", "N1-DEMO", "JA1\xBA", "ABCDEFGHI", "ABCDEFGHI*"}) {
        std::vector<watch_item> items;
        EXPECT_FALSE(read_watch_list(bad, &items)) << "[" << bad << "]";
    }
}

TEST(WatchList, CallsOncePerStationInEachSpanOfTime) {
    constexpr long long MINUTE = 60 * 1000, TEN = 10 * MINUTE;
    const struct {
        const char* station;
        long long at_ms;
        bool due;
    } steps[] = {
        {"N1DEMO", 0, true},
        {"N1DEMO", 1000, false},
        {"JA1ABC", 2000, true},  // each station its own clock
        {"N1DEMO", TEN - 1, false},
        {"N1DEMO", TEN, true},
        {"N1DEMO", TEN + 5 * MINUTE, false},  // counted from the last call, not from the first
        {"JA1ABC", TEN + 5 * MINUTE, true},
        {"N1DEMO", 3 * TEN, true},
    };
    alert_times times;
    for (const auto& s : steps) EXPECT_EQ(alert_due(times, s.station, s.at_ms, TEN), s.due) << s.station << " " << s.at_ms;
    EXPECT_EQ(times.size(), 2u);

    alert_times every;
    for (long long t : {0, 0, 1}) EXPECT_TRUE(alert_due(every, "N1DEMO", t, 0));
}

}  // namespace
