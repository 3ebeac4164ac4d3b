// The JSON record and the heard log on the real monitor: every line of the
// record parses, one event for every line standard output gets; records
// follow a rotation and tell of a full disk.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "harness.h"
#include "log_stamp.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
using json = nlohmann::json;

std::vector<std::string> lines_of(const std::string& text, char end = '\n') {
    std::vector<std::string> out;
    for (std::size_t start = 0, stop; start < text.size(); start = stop + 1) {
        stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        out.push_back(text.substr(start, stop - start));
    }
    return out;
}

// Every line of the record, parsed by a real JSON parser.
std::vector<json> record(const std::string& path) {
    std::vector<json> events;
    for (const std::string& line : lines_of(file_text(path))) {
        EXPECT_TRUE(json::accept(line)) << line;
        if (json::accept(line)) events.push_back(json::parse(line));
    }
    return events;
}

std::string hex(const radio_sim::bytes& frame) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : frame) s += std::string{HEX[b >> 4], HEX[b & 0x0F]};
    return s;
}

// The local time now as the record writes it, to the second.
std::string record_now() { return local_now("%Y-%m-%dT%H:%M:%S"); }

// The offset from UTC in force here.
std::string local_offset() {
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    const long minutes = t.tm_gmtoff / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', std::labs(minutes) / 60,
                  std::labs(minutes) % 60);
    return text;
}

class Records : public RadioAndMonitor {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';  // a parameterised test's name: no folder
        base = prefix() + "/records-" + std::to_string(getpid()) + "-" + name;
        log = base + ".log";
        json_path = base + ".json";
        remove_all();
    }
    void TearDown() override {
        RadioAndMonitor::TearDown();
        remove_all();
        if (tz_set) {
            unsetenv("TZ");
            tzset();
        }
    }
    void remove_all() {
        for (const char* end : {".log", ".json", ".log.1", ".json.1"}) std::filesystem::remove(base + end);
    }
    void start(const std::vector<std::string>& options, const std::string& scenario) {
        start_radio_with(options, scenario);
    }
    void start_recording() {
        start_answered({"--log", path_for_monitor(log), "--json=" + path_for_monitor(json_path)});
    }
    void set_zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
        tz_set = true;
    }
    std::string base, log, json_path;
    bool tz_set = false;
};

