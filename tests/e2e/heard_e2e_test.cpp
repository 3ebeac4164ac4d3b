// --heard on the real monitor, native or under Wine: records written here
// by hand, read back as a table, as CSV, and with the faults a record meets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "heard/heard_list.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;

// A record in the folder the tests run in, named relative to it so that
// the Windows build under Wine takes the same name.
struct record_file {
    std::string name;
    explicit record_file(const std::string& text, const std::string& extension = ".jsonl") {
        static int count = 0;
        name = "heard-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count) + extension;
        std::ofstream(name, std::ios::binary) << text;
    }
    ~record_file() { std::filesystem::remove(name); }
};

// Three stations: one heard twice, the second time with another suffix and
// a message; one with katakana in its call and kanji, a comma, quotes, an
// escape sequence and a right-to-left override in its message; one with a line break in its message.
// The last line was cut short by a power cut.
const std::string RECORD =
    R"({"time":"2026-12-12T21:04:09.001+09:00","event":"ready"})" "\n"
    R"({"time":"2026-12-12T21:04:31.120+09:00","event":"callsign","my":"N1DEMO","suffix":"9100","ur":"CQCQCQ",)"
    R"("rpt1":"N0RPT  B","rpt2":"N0RPT  G","mark":"RPT?","ur_kind":"cq","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:04:31.500+09:00","event":"message","text":"CQ CQ from N1DEMO","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:05:02.000+09:00","event":"callsign","my":"JA1ｱｲ","suffix":"","ur":"REF001CL",)"
    R"("rpt1":"JR1VB  A","rpt2":"JR1VB  G","mark":null,"ur_kind":"link","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:05:02.400+09:00","event":"message","text":"ｺﾝﾊﾞﾝﾜ, \"漢字\" \u001b[2J\u202e73","frame":"FE"})" "\n"
    R"({"time":"2026-12-12T21:06:00.000+09:00","event":"callsign","my":"N2TEST","suffix":"","ur":"CQCQCQ",)"
    R"("rpt1":"N0RPT  B","rpt2":"N0RPT  G","mark":null,"ur_kind":"cq","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:06:01.000+09:00","event":"message","text":"QSY 145.000\r\nQRT","frame":"FE"})" "\n"
    R"({"time":"2026-12-12T21:07:52.000+09:00","event":"callsign","my":"N1DEMO","suffix":"ID51","ur":"JA1ｱｲ",)"
    R"("rpt1":"N0RPT  C","rpt2":"N0RPT  G","mark":null,"ur_kind":"station","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:07:53.000+09:00","event":"message","text":"73","frame":"FEFE"})" "\n"
    R"({"time":"2026-12-12T21:08:0)";

const std::string TABLE =
    "call         times  first heard          last heard           ur               rpt1      message\r\n"
    "N1DEMO/ID51      2  2026-12-12 21:04:31  2026-12-12 21:07:52  JA1ｱｲ            N0RPT  C  73\r\n"
    "N2TEST           1  2026-12-12 21:06:00  2026-12-12 21:06:00  CQCQCQ (cq)      N0RPT  B  QSY 145.000..QRT\r\n"
    "JA1ｱｲ            1  2026-12-12 21:05:02  2026-12-12 21:05:02  REF001CL (link)  JR1VB  A  ｺﾝﾊﾞﾝﾜ, \"漢字\" .[2J.73\r\n";

monitor run_heard(const std::vector<std::string>& args, output_to out = output_to::file) {
    monitor m = start_monitor(out, "", args);
    EXPECT_TRUE(wait_exit(m));
    return m;
}

std::string skipped_line(const std::string& name, int line) {
    return "ic9100-monitor: 1 line skipped, not an event: the first is line " + std::to_string(line) + " of \"" +
           name + "\"\r\n";
}

