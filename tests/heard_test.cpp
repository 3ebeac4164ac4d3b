// The heard list's pure parts: the record's times, its lines, the rows,
// and the two ways of writing them.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cstdio>
#include <string>
#include <vector>

#include "heard/display_width.h"
#include "heard/heard_list.h"
#include "heard/read_record.h"
#include "heard/read_event.h"
#include "heard/table.h"
#include "heard/time_stamp.h"

namespace {

using namespace heard;

// Every valid case must give one instant whatever its offset, while local keeps the clock time as
// written. "+09:00" at 21:04:31 and "-05:00" at 07:04:31 are the same moment; ".12" reads as 120
// ms, and no fraction at all reads as 0 ms, hence instant - 120.
TEST(HeardTimes, ReadsTheRecordsTimesToOneInstant) {
    const long long instant = 1797077071120;  // 2026-12-12 12:04:31.120 UTC
    const struct {
        const char* text;
        long long instant_ms;
        const char* local;
    } cases[] = {
        {"2026-12-12T21:04:31.120+09:00", instant, "2026-12-12 21:04:31"},
        {"2026-12-12T07:04:31.120-05:00", instant, "2026-12-12 07:04:31"},
        {"2026-12-12T12:04:31.120Z", instant, "2026-12-12 12:04:31"},
        {"2026-12-12T17:34:31.12+05:30", instant, "2026-12-12 17:34:31"},
        {"2026-12-12T12:04:31+00:00", instant - 120, "2026-12-12 12:04:31"},
        {"2026-12-13T02:04:31.120+14:00", instant, "2026-12-13 02:04:31"},
        {"1970-01-01T00:00:00.000Z", 0, "1970-01-01 00:00:00"},
        {"2000-03-01T00:00:00.000+00:00", 951868800000, "2000-03-01 00:00:00"},
        {"2028-02-29T23:59:59.999Z", 1835481599999, "2028-02-29 23:59:59"},
    };
    for (const auto& c : cases) {
        time_stamp t{};
        ASSERT_TRUE(read_time_stamp(c.text, &t)) << c.text;
        EXPECT_EQ(t.instant_ms, c.instant_ms) << c.text;
        EXPECT_STREQ(t.local, c.local) << c.text;
    }
    // Refused: an empty text, a space for T, no offset, month 13, hour 24, a dot with no digits,
    // an offset without a colon, a trailing space, a letter in a number, no seconds, 29 February
    // in a common year, 31 April, and second 60.
    for (const char* bad : {"", "2026-12-12 21:04:31.120+09:00", "2026-12-12T21:04:31.120", "2026-13-12T21:04:31Z",
                            "2026-12-12T24:04:31Z", "2026-12-12T21:04:31.Z", "2026-12-12T21:04:31.120+0900",
                            "2026-12-12T21:04:31.120+09:00 ", "2026-1x-12T21:04:31Z", "2026-12-12T21:04",
                            "2026-02-29T12:00:00Z", "2026-04-31T12:00:00Z", "2026-12-31T23:59:60Z",
                            "2026-12-12T21:04:60.000+09:00"}) {
        time_stamp t{};
        EXPECT_FALSE(read_time_stamp(bad, &t)) << bad;
    }
}

// read_since takes a date alone or a date with hh:mm and writes the start as local time to the
// second. Well-formed days that do not exist are no_such_day, hours or minutes out of range are
// no_such_time, any other shape is form; on every fault local is expected to stay "".
TEST(HeardTimes, ReadsSinceAndRefusesDaysAndTimesThatDoNotExist) {
    const struct {
        const char* text;
        time_fault fault;
        const char* local;
    } cases[] = {
        {"2026-12-12", time_fault::none, "2026-12-12 00:00:00"},
        {"2026-12-12 21:05", time_fault::none, "2026-12-12 21:05:00"},
        {"2026-12-31 23:59", time_fault::none, "2026-12-31 23:59:00"},
        {"2026-01-31", time_fault::none, "2026-01-31 00:00:00"},
        {"2026-04-30", time_fault::none, "2026-04-30 00:00:00"},
        {"2028-02-29", time_fault::none, "2028-02-29 00:00:00"},  // a leap year
        {"2000-02-29", time_fault::none, "2000-02-29 00:00:00"},  // divisible by 400: leap
        {"2026-02-28 00:00", time_fault::none, "2026-02-28 00:00:00"},
        {"2026-02-29", time_fault::no_such_day, ""},
        {"2026-02-31", time_fault::no_such_day, ""},
        {"2100-02-29", time_fault::no_such_day, ""},  // divisible by 100 only: no leap
        {"2026-04-31", time_fault::no_such_day, ""},
        {"2026-12-32", time_fault::no_such_day, ""},
        {"2026-12-00", time_fault::no_such_day, ""},
        {"2026-13-01", time_fault::no_such_day, ""},
        {"2026-00-10", time_fault::no_such_day, ""},
        {"2026-12-12 24:00", time_fault::no_such_time, ""},
        {"2026-12-12 25:00", time_fault::no_such_time, ""},
        {"2026-12-12 21:60", time_fault::no_such_time, ""},
        {"", time_fault::form, ""},
        {"2026-12", time_fault::form, ""},
        {"2026-12-12 21", time_fault::form, ""},
        {"2026-12-12T21:05", time_fault::form, ""},
        {"12/12/2026", time_fault::form, ""},
        {"2026-12-12 21:05:00", time_fault::form, ""},
        {"2026-1x-12", time_fault::form, ""},
        {"2026-12-12 2x:05", time_fault::form, ""},
    };
    for (const auto& c : cases) {
        // Twenty bytes: nineteen for "YYYY-MM-DD hh:mm:ss" and the terminator.
        char local[20] = "";
        EXPECT_EQ(read_since(c.text, local), c.fault) << c.text;
        EXPECT_STREQ(local, c.local) << c.text;
    }
}

// A line is an event only as one whole JSON object with a valid time and an event name. A callsign
// needs my as a string and a message needs text. Unknown events such as ready and open_error read
// as other, their unknown nested fields skipped, and "mark":null is taken. Refused: a missing
// brace, wrong field types, a bad or missing time, no event, an array, a second value after the
// object, a bare string, an empty line, terminal bytes and invalid UTF-8.
TEST(HeardEvents, TellsEventsFromLinesThatAreNone) {
    const std::string time = R"("time":"2026-12-12T21:04:31.120+09:00")";
    const struct {
        std::string line;
        bool valid;
        event_kind kind;
    } cases[] = {
        {"{" + time + R"(,"event":"callsign","my":"N1DEMO","suffix":"9100","ur":"CQCQCQ","rpt1":"N0RPT  B",)"
                      R"("rpt2":"N0RPT  G","mark":null,"ur_kind":"cq","frame":"FEFE","watched":true})",
         true, event_kind::callsign},
        {"{" + time + R"(,"event":"message","text":"CQ \"73\" \\ \ufffd","frame":"FEFE"})", true,
         event_kind::message},
        {"{" + time + R"(,"event":"ready"})", true, event_kind::other},
        {"{" + time + R"(,"event":"cut_frame","frame":"FEFEE07C200001000131FD"})", true, event_kind::cut},
        {"{" + time + R"(,"event":"open_error","port":"/dev/ttyS0","later":{"a":[1,{"my":2}]}})", true,
         event_kind::other},
        {"{" + time + R"(,"event":"callsign","my":"N1DEMO","ur":"CQCQCQ","rpt1":"N0RPT  B")", false, {}},
        {"{" + time + R"(,"event":"callsign","suffix":"9100"})", false, {}},
        {"{" + time + R"(,"event":"callsign","my":7})", false, {}},
        {"{" + time + R"(,"event":"callsign","my":"N1DEMO","rpt1":["N0RPT"]})", false, {}},
        {"{" + time + R"(,"event":"message"})", false, {}},
        {R"({"time":"yesterday","event":"ready"})", false, {}},
        {R"({"event":"ready"})", false, {}},
        {"{" + time + "}", false, {}},
        {"[{" + time + R"(,"event":"ready"}])", false, {}},
        {"{" + time + R"(,"event":"ready"} {})", false, {}},
        {"\"" + time + "\"", false, {}},
        {"", false, {}},
        {"\x1B[2J garbage", false, {}},
        {"{" + time + ",\"event\":\"message\",\"text\":\"\xFF\"}", false, {}},  // no UTF-8
    };
    for (const auto& c : cases) {
        event e{};
        EXPECT_EQ(read_event(c.line, &e), c.valid) << c.line;
        // The kind is checked only for accepted lines; nothing is asserted about e after a
        // refusal.
        if (c.valid) {
            EXPECT_EQ(e.kind, c.kind) << c.line;
        }
    }
}