// Fields from half-width katakana, kanji, controls, quotes, backslashes and
// bytes that do not decode; the ur_kind of each UR; times with the offset
// of a zone east and one west of UTC.
TEST_F(Records, OneEventForEveryLineWithTheFieldsDecoded) {
    for (const char* zone : {"JST-9", "NST3:30"}) {
        SCOPED_TRACE(zone);
        set_zone(zone);
        start({}, "await 2\n"
                  "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                  "message \"\\xBA\\xDD\\xCA\\xDE\\xDD\\xDC \\x8A\\xBF\\x8E\\x9A 73\"\n"
                  "callsign 02 \"J\\\"A\\\\1\" \"\\xB1\" \"REF001CL\" \"/N0RPT B\" \"\\x1B[2J\"\n"
                  "message \"a\\x07b\\x80\\xA0c \\\"q\\\" \\\\\"\n"
                  "callsign 00 \"N2TEST\" \"\" \"       U\" \"\" \"\"\n");
        const std::string from = record_now();
        start_recording();
        ASSERT_TRUE(wait_for(mon, mon.out_path, "q\" \\")) << file_text(mon.out_path);
        ASSERT_TRUE(wait_for(mon, mon.out_path, "N2TEST"));
        ASSERT_TRUE(end_with_esc(mon)) << file_text(mon.err_path);
        const std::string to = record_now();
        EXPECT_EQ(exit_code(mon), 0);

        const std::vector<std::string> shown = lines_of(file_text(mon.out_path));
        const std::vector<json> events = record(json_path);
        ASSERT_EQ(events.size(), shown.size()) << file_text(json_path);
        const std::vector<std::string> kinds = {"ready", "callsign", "message", "callsign", "message", "callsign"};
        for (std::size_t i = 0; i < events.size() && i < kinds.size(); ++i) {
            SCOPED_TRACE(events[i].dump());
            EXPECT_EQ(events[i]["event"], kinds[i]);
            const std::string time = events[i]["time"];
            EXPECT_GE(time.substr(0, 19), from);
            EXPECT_LE(time.substr(0, 19), to);
            EXPECT_EQ(time.size(), 29u);
            EXPECT_EQ(time.substr(23), local_offset());
        }
        ASSERT_EQ(events.size(), kinds.size());
        EXPECT_EQ(events[1]["my"], "N1DEMO");
        EXPECT_EQ(events[1]["suffix"], "9100");
        EXPECT_EQ(events[1]["ur"], "CQCQCQ");
        EXPECT_EQ(events[1]["rpt1"], "N0RPT  B");
        EXPECT_EQ(events[1]["rpt2"], "N0RPT  G");
        EXPECT_EQ(events[1]["mark"], "RPT?");
        EXPECT_EQ(events[1]["ur_kind"], "cq");
        EXPECT_EQ(events[1]["frame"], hex(radio_sim::callsign_report(1, "N1DEMO", "9100", "CQCQCQ", "N0RPT  B",
                                                                      "N0RPT  G")));
        EXPECT_EQ(events[2]["text"], "ｺﾝﾊﾞﾝﾜ 漢字 73");
        EXPECT_EQ(events[2]["frame"], hex(radio_sim::message_report("\xBA\xDD\xCA\xDE\xDD\xDC \x8A\xBF\x8E\x9A 73")));
        EXPECT_EQ(events[3]["my"], "J\"A\\1");
        EXPECT_EQ(events[3]["suffix"], "ｱ");
        EXPECT_EQ(events[3]["ur_kind"], "link");
        EXPECT_EQ(events[3]["rpt1"], "/N0RPT B");
        EXPECT_EQ(events[3]["rpt2"], "\xEF\xBF\xBD[2J");
        EXPECT_EQ(events[3]["mark"], "UR?");
        EXPECT_EQ(events[4]["text"], "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c \"q\" \\");
        EXPECT_EQ(events[5]["mark"], nullptr);
        EXPECT_EQ(events[5]["ur_kind"], "unlink");
        EXPECT_EQ(events[5]["suffix"], "");
        kill_monitor(mon);
        stop_radio(sim);
        remove_all();
    }
}

// Every byte value the radio could put in a field (all but FD, which ends
// the frame), and frames longer than the 254-byte buffer: each event is one
// valid line, nothing shown as a control, and frame is what the buffer
// kept (the first 253 bytes and the last).
TEST_F(Records, EveryByteInAFieldAndOverLongFrames) {
    radio_sim::bytes values;
    for (int b = 0; b < 256; ++b)
        if (b != 0xFD) values.push_back(static_cast<unsigned char>(b));
    const auto report = [](unsigned char sub_command, const radio_sim::bytes& fields) {
        radio_sim::bytes frame = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, sub_command, 0x01};
        if (sub_command == radio_sim::CALLSIGN_REPORT) {
            frame.push_back(0x00);
            frame.push_back(0x01);  // RPT?
        }
        frame.insert(frame.end(), fields.begin(), fields.end());
        frame.push_back(0xFD);
        return frame;
    };
    std::vector<radio_sim::bytes> frames;
    for (const auto& [sub_command, width] : {std::pair{radio_sim::CALLSIGN_REPORT, 36}, {radio_sim::MESSAGE_REPORT, 20}})
        for (std::size_t at = 0; at < values.size(); at += width) {
            radio_sim::bytes fields(values.begin() + static_cast<long>(at),
                                    values.begin() + static_cast<long>(std::min(values.size(), at + width)));
            fields.resize(static_cast<std::size_t>(width), ' ');
            frames.push_back(report(sub_command, fields));
        }
    // 253, 254 and 255 bytes, and one far over.
    for (const std::size_t fields : {244u, 245u, 246u, 300u})
        frames.push_back(report(radio_sim::CALLSIGN_REPORT, radio_sim::bytes(fields, 'A')));
    frames.push_back(report(radio_sim::MESSAGE_REPORT, radio_sim::bytes(300, 'B')));

    std::string scenario = "await 2\n";
    for (const radio_sim::bytes& frame : frames) {
        scenario += "hex";
        for (unsigned char b : frame) scenario += ' ' + hex({b});
        scenario += "\n";
    }
    start({}, scenario + "message \"the end\"\n");
    start_recording();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "the end"));
    ASSERT_TRUE(end_with_esc(mon));

    const std::vector<json> events = record(json_path);
    ASSERT_EQ(events.size(), frames.size() + 2) << file_text(json_path);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const json& e = events[i + 1];
        SCOPED_TRACE(e.dump());
        radio_sim::bytes kept = frames[i];
        if (kept.size() > 254) {
            kept.resize(253);
            kept.push_back(0xFD);
        }
        EXPECT_EQ(e["frame"], hex(kept));
        for (const char* field : {"my", "suffix", "ur", "rpt1", "rpt2", "text"}) {
            if (!e.contains(field)) continue;
            const std::string text = e[field];
            for (std::size_t c = 0; c < text.size(); ++c) {
                const auto b = static_cast<unsigned char>(text[c]);
                EXPECT_FALSE(b < 0x20 || b == 0x7F) << field;
                EXPECT_FALSE(b == 0xC2 && c + 1 < text.size() && static_cast<unsigned char>(text[c + 1]) < 0xA0)
                    << field;  // C1 controls
            }
        }
    }
}