TEST(HeardList, RedirectedTheTableIsUtf8AndSkipsTheLineCutShort) {
    const record_file record(RECORD);
    monitor m = run_heard({"--heard", record.name});
    EXPECT_EQ(exit_code(m), 0);
    EXPECT_EQ(file_text(m.out_path), TABLE);
    EXPECT_EQ(file_text(m.err_path), skipped_line(record.name, 10));
    kill_monitor(m);
}

TEST(HeardList, OnATerminalTheColumnsLineUpAndNothingActsOnIt) {
    const record_file record(RECORD);
    monitor m = run_heard({"--heard", record.name}, output_to::console);
    EXPECT_EQ(exit_code(m), 0);
    const std::string& screen = m.console_text;
    kill_monitor(m);
    EXPECT_NE(screen.find("ｺﾝﾊﾞﾝﾜ, \"漢字\" .[2J"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\x1B[2J"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\u202E"), std::string::npos) << screen;
    if (under_wine()) GTEST_SKIP() << "Wine's console writes escape sequences of its own";
    // The terminal adds its CR to each line end.
    std::string expected;
    for (const char c : TABLE) expected += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(screen, expected);
}

using csv_rows = std::vector<std::vector<std::string>>;

// The CSV as Python's csv module reads it, a leading byte order mark
// taken as such (sent back with fields split by 0x1F, rows by 0x1E).
csv_rows read_by_python_csv(const std::string& path) {
    const std::string command =
        "python3 -c 'import csv,sys\n"
        "rows = csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8-sig\"), strict=True)\n"
        "sys.stdout.buffer.write(\"\\x1e\".join(\"\\x1f\".join(r) for r in rows).encode())' " + path;
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    csv_rows rows(1);
    for (const char c : out) {
        if (c == '\x1E') rows.emplace_back();
        if (rows.back().empty() || c == '\x1F') rows.back().emplace_back();
        if (c != '\x1E' && c != '\x1F') rows.back().back() += c;
    }
    return rows;
}

TEST(HeardList, TheCsvReadsBackFieldForFieldInACsvReader) {
    const record_file record(RECORD);
    monitor m = run_heard({"--heard", record.name, "--csv"});
    EXPECT_EQ(exit_code(m), 0);
    const csv_rows rows = {
        {"call", "suffix", "times", "first", "last", "ur", "ur_kind", "rpt1", "message"},
        {"N1DEMO", "ID51", "2", "2026-12-12 21:04:31", "2026-12-12 21:07:52", "JA1ｱｲ", "station", "N0RPT  C", "73"},
        {"N2TEST", "", "1", "2026-12-12 21:06:00", "2026-12-12 21:06:00", "CQCQCQ", "cq", "N0RPT  B",
         "QSY 145.000..QRT"},
        {"JA1ｱｲ", "", "1", "2026-12-12 21:05:02", "2026-12-12 21:05:02", "REF001CL", "link", "JR1VB  A",
         "ｺﾝﾊﾞﾝﾜ, \"漢字\" .[2J.73"},
    };
    EXPECT_EQ(read_by_python_csv(m.out_path), rows);
    // Controls show as the table shows them: `cat heard.csv` runs nothing.
    const std::string csv = file_text(m.out_path);
    EXPECT_EQ(csv.find('\x1B'), std::string::npos) << csv;
    EXPECT_EQ(csv.find("\u202E"), std::string::npos) << csv;
    // Excel on Windows takes a CSV for UTF-8 only by its byte order mark;
    // elsewhere a mark would be part of the first field.
    const std::string mark = under_wine() ? "\xEF\xBB\xBF" : "";
    EXPECT_EQ(csv.substr(0, mark.size() + 5), mark + "call,");
    kill_monitor(m);
}

TEST(HeardList, SinceAndSeveralRecordsMakeOneList) {
    // The first record read is the later one; the earlier one has garbage too.
    const record_file first("garbage\r\n" + RECORD.substr(0, RECORD.find("{\"time\":\"2026-12-12T21:06:00")));
    const record_file second(RECORD.substr(RECORD.find("{\"time\":\"2026-12-12T21:06:00")));
    monitor m = run_heard({"--heard", second.name, first.name, "--since", "2026-12-12 21:05"});
    EXPECT_EQ(exit_code(m), 0);
    EXPECT_EQ(file_text(m.out_path),
              "call         times  first heard          last heard           ur               rpt1      message\r\n"
              "N1DEMO/ID51      1  2026-12-12 21:07:52  2026-12-12 21:07:52  JA1ｱｲ            N0RPT  C  73\r\n"
              "N2TEST           1  2026-12-12 21:06:00  2026-12-12 21:06:00  CQCQCQ (cq)      N0RPT  B  QSY 145.000..QRT\r\n"
              "JA1ｱｲ            1  2026-12-12 21:05:02  2026-12-12 21:05:02  REF001CL (link)  JR1VB  A  ｺﾝﾊﾞﾝﾜ, \"漢字\" .[2J.73\r\n");
    EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: 2 lines skipped, not events: the first is line 5 of \"" +
                                         second.name + "\"\r\n");
    kill_monitor(m);
}