TEST(HeardEvents, ReadsTheFieldsTheListShowsAndForgetsTheLastLines) {
    event e{};
    ASSERT_TRUE(read_event(R"({"event":"callsign","time":"2026-12-12T21:04:31.120+09:00","my":"N3HAM",)"
                           R"("suffix":"ID51","ur":"REF001CL","ur_kind":"link","rpt1":"N0RPT  C"})",
                           &e));
    EXPECT_EQ(e.my, "N3HAM");
    EXPECT_EQ(e.suffix, "ID51");
    EXPECT_EQ(e.ur, "REF001CL");
    EXPECT_EQ(e.ur_kind, "link");
    EXPECT_EQ(e.rpt1, "N0RPT  C");
    // The same event is read into again: fields the second line lacks must come back empty, not
    // kept from the first.
    ASSERT_TRUE(read_event(R"({"event":"callsign","time":"2026-12-12T21:04:32Z","my":"N1DEMO"})", &e));
    EXPECT_EQ(e.my, "N1DEMO");
    EXPECT_EQ(e.suffix, "");
    EXPECT_EQ(e.ur, "");
    EXPECT_EQ(e.rpt1, "");
    ASSERT_TRUE(read_event(R"({"event":"message","time":"2026-12-12T21:04:32Z","text":"\uff7a\u6f22 \"73\""})", &e));
    EXPECT_EQ(e.text, "\uFF7A\u6F22 \"73\"");
}