// Each run appends below the last; a SIGTERM loses nothing shown.
TEST_F(Records, AppendedAcrossRunsAndNothingShownIsLostAtSigterm) {
    { std::ofstream(json_path, std::ios::binary) << "{\"event\":\"earlier\"}\n"; }
    start({"--loop"}, "await 2\nmessage \"flowing\"\ncallsign 02 \"N1DEMO\" \"\" \"CQCQCQ\" \"\" \"\"\npause 3\n");
    start_recording();
    ASSERT_TRUE(wait_for_count(mon, mon.out_path, "flowing", 5));  // a signal into a flow of reports
    kill(mon.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(mon));
    const std::vector<std::string> shown = lines_of(file_text(mon.out_path));
    const std::vector<json> events = record(json_path);
    ASSERT_GE(shown.size(), 3u);
    ASSERT_GE(events.size(), shown.size() + 1);
    EXPECT_LE(events.size(), shown.size() + 2);  // one more, when the signal came between the two
    EXPECT_EQ(events[0]["event"], "earlier");
    EXPECT_EQ(events[1]["event"], "ready");
    for (std::size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        EXPECT_EQ(events[i + 1]["event"], shown[i].rfind("Msg:", 0) == 0 ? "message" : "callsign");
    }
}

// logrotate renames the files (or an operator removes them); the next
// lines go to new files at the paths given, once the monitor has looked.
TEST_F(Records, RotatedOrRemovedFilesAreFollowedByNewOnes) {
    start({}, "await 2\nmessage \"before\"\npause 2500\nmessage \"after\"\n");
    start_recording();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "before"));
    std::filesystem::rename(log, log + ".1");
    std::filesystem::remove(json_path);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "after"));
    ASSERT_TRUE(end_with_esc(mon));
    EXPECT_EQ(without_stamps(file_text(log + ".1")), texts::READY + "Msg:before" + std::string(14, ' ') + "\r\n");
    EXPECT_EQ(without_stamps(file_text(log)), "Msg:after" + std::string(15, ' ') + "\r\n");
    const std::vector<json> events = record(json_path);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["text"], "after");
    EXPECT_EQ(file_text(mon.err_path).find("ic9100-monitor:"), std::string::npos) << file_text(mon.err_path);
}