TEST(HeardList, FilesThatCannotBeReadGiveNoListAndStatus2) {
    const record_file record(RECORD);
    const std::string missing = "heard-e2e-missing.jsonl", folder = "heard-e2e-folder-" + std::to_string(getpid());
    std::filesystem::create_directory(folder);
    const std::vector<std::vector<std::string>> cases = {{missing}, {folder}, {missing, folder}};
    for (const std::vector<std::string>& bad : cases) {
        std::vector<std::string> args = {"--heard", bad[0], record.name};
        args.insert(args.end(), bad.begin() + 1, bad.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        monitor m = run_heard(args);
        EXPECT_EQ(exit_code(m), 2);
        EXPECT_EQ(file_text(m.out_path), "");
        // One line for each, naming it.
        std::istringstream err(file_text(m.err_path));
        std::string line;
        for (const std::string& name : bad) {
            ASSERT_TRUE(std::getline(err, line));
            EXPECT_EQ(line.rfind("ic9100-monitor: cannot read \"" + name + "\": ", 0), 0u) << line;
        }
        EXPECT_FALSE(std::getline(err, line)) << line;
        kill_monitor(m);
    }
    std::filesystem::remove(folder);
}

// More stations than the list keeps: those heard longest ago are left out,
// and standard error says how many.
TEST(HeardList, MoreStationsThanTheListKeepsLeavesTheLongestUnheardOutAndSaysSo) {
    const long long most = static_cast<long long>(heard::MOST_HEARD_STATIONS), stations = most + 3;
    std::string text;
    text.reserve(static_cast<std::size_t>(stations) * 100);
    for (long long n = 0; n < stations; ++n) {
        char line[160];
        std::snprintf(line, sizeof line,
                      R"({"time":"2026-12-%02lldT%02lld:%02lld:%02lld.000+09:00","event":"callsign","my":"N%lld"})" "\n",
                      12 + n / 86400, n / 3600 % 24, n / 60 % 60, n % 60, n);
        text += line;
    }
    const record_file record(text);
    monitor m = run_heard({"--heard", record.name, "--csv"});
    EXPECT_EQ(exit_code(m), 0);
    EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: 3 stations heard longest ago left out: the list keeps the " +
                                         std::to_string(most) + " heard last\r\n");
    const std::string csv = file_text(m.out_path);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), most + 1);
    EXPECT_EQ(csv.find("\nN2,"), std::string::npos);
    EXPECT_NE(csv.find("\nN3,"), std::string::npos);
    EXPECT_NE(csv.find("\nN" + std::to_string(stations - 1) + ","), std::string::npos);
    kill_monitor(m);
}

// A night against radio-sim, kept with --json, read back: several stations,
// one heard again a while later, messages, katakana.
class HeardRun : public RadioAndMonitor {};