// Events at seconds after 21:00:00 (+09:00), in the order given.
struct step {
    // Seconds after 21:00:00 local; 3600 and more run into later hours, so 3700 is 22:01:40.
    int second;
    // CUT is compared by address, so only the CUT array marks a cut; a my of "cut" written
    // elsewhere would be a call.
    const char* my;  // nullptr: a message; CUT: a cut frame
    const char* text;  // the message, or the call's UR
};
const char CUT[] = "cut";

// Steps go through add_event in the order given, with most and since set first, so tests can feed
// records out of time order.
heard_list list_of(const std::vector<step>& steps, const char* since = "", std::size_t most = 0) {
    heard_list list;
    list.most = most;
    std::snprintf(list.since, sizeof list.since, "%s", since);
    for (const step& s : steps) {
        char time[40];
        // Hour 21 + second/3600, minute second/60 % 60, second second % 60: 601 gives 21:10:01.
        std::snprintf(time, sizeof time, "2026-12-12T%02d:%02d:%02d.000+09:00", 21 + s.second / 3600,
                      s.second / 60 % 60, s.second % 60);
        event e{};
        EXPECT_TRUE(read_time_stamp(time, &e.time));
        e.kind = s.my == CUT ? event_kind::cut : s.my ? event_kind::callsign : event_kind::message;
        // A cut frame carries no fields; only its kind matters.
        if (s.my == CUT) {
        } else if (s.my) {
            e.my = s.my;
            e.ur = s.text;
            // Only N3HAM gets a suffix, which the tests read back as ID51.
            e.suffix = std::string(s.my) == "N3HAM" ? "ID51" : "";
        } else {
            e.text = s.text;
        }
        add_event(list, e);
    }
    return list;
}

// .at throws for a call never heard, failing the test.
const station& row_of(const heard_list& list, const char* my) { return list.stations.at(my); }

TEST(HeardList, CountsEachStationsCallsAndKeepsItsFirstAndLast) {
    const heard_list list = list_of({
        {0, "N1DEMO", "CQCQCQ"},
        {1, nullptr, "CQ from N1DEMO"},
        {30, "N2TEST", "N1DEMO"},
        {31, nullptr, "de N2TEST"},
        {600, "N1DEMO", "N2TEST"},
        {3600, "N3HAM", "CQCQCQ"},
        {3700, "N1DEMO", "CQCQCQ"},
    });
    // Rows sort by last heard, newest first: N1DEMO at 3700, N3HAM at 3600, N2TEST at 30.
    const std::vector<const station*> shown = rows(list);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0]->my, "N1DEMO");  // heard again later: newest first
    EXPECT_EQ(shown[1]->my, "N3HAM");
    EXPECT_EQ(shown[2]->my, "N2TEST");
    const station& n1 = row_of(list, "N1DEMO");
    EXPECT_EQ(n1.times, 3);
    EXPECT_STREQ(n1.first.local, "2026-12-12 21:00:00");
    EXPECT_STREQ(n1.last.local, "2026-12-12 22:01:40");
    // ur comes from the station's latest call, here CQCQCQ at 3700 rather than N2TEST at 600.
    EXPECT_EQ(n1.ur, "CQCQCQ");
    EXPECT_EQ(n1.message, "");  // its last call had no message after it
    EXPECT_EQ(row_of(list, "N2TEST").message, "de N2TEST");
    EXPECT_EQ(row_of(list, "N3HAM").suffix, "ID51");
}