// The text of a file, gunzipped when its name ends in .gz; "" when there
// is none.
std::string maybe_compressed(const std::string& path) {
    if (!std::filesystem::exists(path)) return "";
    if (!path.ends_with(".gz")) return file_text(path);
    std::string text;
    if (FILE* in = popen(("gzip -dc '" + path + "'").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        pclose(in);
    }
    return text;
}

// The postrotate lines that tell the monitor, then wait (five seconds at
// most) for its new files before anything is compressed: that it makes them
// at once, even with nothing to write, is what is tested.
std::string tell_and_wait(pid_t monitor, const std::string& log, const std::string& json_path) {
    return "    kill -HUP " + std::to_string(monitor) + "\n    for i in $(seq 500); do\n      [ -e " + log +
           " ] && [ -e " + json_path + " ] && break\n      sleep 0.01\n    done\n";
}

// The configuration the package ships, for these two files, with the
// postrotate line for this monitor instead of systemd's.
std::string shipped_rotation(pid_t monitor, const std::string& log, const std::string& json_path) {
    const std::string shipped =
        file_text((std::filesystem::path(IC9100_SERVICE_UNIT).parent_path() / "ic9100-monitor.logrotate").string());
    std::string conf;
    for (const std::string& line : lines_of(shipped)) {
        if (line.find("/var/lib/ic9100-monitor/*.jsonl") != std::string::npos)
            conf += log + " " + json_path + " {\n";
        else if (line.find("systemctl kill") != std::string::npos)
            conf += tell_and_wait(monitor, log, json_path);
        else
            conf += line + "\n";
    }
    return conf;
}

struct rotation {
    const char* name;
    bool shipped;  // else compressed right after the rename: no delaycompress
};
void PrintTo(const rotation& r, std::ostream* out) { *out << r.name; }

class Logrotate : public Records, public ::testing::WithParamInterface<rotation> {};

// logrotate itself, telling the monitor with SIGHUP: a monitor without a
// terminal takes that as the word to start its next files at once, while
// the radio talks and while it is quiet, and goes on. Every event is in
// exactly one of the files, whole, even when each file is compressed right
// after its rename.
TEST_P(Logrotate, WithSighupLosesNothing) {
    if (under_wine()) GTEST_SKIP() << "logrotate and SIGHUP: the Linux build's";
    const std::string logrotate = "/usr/sbin/logrotate";
    if (access(logrotate.c_str(), X_OK) != 0) GTEST_SKIP() << "logrotate not found (scripts/setup.sh service)";
    constexpr int MESSAGES = 200;
    std::string scenario = "await 2\n";
    for (int i = 0; i < MESSAGES; ++i) scenario += "message \"m" + std::to_string(1000 + i) + "\"\npause 15\n";
    start({}, scenario + "pause 60000\n");
    mon = start_detached({"--com", com(), "--log", log, "--json", json_path});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "m1000")) << file_text(mon.err_path);

    const std::string conf = base + ".logrotate", state = base + ".logrotate-state";
    std::ofstream(conf) << (GetParam().shipped ? shipped_rotation(mon.pid, log, json_path)
                                               : log + " " + json_path +
                                                     " {\n  rotate 100\n  compress\n  nocreate\n  sharedscripts\n"
                                                     "  postrotate\n" + tell_and_wait(mon.pid, log, json_path) +
                                                     "  endscript\n}\n");
    // The shipped configuration keeps eight: no more rotations than that.
    const int most = GetParam().shipped ? 7 : 40;
    const std::string rotate = logrotate + " -f -s " + state + " " + conf;
    int rotations = 0;
    auto rotate_now = [&] {
        ASSERT_EQ(std::system(rotate.c_str()), 0);
        ++rotations;
        EXPECT_TRUE(std::filesystem::exists(log) && std::filesystem::exists(json_path)) << "no new files after a SIGHUP";
    };
    const std::string last = "m" + std::to_string(1000 + MESSAGES - 1);
    while (file_text(mon.out_path).find(last) == std::string::npos && rotations < most - 1) {
        rotate_now();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(wait_for(mon, mon.out_path, last));
    rotate_now();  // the radio quiet: no line that would make the monitor look
    EXPECT_GE(rotations, 3);
    EXPECT_TRUE(still_running_after(mon, 0.2));
    kill(mon.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == SIGTERM) << mon.status;
    EXPECT_EQ(file_text(mon.err_path), texts::BANNER);

    // Oldest first: .N.gz (or, with delaycompress, .1 as it is) down to .1.
    std::string events, logged;
    for (int i = rotations; i >= 1; --i) {
        for (const std::string& end : {"." + std::to_string(i), "." + std::to_string(i) + ".gz"}) {
            events += maybe_compressed(json_path + end);
            logged += maybe_compressed(log + end);
            std::filesystem::remove(json_path + end);
            std::filesystem::remove(log + end);
        }
    }
    events += file_text(json_path);
    logged += file_text(log);
    std::filesystem::remove(conf);
    std::filesystem::remove(state);
    std::vector<std::string> texts_in_order;
    for (const std::string& line : lines_of(events)) {
        if (line.empty()) continue;
        ASSERT_TRUE(json::accept(line)) << line;
        const json e = json::parse(line);
        if (e["event"] == "message") texts_in_order.push_back(e["text"]);
    }
    ASSERT_EQ(texts_in_order.size(), static_cast<std::size_t>(MESSAGES));
    for (int i = 0; i < MESSAGES; ++i) EXPECT_EQ(texts_in_order[i], "m" + std::to_string(1000 + i));
    int logged_messages = 0;
    for (const std::string& line : lines_of(without_stamps(logged))) logged_messages += line.rfind("Msg:m", 0) == 0;
    EXPECT_EQ(logged_messages, MESSAGES);
}