TEST_F(HeardRun, TheListOfTheRecordOfARealRun) {
    start_radio_with({}, "await 2\n"
                                "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                                "message \"CQ CQ from N1DEMO\"\n"
                                "callsign 02 \"N2TEST\" \"\" \"N1DEMO\" \"N0RPT  B\" \"N0RPT  G\"\n"
                                "message \"N1DEMO de N2TEST\"\n"
                                "callsign 00 \"N3HAM\" \"ID51\" \"REF001CL\" \"N0RPT  C\" \"N0RPT  G\"\n"
                                "message \"\\xBA\\xDD\\xCA\\xDE\\xDD\\xDC 73\"\n"
                                "callsign 00 \"N1DEMO\" \"9100\" \"N2TEST\" \"N0RPT  B\" \"N0RPT  G\"\n"
                                "message \"QSL, 73\"\n"
                                "pause 1100\n"
                                "callsign 01 \"N2TEST\" \"\" \"CQCQCQ\" \"N0RPT  D\" \"N0RPT  G\"\n");
    const record_file record(""), log("", ".log");
    start_answered({"--log", log.name, "--json", record.name});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "N0RPT  D")) << file_text(mon.out_path);
    finish();

    monitor m = run_heard({"--heard", record.name, "--csv"});
    EXPECT_EQ(exit_code(m), 0);
    EXPECT_EQ(file_text(m.err_path), "");
    csv_rows rows = read_by_python_csv(m.out_path);
    ASSERT_EQ(rows.size(), 4u) << file_text(m.out_path);
    // The times are the run's own: each a local time, first before last.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string>& r = rows[i];
        EXPECT_EQ(r[3].size(), 19u);
        EXPECT_LE(r[3], r[4]) << r[0];
        if (r[0] == "N2TEST") {
            EXPECT_LT(r[3], r[4]);  // heard again 1.1 s later
        }
        r[3] = r[4] = "";
    }
    EXPECT_EQ(rows, (csv_rows{
                        {"call", "suffix", "times", "first", "last", "ur", "ur_kind", "rpt1", "message"},
                        {"N2TEST", "", "2", "", "", "CQCQCQ", "cq", "N0RPT  D", ""},
                        {"N1DEMO", "9100", "2", "", "", "N2TEST", "station", "N0RPT  B", "QSL, 73"},
                        {"N3HAM", "ID51", "1", "", "", "REF001CL", "link", "N0RPT  C", "ｺﾝﾊﾞﾝﾜ 73"},
                    }));
    kill_monitor(m);

    // The table holds the same rows, in the same order.
    monitor table = run_heard({"--heard", record.name});
    const std::string text = file_text(table.out_path);
    kill_monitor(table);
    const std::size_t n2 = text.find("\r\nN2TEST      "), n1 = text.find("\r\nN1DEMO/9100 "),
                      n3 = text.find("\r\nN3HAM/ID51  ");
    EXPECT_TRUE(n2 < n1 && n1 < n3 && n3 != std::string::npos) << text;
    EXPECT_NE(text.find("REF001CL (link)  N0RPT  C  ｺﾝﾊﾞﾝﾜ 73\r\n"), std::string::npos) << text;

    // The text log of the same run is no record: said, naming it, and no
    // list, alone or beside the record.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--heard", log.name},
                                                 std::vector<std::string>{"--heard", record.name, log.name}}) {
        monitor wrong = run_heard(args);
        EXPECT_EQ(exit_code(wrong), 2);
        EXPECT_EQ(file_text(wrong.out_path), "");
        EXPECT_EQ(file_text(wrong.err_path), "ic9100-monitor: \"" + log.name +
                                                 "\" is a text log (--log), not a record: --heard reads the JSON "
                                                 "record that --json writes\r\n");
        kill_monitor(wrong);
    }
}

TEST(HeardList, AFileWithoutAnEventIsNoRecordButAnEmptyOneIs) {
    const record_file garbage("garbage\r\nmore\r\n"), empty("");
    monitor m = run_heard({"--heard", garbage.name});
    EXPECT_EQ(exit_code(m), 2);
    EXPECT_EQ(file_text(m.out_path), "");
    EXPECT_EQ(file_text(m.err_path), "ic9100-monitor: \"" + garbage.name +
                                         "\" holds no event, it is not a record: --heard reads the JSON record "
                                         "that --json writes\r\n");
    kill_monitor(m);
    monitor nothing = run_heard({"--heard", empty.name});
    EXPECT_EQ(exit_code(nothing), 0);
    EXPECT_EQ(file_text(nothing.err_path), "");
    kill_monitor(nothing);
}