TEST(HeardList, StationsHeardAtTheSameMomentGoByCall) {
    // JA1YKX, N1DEMO and N3HAM share second 5 and sort by call; N2TEST, heard at 0, comes last.
    const heard_list list = list_of({{0, "N2TEST", ""}, {5, "N3HAM", ""}, {5, "N1DEMO", ""}, {5, "JA1YKX", ""}});
    std::vector<std::string> calls;
    for (const station* s : rows(list)) calls.push_back(s->my);
    EXPECT_EQ(calls, (std::vector<std::string>{"JA1YKX", "N1DEMO", "N3HAM", "N2TEST"}));
}

// A message joins the station's latest call only if it comes within 60 seconds, with no other call
// and no cut frame between; a later call of the same station without a message clears it, and an
// older record read afterwards leaves it alone.
TEST(HeardList, AMessageBelongsToTheCallBeforeItOnlyWithinAMinuteAndNoOtherCallBetween) {
    const struct {
        const char* name;
        std::vector<step> steps;
        const char* message;  // N1DEMO's
    } cases[] = {
        {"right after", {{0, "N1DEMO", ""}, {1, nullptr, "hello"}}, "hello"},
        {"the last of two", {{0, "N1DEMO", ""}, {1, nullptr, "one"}, {2, nullptr, "two"}}, "two"},
        {"at 60 seconds", {{0, "N1DEMO", ""}, {60, nullptr, "hello"}}, "hello"},
        {"at 61 seconds", {{0, "N1DEMO", ""}, {61, nullptr, "late"}}, ""},
        {"another station called between", {{0, "N1DEMO", ""}, {1, "N2TEST", ""}, {2, nullptr, "x"}}, ""},
        {"a message before any call", {{0, nullptr, "x"}, {1, "N1DEMO", ""}}, ""},
        // What follows a cut frame may be the cut report's own bytes.
        {"a cut frame between", {{0, "N1DEMO", ""}, {1, CUT, nullptr}, {2, nullptr, "forged"}}, ""},
        {"the message before a cut stays",
         {{0, "N1DEMO", ""}, {1, nullptr, "hello"}, {2, CUT, nullptr}, {3, nullptr, "forged"}},
         "hello"},
        {"a call after the cut takes its message",
         {{0, "N2TEST", ""}, {1, CUT, nullptr}, {2, "N1DEMO", ""}, {3, nullptr, "hello"}},
         "hello"},
        {"an earlier call's message is not the last call's",
         {{0, "N1DEMO", ""}, {1, nullptr, "old"}, {100, "N1DEMO", ""}},
         ""},
        // A second record read after the first, though older.
        {"an older call read later takes no message",
         {{100, "N1DEMO", ""}, {101, nullptr, "new"}, {0, "N1DEMO", ""}, {1, nullptr, "old"}},
         "new"},
    };
    for (const auto& c : cases) EXPECT_EQ(row_of(list_of(c.steps), "N1DEMO").message, c.message) << c.name;
}

// first and last come from the times, not the reading order, and ur follows the later time, so
// LATER wins though read first.
TEST(HeardList, RecordsReadOutOfOrderStillGiveFirstAndLastByTime) {
    const heard_list list = list_of({{600, "N1DEMO", "LATER"}, {0, "N1DEMO", "EARLIER"}});
    const station& n1 = row_of(list, "N1DEMO");
    EXPECT_EQ(n1.times, 2);
    EXPECT_STREQ(n1.first.local, "2026-12-12 21:00:00");
    EXPECT_STREQ(n1.last.local, "2026-12-12 21:10:00");
    EXPECT_EQ(n1.ur, "LATER");
}