INSTANTIATE_TEST_SUITE_P(Records, Logrotate,
                         ::testing::Values(rotation{"CompressedAtOnce", false}, rotation{"AsShipped", true}),
                         [](const ::testing::TestParamInfo<rotation>& p) { return std::string(p.param.name); });

// A file-size limit gives what a full disk gives: a line cut short, then
// nothing, until there is room again. The operator hears of it once at the
// start and once at the end; the records say how many lines were lost.
TEST_F(Records, AFullDiskIsNeverSilent) {
    if (under_wine()) GTEST_SKIP() << "a file-size limit is the Linux build's way to fill a disk";
    start({}, "await 2\nmessage \"one\"\npause 1500\nmessage \"two\"\nmessage \"three\"\npause 1500\n"
              "message \"four\"\n");
    // Room for the ready line and a little more in each file; an ignored
    // SIGXFSZ stays ignored, so that writes fail as on a full disk.
    mon = start_monitor_in_shell("ulimit -S -f 1; trap '' XFSZ; exec $MONITOR --log " + log + " --json " + json_path);
    ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com)));
    const pid_t pid = mon.pid;  // the shell became the monitor
    {
        std::ofstream(log, std::ios::binary | std::ios::app) << std::string(1024 - 70, 'x') << "\r\n";
        std::ofstream(json_path, std::ios::binary | std::ios::app) << std::string(1024 - 110, 'x') << "\n";
    }
    ASSERT_TRUE(wait_for(mon, mon.out_path, "two"));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "three"));
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "four"));
    ASSERT_TRUE(end_with_esc(mon));

    const std::string err = file_text(mon.err_path);
    for (const std::string& what : {"log file \"" + log + "\"", "JSON record \"" + json_path + "\""}) {
        SCOPED_TRACE(what);
        const std::string trouble = "ic9100-monitor: cannot write to the " + what + ": File too large";
        const std::size_t start = err.find(trouble);
        ASSERT_NE(start, std::string::npos) << err;
        EXPECT_EQ(err.find("cannot write to the " + what, start + trouble.size()), std::string::npos) << err;
        EXPECT_NE(err.find("the " + what + " takes lines again; "), std::string::npos) << err;
    }
    const std::vector<std::string> logged = lines_of(without_stamps(file_text(log)));
    ASSERT_GE(logged.size(), 3u) << file_text(log);
    EXPECT_EQ(logged.back(), "Msg:four" + std::string(16, ' ') + "\r");
    EXPECT_NE(logged[logged.size() - 2].find("IC-9100 log: "), std::string::npos) << file_text(log);
    EXPECT_NE(logged[logged.size() - 2].find(" lost from "), std::string::npos) << file_text(log);
    const std::vector<std::string> recorded = lines_of(file_text(json_path));
    ASSERT_GE(recorded.size(), 3u);
    const json gap = json::parse(recorded[recorded.size() - 2]);
    EXPECT_EQ(gap["event"], "lines_lost");
    EXPECT_GE(gap["count"].get<int>(), 2);
    EXPECT_TRUE(gap["since"].is_string());
    EXPECT_EQ(json::parse(recorded.back())["text"], "four");
}