// The record's call-sign lines, those marked watched first.
std::vector<std::string> calls_in(const std::string& record, bool watched) {
    std::vector<std::string> calls;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t my = line.find("\"my\":\"");
        if (my == std::string::npos) continue;
        if ((line.find("\"watched\":true") != std::string::npos) != watched) continue;
        calls.push_back(line.substr(my + 6, line.find('"', my + 6) - my - 6));
    }
    return calls;
}

// --watch-every, and what standard error gets after the banner and prompt.
class WatchList : public RadioAndMonitor,
                  public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(WatchList, CallsTheOperatorOnStandardErrorAndMarksTheRecord) {
    start_radio_with({}, "await 2\n"
                         "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                         "callsign 01 \"N2TEST\" \"\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                         "callsign 01 \"ja1ykx\" \"\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                         "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                         "message \"done\"\n");
    const record_file record("");
    start_answered({"--watch", "JA1*,n1demo", "--watch-every", GetParam().first, "--json", record.name});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "Msg:done"));
    finish();
    EXPECT_EQ(file_text(mon.err_path), texts::BANNER + texts::PROMPT + GetParam().second + texts::FAREWELL);
    // Standard output is the reports alone, as without the watch list.
    const std::string out = file_text(mon.out_path);
    EXPECT_EQ(out.find("Watched"), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    // Every watched call is marked, whether it called the operator or not.
    const std::string json = file_text(record.name);
    EXPECT_EQ(calls_in(json, true), (std::vector<std::string>{"N1DEMO", "ja1ykx", "N1DEMO"})) << json;
    EXPECT_EQ(calls_in(json, false), (std::vector<std::string>{"N2TEST"})) << json;
}

INSTANTIATE_TEST_SUITE_P(
    Every, WatchList,
    ::testing::Values(
        std::make_pair("10", "Watched station heard: N1DEMO\r\nWatched station heard: ja1ykx\r\n"),
        std::make_pair("0", "Watched station heard: N1DEMO\r\nWatched station heard: ja1ykx\r\n"
                            "Watched station heard: N1DEMO\r\n")));

// Calls from the air that act on a terminal: ESC ] 0; sets a window's
// title (ended by BEL), ESC [2J clears the screen.
const char* const HOSTILE_CALLS =
    "await 2\n"
    "callsign 01 \"\\x1B]0;X\\x07\" \"\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "callsign 01 \"N1\\x1B[2J\" \"\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"done\"\n";

// Standard error redirected (a file someone tails, the service's journal,
// with --utf8 or without): no bell, and the calls by the screen's rules.
class WatchAlertRedirected : public RadioAndMonitor, public ::testing::WithParamInterface<bool> {};