TEST(HeardList, SinceCountsOnlyEventsFromThenOn) {
    // since is 21:05:00, 300 seconds in: N2TEST at exactly 300 counts, while N1DEMO's call at 0
    // and "early" do not, so its first becomes 21:10:00.
    const heard_list list = list_of({{0, "N1DEMO", ""}, {1, nullptr, "early"}, {300, "N2TEST", ""},
                                     {600, "N1DEMO", ""}, {601, nullptr, "late"}},
                                    "2026-12-12 21:05:00");
    EXPECT_EQ(list.stations.size(), 2u);
    EXPECT_EQ(row_of(list, "N1DEMO").times, 1);
    EXPECT_STREQ(row_of(list, "N1DEMO").first.local, "2026-12-12 21:10:00");
    EXPECT_EQ(row_of(list, "N1DEMO").message, "late");
}

// Bounded, the list keeps the stations heard last: those heard longest ago
// make room and are counted, and the station just heard keeps its message.
TEST(HeardList, AtMostSoManyStationsTheLongestUnheardLeftOutAndCounted) {
    // i / 26 picks the second letter and i % 26 the third: 0 gives N1AA, 25 N1AZ, 29 N1BD.
    std::vector<std::string> calls;
    for (int i = 0; i < 30; ++i) calls.push_back("N1" + std::string(1, static_cast<char>('A' + i / 26)) +
                                                 static_cast<char>('A' + i % 26));
    // 30 stations one after the other, and one heard between every two.
    std::vector<step> steps;
    // The message at +2 follows JA1YKX's call at +1, so it is always JA1YKX's.
    for (int i = 0; i < 30; ++i) {
        steps.push_back({i * 10, calls[i].c_str(), ""});
        steps.push_back({i * 10 + 1, "JA1YKX", ""});
        steps.push_back({i * 10 + 2, nullptr, "73"});
    }
    heard_list list = list_of(steps, "", 8);
    // With most 8, an eighth more is one more, so nine at most while reading.
    EXPECT_LE(list.stations.size(), 9u);  // an eighth more at most while reading
    // keep_most then trims the list to exactly most stations.
    keep_most(list, list.most);
    std::vector<std::string> shown;
    for (const station* s : rows(list)) shown.push_back(s->my);
    // JA1YKX is heard last (291), then the seven newest of the 30 others, N1BD at 290 back to N1AX
    // at 230; the other 23 are left_out.
    EXPECT_EQ(shown, (std::vector<std::string>{"JA1YKX", "N1BD", "N1BC", "N1BB", "N1BA", "N1AZ", "N1AY", "N1AX"}));
    EXPECT_EQ(list.left_out, 23);
    // JA1YKX is heard after every new station, so it is never dropped and all 30 calls count.
    EXPECT_EQ(row_of(list, "JA1YKX").times, 30);
    EXPECT_EQ(row_of(list, "JA1YKX").message, "73");
}

TEST(HeardList, AStationIsItsCallAsHeard) {
    // N1DEMO and N1demo are kept apart: calls are compared as heard, case included.
    const heard_list list = list_of({{0, "N1DEMO", ""}, {1, "N1demo", ""}, {2, "N3HAM", ""}});
    EXPECT_EQ(list.stations.size(), 3u);
}