// A real file system that fills up: each record's page is all but full,
// the rest of the disk taken. Lines are kept out whole, never cut, so every
// line of the JSON record still parses, and every line of the log stands
// behind its stamp.
TEST_F(Records, AFullFileSystemKeepsLinesOutWhole) {
    if (under_wine()) GTEST_SKIP() << "room taken before a write is the Linux build's";
    const std::string disk = base + ".disk";
    std::filesystem::create_directory(disk);
    struct unmount {
        std::string dir;
        ~unmount() {
            umount(dir.c_str());
            std::filesystem::remove_all(dir);
        }
    } later{disk};
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    log = disk + "/heard.log";
    json_path = disk + "/heard.json";
    std::ofstream(log, std::ios::binary) << std::string(4088, 'x') << "\r\n";
    std::ofstream(json_path, std::ios::binary) << "{\"pad\":\"" << std::string(4076, 'x') << "\"}\n";
    { std::ofstream(disk + "/filler", std::ios::binary) << std::string(64 * 1024, 'f'); }

    start({}, "await 2\nmessage \"one\"\nmessage \"two\"\npause 1500\nmessage \"three\"\n");
    start_recording();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "two"));
    std::filesystem::remove(disk + "/filler");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "three"));
    ASSERT_TRUE(end_with_esc(mon));

    const std::vector<json> events = record(json_path);  // every line parses
    ASSERT_EQ(events.size(), 3u) << file_text(json_path);
    EXPECT_EQ(events[1]["event"], "lines_lost");
    EXPECT_EQ(events[1]["count"], 3);
    EXPECT_EQ(events[2]["text"], "three");
    const std::vector<std::string> logged = lines_of(file_text(log));
    ASSERT_EQ(logged.size(), 3u) << file_text(log);
    EXPECT_NE(logged[1].find("IC-9100 log: 3 lines lost from "), std::string::npos) << logged[1];
    EXPECT_EQ(without_stamps(logged[2] + "\n"), "Msg:three" + std::string(15, ' ') + "\r\n");
}

// The disk has room again but no line comes before the operator ends the
// monitor, or the service is stopped: the records still end with the lines
// they are missing. A service has no terminal: systemctl stop is a SIGTERM
// to a monitor started with its port named, in a session of its own.
struct way_out {
    const char* name;
    int signal_number;  // 0: Esc
    bool terminal;
};
void PrintTo(const way_out& w, std::ostream* out) { *out << w.name; }

class LinesLostAtTheEnd : public Records, public ::testing::WithParamInterface<way_out> {};

TEST_P(LinesLostAtTheEnd, AreToldWhenTheMonitorEndsBeforeAnotherLine) {
    if (under_wine()) GTEST_SKIP() << "a file-size limit is the Linux build's way to fill a disk";
    const way_out& end = GetParam();
    if (!end.terminal && under_qemu()) GTEST_SKIP() << "the shell that limits the file size is started natively";
    {
        std::ofstream(log, std::ios::binary | std::ios::app) << std::string(1022, 'x') << "\r\n";
        std::ofstream(json_path, std::ios::binary | std::ios::app) << std::string(1023, 'x') << "\n";
    }
    start({}, "await 2\npause 500\nmessage \"one\"\nmessage \"two\"\n");
    const std::string script = "ulimit -S -f 1; trap '' XFSZ; exec $MONITOR --log " + log + " --json " + json_path;
    if (end.terminal) {
        mon = start_monitor_in_shell(script);
        ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com)));
    } else {
        std::string command;
        for (const auto& word : monitor_command()) command += (command.empty() ? "" : " ") + word;
        setenv("MONITOR", command.c_str(), 1);
        mon = start_detached({"-c", script + " --utf8 --com " + com()}, nullptr, "/bin/sh");
    }
    ASSERT_TRUE(wait_for(mon, mon.out_path, "two")) << file_text(mon.err_path);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(mon.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    if (end.signal_number == 0) {
        ASSERT_TRUE(end_with_esc(mon));
        EXPECT_EQ(exit_code(mon), 0);
    } else {
        // The radio quiet from here on: nothing but the end writes again.
        if (!end.terminal) EXPECT_TRUE(still_running_after(mon, 0.3));
        kill(mon.pid, end.signal_number);
        ASSERT_TRUE(wait_exit(mon));
        EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == end.signal_number) << mon.status;
        EXPECT_EQ(file_text(mon.err_path).find(texts::FAREWELL), std::string::npos);
    }
    const std::string err = file_text(mon.err_path);
    for (const std::string& what : {"log file \"" + log + "\"", "JSON record \"" + json_path + "\""})
        EXPECT_NE(err.find("the " + what + " takes lines again; 3 lines were lost from "), std::string::npos) << err;
    const std::vector<std::string> logged = lines_of(file_text(log));
    ASSERT_EQ(logged.size(), 2u) << file_text(log);  // the filler, then the gap line
    EXPECT_NE(logged[1].find("IC-9100 log: 3 lines lost from "), std::string::npos) << logged[1];
    const std::vector<std::string> recorded = lines_of(file_text(json_path));
    ASSERT_EQ(recorded.size(), 2u) << file_text(json_path);
    const std::string& gap = recorded[1];
    ASSERT_TRUE(json::accept(gap)) << gap;
    EXPECT_EQ(json::parse(gap)["event"], "lines_lost");
    EXPECT_EQ(json::parse(gap)["count"], 3);
}