TEST_P(WatchAlertRedirected, RingsNoBellAndRunsNoEscapeSequence) {
    const bool utf8 = GetParam();
    start_radio_with({}, HOSTILE_CALLS);
    std::vector<std::string> args = {"--watch", "*", "--watch-every", "0"};
    if (utf8) args.push_back("--utf8");
    start_answered(args);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "done"));
    finish();
    const std::string err = file_text(mon.err_path);
    const std::string end = utf8 && !under_wine() ? "\n" : "\r\n";
    const std::string alerts = "Watched station heard: .]0;X." + end + "Watched station heard: N1.[2J" + end;
    EXPECT_NE(err.find(alerts), std::string::npos) << err;
    EXPECT_EQ(err.find('\a'), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
    if (!utf8) {
        EXPECT_EQ(err, texts::BANNER + texts::PROMPT + alerts + texts::FAREWELL);
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8OrNot, WatchAlertRedirected, ::testing::Bool());

// On a terminal the bell rings, and the call shows as the reports' text does.
TEST_F(HeardRun, OnATerminalTheWatchAlertRingsTheBell) {
    start_radio_with({}, HOSTILE_CALLS);
    mon = start_monitor_in_shell("exec 2>/dev/tty; exec $MONITOR --com " + com() + " --watch '*' --watch-every 0");
    ASSERT_TRUE(wait_for(mon, "", "Watched station heard: N1.[2J")) << mon.console_text;
    ASSERT_TRUE(wait_for(mon, mon.out_path, "done"));
    type(mon, "\x1B");
    ASSERT_TRUE(wait_for(mon, "", "Hit anykey")) << mon.console_text;
    type(mon, "k");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
    const std::string& screen = mon.console_text;
    EXPECT_NE(screen.find("Watched station heard: .]0;X."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\x1B]0;X"), std::string::npos) << screen;
    if (under_wine()) GTEST_SKIP() << "Wine's console writes escape sequences and bells of its own";
    EXPECT_EQ(screen.find('\x1B'), std::string::npos) << screen;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\a'), 2) << screen;
}

// Sources that never end: a pipe whose writer stays, and a device. A
// signal ends the reading, and the program ends by that signal as it does
// while monitoring, with no list.
struct endless_case {
    const char* name;
    bool fifo;  // else /dev/zero
    int signal_number;
};

void PrintTo(const endless_case& c, std::ostream* os) { *os << c.name; }

class HeardEndless : public ::testing::TestWithParam<endless_case> {};

// Whether pid holds a descriptor open on the file at path.
bool holds_open(pid_t pid, const std::string& path) {
    struct stat want{};
    if (stat(path.c_str(), &want) != 0) return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(folder, ec)) {
        struct stat got{};
        if (stat(fd.path().c_str(), &got) == 0 && got.st_dev == want.st_dev && got.st_ino == want.st_ino) return true;
    }
    return false;
}

template <class Condition>
bool wait_until(Condition done, double seconds = 20) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_P(HeardEndless, EndsOnTheFirstSignalAsTheMonitorDoes) {
    if (under_wine()) GTEST_SKIP() << "POSIX signals: the Linux build's";
    const endless_case& c = GetParam();
    const std::string fifo = "heard-e2e-" + std::to_string(getpid()) + ".fifo";
    int writer = -1;
    std::string source = "/dev/zero";
    if (c.fifo) {
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never closes it
        ASSERT_GE(writer, 0);
        const std::string event = RECORD.substr(0, RECORD.find('\n') + 1);
        ASSERT_EQ(write(writer, event.data(), event.size()), static_cast<ssize_t>(event.size()));
        source = fifo;
    }
    monitor m = start_monitor(output_to::file, "", {"--heard", source});
    // Reading: the pipe's event taken, or the device open.
    const bool reading = wait_until([&] {
        if (!c.fifo) return holds_open(m.pid, source);
        int pending = -1;
        return ioctl(writer, FIONREAD, &pending) == 0 && pending == 0;
    });
    EXPECT_TRUE(reading);
    kill(m.pid, c.signal_number);
    const bool ended = wait_exit(m);
    if (!ended) kill_monitor(m);
    if (writer >= 0) close(writer);
    std::filesystem::remove(fifo);
    ASSERT_TRUE(ended) << "still reading after the signal";
    ASSERT_TRUE(WIFSIGNALED(m.status)) << "exit status " << exit_code(m);
    EXPECT_EQ(WTERMSIG(m.status), c.signal_number);
    EXPECT_EQ(file_text(m.out_path), "");
    EXPECT_EQ(file_text(m.err_path), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, HeardEndless,
                         ::testing::Values(endless_case{"FifoSIGINT", true, SIGINT},
                                           endless_case{"FifoSIGTERM", true, SIGTERM},
                                           endless_case{"DevZeroSIGINT", false, SIGINT},
                                           endless_case{"DevZeroSIGTERM", false, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