TEST(HeardText, DisplayWidths) {
    const struct {
        const char* text;
        int width;
    } cases[] = {
        {"N1DEMO", 6},
        {"\uFF7A\uFF9D\uFF8A\uFF9E\uFF9C", 5},  // ｺﾝﾊﾞﾜ: half-width katakana, one column each
        {"\u6F22\u5B57", 4},                    // 漢字
        {"\u3053\u3093\u30CB\u30C1\u30EF", 10},  // こんニチワ
        {"\uFF21\uFF11", 4},                    // Ａ１, full-width
        {"\u3000", 2},                          // the ideographic space
        {"\u25CB\u203B\uFFFD", 3},              // ○※ and the replacement: ambiguous, one each
        {"e\u0301", 1},                         // a combining accent
        {"\U0001F4FB", 2},                      // 📻
    };
    // Half-width katakana and ambiguous characters take one column, wide ones two, a combining
    // accent none.
    for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

// first and last are fixed, so every row shows the same two times.
station make_station(const std::string& my, const char* suffix, long long times, const char* ur, const char* ur_kind,
                     const char* rpt1, const std::string& message) {
    station s;
    s.my = my;
    s.suffix = suffix;
    s.times = times;
    s.ur = ur;
    s.ur_kind = ur_kind;
    s.rpt1 = rpt1;
    s.message = message;
    read_time_stamp("2026-12-12T21:04:31.120+09:00", &s.first);
    read_time_stamp("2026-12-12T21:07:52.000+09:00", &s.last);
    return s;
}

// Columns are padded by display width, not bytes: JA1ｱ is 4 columns wide, and the kanji pair also
// 4, so both get the same padding as any 4-letter call. The message's escape and newline show as
// dots, and ur of kind station shows with no kind after it.
TEST(HeardText, TheTableLinesUpKatakanaAndKanjiByTheirWidth) {
    const station a = make_station("JA1\uFF71", "", 12, "REF001CL", "link", "JR1VB  A", "\uFF7A\uFF9D\uFF8A\uFF9E\uFF9C 73");
    const station b = make_station("N1DEMO", "9100", 3, "CQCQCQ", "cq", "N0RPT  B", "CQ");
    const station c = make_station("\u6F22\u5B57", "", 1, "N1DEMO", "station", "\u30EC\u30D4", "a\x1B[2Jb\nc");
    const std::string expected =
        "call         times  first heard          last heard           ur               rpt1      message\r\n"
        "JA1\uFF71            12  2026-12-12 21:04:31  2026-12-12 21:07:52  REF001CL (link)  JR1VB  A  \uFF7A\uFF9D\uFF8A\uFF9E\uFF9C 73\r\n"
        "N1DEMO/9100      3  2026-12-12 21:04:31  2026-12-12 21:07:52  CQCQCQ (cq)      N0RPT  B  CQ\r\n"
        "\u6F22\u5B57             1  2026-12-12 21:04:31  2026-12-12 21:07:52  N1DEMO           \u30EC\u30D4      a.[2Jb.c\r\n";
    EXPECT_EQ(table({&a, &b, &c}), expected);
}

TEST(HeardText, AnEmptyListIsItsHeader) {
    // With no rows each column is as wide as its title, two spaces apart.
    EXPECT_EQ(table({}), "call  times  first heard  last heard  ur  rpt1  message\r\n");
    EXPECT_EQ(csv({}), "call,suffix,times,first,last,ur,ur_kind,rpt1,message\r\n");
}

// A field is quoted when it holds a comma or a quote, with quotes doubled; one starting with =, +,
// - or @ gets a leading apostrophe first and is then quoted if still needed. Leading and trailing
// spaces are kept, and = after other text is left alone.
TEST(HeardText, CsvQuotesWhatTheRfcAsksAndNoFieldIsAFormula) {
    const struct {
        const char* message;
        const char* field;
    } cases[] = {
        {"CQ CQ 73", "CQ CQ 73"},
        {" spaces kept ", " spaces kept "},
        {"QRV 145,000", "\"QRV 145,000\""},
        {"say \"73\"", "\"say \"\"73\"\"\""},
        {"\uFF7A\uFF9D\uFF8A\uFF9E\uFF9C", "\uFF7A\uFF9D\uFF8A\uFF9E\uFF9C"},
        {"", ""},
        // What a spreadsheet would take for a formula is text there.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+81 3 1234", "'+81 3 1234"},
        {"-73-", "'-73-"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=1+2", "'=1+2"},
        {"@SUM(1)", "'@SUM(1)"},
        {"-2+3+cmd|' /C calc'", "'-2+3+cmd|' /C calc'"},
        {"=HYPERLINK(\"//x.y\")", "\"'=HYPERLINK(\"\"//x.y\"\")\""},
        // A tab or CR before one is a control, shown as "." like every other.
        {"\t=1+1", ".=1+1"},
        {"\r=1+1", ".=1+1"},
        {"QRV =145", "QRV =145"},
    };
    for (const auto& c : cases) {
        const station s = make_station("N1DEMO", "9100", 3, "CQCQCQ", "cq", "N0RPT  B", c.message);
        EXPECT_EQ(csv({&s}), std::string("call,suffix,times,first,last,ur,ur_kind,rpt1,message\r\n") +
                                 "N1DEMO,9100,3,2026-12-12 21:04:31,2026-12-12 21:07:52,CQCQCQ,cq,N0RPT  B," +
                                 c.field + "\r\n")
            << c.message;
    }
}

// Text from a record reaches a terminal either way (the table, or
// `cat heard.csv`): what could act on it or turn a line around shows as
// "." in both, by the rules of the screen.
TEST(HeardText, ControlsAndBidirectionalOverridesShowAsDotsInTheTableAndTheCsv) {
    const struct {
        std::string message, shown;
    } cases[] = {
        {"a\x1B]0;title\x07" "b\x1B[2J", "a.]0;title.b.[2J"},
        {std::string("nul\0here", 8), "nul.here"},
        {"tab\tcr\rlf\n", "tab.cr.lf."},
        {"del\x7F c1\u0085\u009B", "del. c1.."},
        {"sep\u2028\u2029", "sep.."},
        {"\u202Egnp.exe", ".gnp.exe"},  // right-to-left override
        {"\u202A\u202B\u202C\u202D", "...."},
        {"\u200E\u200F\u061C", "..."},
        {"\u2066\u2067\u2068\u2069", "...."},
        // Their neighbours are characters like any other.
        {"\u200D\u202F\u2065\u206A\u061B", "\u200D\u202F\u2065\u206A\u061B"},
        {"\uFF7A\uFF9D \u6F22", "\uFF7A\uFF9D \u6F22"},
    };
    for (const auto& c : cases) {
        // In the call and in the message.
        const station s = make_station("N1" + c.message, "", 1, "CQCQCQ", "cq", "N0RPT  B", c.message);
        // The row is the text after the header's CRLF.
        const std::string table_text = table({&s}), row = table_text.substr(table_text.find("\r\n") + 2);
        // The call is checked at the row's start and the message at its end, each followed or
        // preceded by its column gap.
        EXPECT_TRUE(row.starts_with("N1" + c.shown + " ")) << row;
        EXPECT_TRUE(row.ends_with("  " + c.shown + "\r\n")) << row;
        EXPECT_EQ(csv({&s}), "call,suffix,times,first,last,ur,ur_kind,rpt1,message\r\nN1" + c.shown +
                                 ",,1,2026-12-12 21:04:31,2026-12-12 21:07:52,CQCQCQ,cq,N0RPT  B," + c.shown + "\r\n");
    }
}

// The reader takes the file a large piece at a time: a line may run across
// pieces, and a line too long for any event is skipped without being held.
TEST(HeardRecord, LinesAcrossTheReadersPiecesAndLinesTooLongForAnEvent) {
    const std::string call = R"({"time":"2026-12-12T21:04:31.120+09:00","event":"callsign","my":"N1DEMO","pad":")";
    // The first line is (1<<20) - 40 bytes before its closing quote, so the line after it runs
    // past the 1<<20 mark.
    const std::string first = call + std::string((1 << 20) - call.size() - 40, 'x') + "\"}\n";
    // A CRLF line end is taken as well as LF.
    const std::string across = R"({"time":"2026-12-12T21:04:32.000+09:00","event":"callsign","my":"N2TEST"})" "\r\n";
    // A 3 MiB line: only counted as skipped, never read as an event.
    const std::string too_long = "{" + std::string(3 << 20, ' ') + "}\n";
    const std::string message = R"({"time":"2026-12-12T21:04:33.000+09:00","event":"message","text":"73"})" "\n";
    // The last line has no line end and is still read, giving the third station.
    const std::string last_cut_short = R"({"time":"2026-12-12T21:04:40.000+09:00","event":"callsign","my":"N3HAM"})";
    fake::reset();
    for (const std::string* part : {&first, &across, &too_long, &message, &last_cut_short})
        fake::the.files["night.jsonl"] += *part;
    std::string reason;
    const platform::file_t file = platform::open_read("night.jsonl", &reason);
    heard_list list;
    skipped_lines skipped;
    ASSERT_TRUE(read_record(file, "night.jsonl", list, skipped, &reason)) << reason;
    EXPECT_EQ(list.stations.size(), 3u);
    // The message on line four goes to N2TEST's call on line two; the skipped line between does
    // not separate them.
    EXPECT_EQ(row_of(list, "N2TEST").message, "73");
    EXPECT_EQ(skipped.count, 1);
    EXPECT_EQ(skipped.first_path, "night.jsonl");
    // Lines are counted from 1, so the long line is the third.
    EXPECT_EQ(skipped.first_line, 3);
}

}  // namespace