INSTANTIATE_TEST_SUITE_P(Ends, LinesLostAtTheEnd,
                         ::testing::Values(way_out{"Esc", 0, true}, way_out{"Signal15", SIGTERM, true},
                                           way_out{"Signal2", SIGINT, true}, way_out{"Signal1", SIGHUP, true},
                                           way_out{"ServiceStop", SIGTERM, false}),
                         [](const ::testing::TestParamInfo<way_out>& p) { return std::string(p.param.name); });

TEST_F(Records, AJsonRecordThatCannotBeOpenedEndsBeforeAnythingIsAsked) {
    const std::string missing = prefix() + "/no-such-folder/heard.json";
    mon = start_monitor(output_to::file, "", {"-j", path_for_monitor(missing)});
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 2);
    EXPECT_EQ(file_text(mon.out_path), "");
    const std::string err = file_text(mon.err_path);
    EXPECT_EQ(err.rfind("ic9100-monitor: cannot open JSON record \"" + path_for_monitor(missing) + "\": ", 0), 0u)
        << err;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A path in Japanese, as typed, is named as such on the terminal: the
// path is UTF-8, not the Shift-JIS of the monitor's own texts.
TEST_F(Records, APathIsNamedOnTheTerminalAsItWasTyped) {
    if (under_wine())
        GTEST_SKIP() << "Wine's console draws with escape sequences of its own; a Japanese path under Wine: "
                        "Log.APathInAnyLanguage";
    const std::string missing = prefix() + "/山田 ログ/heard";
    for (const std::string& option : {std::string("--log"), std::string("--json")}) {
        SCOPED_TRACE(option);
        mon = start_monitor_in_shell("exec $MONITOR " + option + " '" + missing + "' 2>/dev/tty");
        ASSERT_TRUE(wait_exit(mon));
        EXPECT_EQ(exit_code(mon), 2);
        const std::string what = option == "--log" ? "log file" : "JSON record";
        ASSERT_TRUE(wait_for(mon, "", "cannot open " + what + " \"" + missing + "\": No such file or directory\r"))
            << mon.console_text;
        kill_monitor(mon);
    }
}

// Two stations' monitors appending to the same two files at full speed:
// every line of each lands whole, none lost, none written over.
TEST_F(Records, TwoMonitorsAppendingToOneRecordLoseNothing) {
    if (under_wine())
        GTEST_SKIP() << "Wine appends by moving to the end and then writing, so two processes can write over "
                        "each other's lines; Windows' append-only handles cannot";
    std::string scenario = "await 2\npause 1500\n";
    for (int i = 0; i < 300; ++i)
        scenario += "callsign 01 \"N" + std::to_string(i) + "\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                    "message \"number " + std::to_string(i) + "\"\n";
    scenario += "message \"the end\"\n";
    radio other_sim;
    monitor other;
    const cleanup ends{other_sim, other};
    start({}, scenario);
    other_sim = start_radio({}, scenario);
    ASSERT_GT(other_sim.com, 0) << other_sim.log;
    start_recording();
    other = start_monitor(output_to::file, "",
                          {"--log", path_for_monitor(log), "--json=" + path_for_monitor(json_path)});
    ASSERT_TRUE(answer_prompt(other, std::to_string(other_sim.com)));
    for (monitor* m : {&mon, &other}) {
        ASSERT_TRUE(wait_for(*m, m->out_path, "the end", 60));
        ASSERT_TRUE(end_with_esc(*m));
    }

    const std::size_t shown =
        lines_of(file_text(mon.out_path)).size() + lines_of(file_text(other.out_path)).size();
    EXPECT_EQ(shown, 2u * (1 + 2 * 300 + 1));
    EXPECT_EQ(record(json_path).size(), shown);
    const std::vector<std::string> logged = lines_of(without_stamps(file_text(log)));
    EXPECT_EQ(logged.size(), shown);
    for (const std::string& line : logged) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(line == texts::READY.substr(0, texts::READY.size() - 1) || line.rfind("Msg:", 0) == 0 ||
                    (line.rfind("N", 0) == 0 && line.find("  RPT?\r") != std::string::npos));
    }
}

// Windows' device names are no record either: the console would take the
// radio's bytes as commands, a COM port is some radio's line.
TEST_F(Records, WindowsDevicesAreNoRecord) {
    if (!under_wine()) GTEST_SKIP() << "natively Log.NothingButARegularFileIsARecord";
    start({}, "await 2\n");
    const std::string com = "COM" + std::to_string(sim.com);
    for (const std::string& device : {std::string("NUL"), std::string("CON"), com, "\\\\.\\" + com}) {
        SCOPED_TRACE(device);
        mon = start_monitor(output_to::file, "", {"--json", device});
        ASSERT_TRUE(wait_exit(mon));
        EXPECT_EQ(exit_code(mon), 2);
        const std::string err = file_text(mon.err_path);
        const std::string head = "ic9100-monitor: cannot open JSON record \"" + device + "\": ";
        EXPECT_EQ(err.rfind(head, 0), 0u) << err;
        // CON fails to open at all, with Wine's own reason.
        if (device != "CON") {
            EXPECT_EQ(err, head + "not a regular file\r\n");
        }
        EXPECT_EQ(file_text(mon.out_path), "");
        kill_monitor(mon);
    }
}

// A JSON record in the log's file would leave neither readable: JSON Lines
// among Shift-JIS lines. Refused, by its name or by a link to it.
TEST_F(Records, TheLogFileIsNoJsonRecord) {
    const std::string link = base + ".json.1";  // removed with the rest
    { std::ofstream(log, std::ios::binary) << "earlier\r\n"; }
    std::filesystem::create_symlink(log, link);
    for (const std::string& path : {log, link}) {
        SCOPED_TRACE(path);
        mon = start_monitor(output_to::file, "", {"--log", path_for_monitor(log), "--json", path_for_monitor(path)});
        ASSERT_TRUE(wait_exit(mon));
        EXPECT_EQ(exit_code(mon), 2);
        EXPECT_EQ(file_text(mon.err_path),
                  "ic9100-monitor: cannot open JSON record \"" + path_for_monitor(path) + "\": it is the log file\r\n");
        EXPECT_EQ(file_text(mon.out_path), "");
        kill_monitor(mon);
    }
    EXPECT_EQ(file_text(log), "earlier\r\n");
}

// --utf8: a service's journal reads the redirected lines as text.
TEST_F(Records, Utf8OutputForAJournal) {
    start({}, "await 2\nmessage \"\\xBA\\xDD \\x8A\\xBF\\x1B[2J\"\n");
    mon = start_monitor(output_to::file, "", {"--utf8"});
    ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com)));
    ASSERT_TRUE(wait_for(mon, mon.out_path, "[2J"));
    ASSERT_TRUE(end_with_esc(mon));
    const std::string end = under_wine() ? "\r\n" : "\n";
    EXPECT_EQ(file_text(mon.out_path),
              "IC-9100 recieving ready" + end + "Msg:ｺﾝ 漢.[2J" + std::string(11, ' ') + end);
}

}  // namespace
