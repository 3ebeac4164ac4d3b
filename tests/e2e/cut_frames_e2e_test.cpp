// Reports cut short by framing bytes among their fields, on the real
// monitor: the screen shows what it always showed, the JSON record and a
// real Mosquitto carry every cut frame as an event of its own, and --heard
// gives no message across a cut to the station heard before it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "broker.h"
#include "frames.h"
#include "harness.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
using json = nlohmann::json;
using radio_sim::bytes;

constexpr char EVENTS[] = "ic9100/test/events";

std::string hex(const bytes& frame) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : frame) s += std::string{HEX[b >> 4], HEX[b & 0x0F]};
    return s;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// The first n bytes of frame, and the rest.
bytes head(const bytes& frame, std::size_t n) { return bytes(frame.begin(), frame.begin() + static_cast<long>(n)); }
bytes tail(const bytes& frame, std::size_t n) { return bytes(frame.begin() + static_cast<long>(n), frame.end()); }

const bytes REPORT_HEAD = {0xFE, 0xFE, 0xE0, 0x7C, 0x20};
const bytes CALLSIGN_HEAD = cat({REPORT_HEAD, {0x00, 0x01, 0x00, 0x01}});  // with its mark, RPT?
constexpr std::size_t MY_AT = 9;  // where my starts in a call-sign report

const bytes FORGED = radio_sim::message_report("forged by N0ATK");

struct expected_event {
    const char* event;
    bytes frame;
};

struct cut_case {
    const char* name;
    bytes sent;                           // what the radio sends, in one piece
    std::vector<std::string> shown;       // the lines the screen gets from it
    std::vector<expected_event> events;   // the record's events from it
};

std::vector<cut_case> cases() {
    const bytes fd_in_my = radio_sim::callsign_report(1, "N0A\xFDTK", "9100", "CQCQCQ", "N0RPT  B", "N0RPT  G");
    // A whole message report as the first 28 bytes of the call-sign fields.
    const bytes frame_in_my = cat({CALLSIGN_HEAD, FORGED, text(std::string(36 - FORGED.size(), ' ')), {0xFD}});
    // An FD early in my, the forged report right behind it.
    const bytes fd_then_forged = cat({CALLSIGN_HEAD, text("N0X"), {0xFD}, FORGED, text("    "), {0xFD}});
    const bytes fd_in_message = radio_sim::message_report("HALF\xFDTHE MESSAGE");
    // FE 7C E0 among the fields reads as our own frame coming back.
    const bytes echo_in_my = radio_sim::callsign_report(1, "\xFE\x7C\xE0" "ATK", "9100", "CQCQCQ", "N0RPT  B",
                                                        "N0RPT  G");
    // Noise with no FE of its own right after such a frame: the echo test
    // reads it by that frame's FE, and it reads as our own frame as well.
    const bytes echo_in_message =
        cat({REPORT_HEAD, {0x01, 0x01, 0xFE, 0x7C, 0xE0}, text(std::string(17, 'A')), {0xFD}});
    const bytes echo_in_short = cat({REPORT_HEAD, {0x01, 0x01, 0x41, 0xFE, 0x7C, 0xE0, 0xFD}});
    const bytes noise = {0x44, 0x45, 0x46, 0xFD};
    const bytes short_noise = {0x4A, 0x4B, 0xFD};
    const std::size_t my_fd = MY_AT + 4;
    const std::size_t inner_fd = MY_AT + FORGED.size();
    const std::size_t message_fd = 7 + 5;
    return {
        {"FD inside the call sign", fd_in_my, {},
         {{"cut_frame", head(fd_in_my, my_fd)}, {"cut_frame", tail(fd_in_my, my_fd)}}},
        {"FE inside: a whole frame in the call-sign fields", frame_in_my, {},
         {{"cut_frame", head(frame_in_my, inner_fd)}, {"cut_frame", tail(frame_in_my, inner_fd)}}},
        {"cut, then a forged message", fd_then_forged, {"Msg:forged by N0ATK     "},
         {{"cut_frame", head(fd_then_forged, my_fd)},
          {"message", FORGED},
          {"cut_frame", tail(fd_then_forged, my_fd + FORGED.size())}}},
        {"cut inside the message report", fd_in_message, {},
         {{"cut_frame", head(fd_in_message, message_fd)}, {"cut_frame", tail(fd_in_message, message_fd)}}},
        {"FE 7C E0 inside the call sign", echo_in_my, {}, {{"cut_frame", echo_in_my}}},
        {"noise after FE 7C E0 inside the message", cat({echo_in_message, noise}), {},
         {{"cut_frame", echo_in_message}, {"cut_frame", noise}}},
        {"noise after FE 7C E0 in a short message", cat({echo_in_short, short_noise}), {},
         {{"cut_frame", echo_in_short}, {"cut_frame", short_noise}}},
    };
}

std::string padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> out;
    for (std::size_t start = 0, stop; (stop = text.find(end, start)) != std::string::npos; start = stop + end.size())
        out.push_back(text.substr(start, stop - start));
    return out;
}

class CutFrames : public ::testing::Test {
  protected:
    void TearDown() override {
        kill_monitor(mon);
        kill_monitor(heard);
        stop_radio(sim);
        unsubscribe(sub);
        stop_broker(b);
        std::filesystem::remove(record);
    }
    broker b;
    radio sim;
    monitor mon, heard;
    subscriber* sub = nullptr;
    std::string record;
};

// Each case comes after a station's call and message and is followed by a
// message of its own (the forged one, or one more): that station's message
// stays its own.
TEST_F(CutFrames, TheScreenIsUnchangedAndTheRecordTheBrokerAndTheHeardListKeepEveryCut) {
    b = start_broker(broker_dir(), "allow_anonymous true\n");
    ASSERT_GT(b.pid, 0);
    sub = subscribe(b.port, "ic9100/#");
    record = prefix() + "/cut-frames-" + std::to_string(getpid()) + ".jsonl";
    std::filesystem::remove(record);

    const auto hex_line = [](const bytes& frame) {
        std::string line = "hex";
        for (unsigned char c : frame) line += ' ' + hex({c});
        return line + "\n";
    };
    std::string scenario = "await 2\n";
    std::vector<std::string> shown = {texts::READY.substr(0, texts::READY.size() - 2)};
    std::vector<expected_event> events = {{"ready", {}}};
    int n = 0;
    for (const cut_case& c : cases()) {
        const std::string call = "N" + std::to_string(++n) + "GOOD";
        const bytes good_call = radio_sim::callsign_report(1, call, "9100", "CQCQCQ", "N0RPT  B", "N0RPT  G");
        const bytes good_message = radio_sim::message_report("from " + call);
        scenario += hex_line(good_call) + hex_line(good_message) + hex_line(c.sent);
        shown.push_back(padded(call, 8) + "  /9100   CQCQCQ     N0RPT  B   N0RPT  G  RPT?");
        shown.push_back("Msg:" + padded("from " + call, 20));
        shown.insert(shown.end(), c.shown.begin(), c.shown.end());
        events.push_back({"callsign", good_call});
        events.push_back({"message", good_message});
        events.insert(events.end(), c.events.begin(), c.events.end());
        if (c.shown.empty()) {
            const bytes after = radio_sim::message_report("after the cut");
            scenario += hex_line(after);
            shown.push_back("Msg:" + padded("after the cut", 20));
            events.push_back({"message", after});
        }
    }
    scenario += "message \"the end\"\n";
    shown.push_back("Msg:" + padded("the end", 20));
    events.push_back({"message", radio_sim::message_report("the end")});

    sim = start_radio({}, scenario);
    ASSERT_GT(sim.com, 0) << sim.log;
    mon = start_monitor(output_to::file, "", {"--json", record, "--mqtt", "mqtt://127.0.0.1:" + std::to_string(b.port),
                                              "--station", "test"});
    ASSERT_TRUE(answer_prompt(mon, std::to_string(sim.com))) << file_text(mon.err_path);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "the end")) << file_text(mon.out_path);
    ASSERT_TRUE(end_with_esc(mon)) << file_text(mon.err_path);
    EXPECT_EQ(exit_code(mon), 0);

    // The screen, byte for byte: nothing for a cut frame, the forged
    // message as any message.
    EXPECT_EQ(lines_of(file_text(mon.out_path), "\r\n"), shown);

    // Each event as its name and frame; a cut frame has no other field
    // but the device it came from.
    const std::vector<std::string> lines = lines_of(file_text(record), "\n");
    std::vector<std::string> got, want;
    for (const expected_event& e : events) want.push_back(e.event + (" " + hex(e.frame)));
    for (const std::string& line : lines) {
        ASSERT_TRUE(json::accept(line)) << line;
        const json e = json::parse(line);
        got.push_back(e["event"].get<std::string>() + " " + e.value("frame", ""));
        if (e["event"] == "cut_frame") {
            EXPECT_EQ(e.size(), 4u) << line;
            EXPECT_TRUE(e.contains("device")) << line;
        }
    }
    EXPECT_EQ(got, want);
    // The monitor hands the broker what it has not taken yet before it ends.
    EXPECT_TRUE(wait_payloads(sub, EVENTS, lines.size()));
    EXPECT_EQ(payloads_on(sub, EVENTS), lines);

    // No station's message is one that came after a cut.
    heard = start_monitor(output_to::file, "", {"--heard", record, "--csv"});
    ASSERT_TRUE(wait_exit(heard));
    EXPECT_EQ(exit_code(heard), 0) << file_text(heard.err_path);
    SCOPED_TRACE(file_text(heard.out_path));
    std::map<std::string, std::string> message_of;
    for (const std::string& row : lines_of(file_text(heard.out_path), "\r\n"))
        message_of[row.substr(0, row.find(','))] = row.substr(row.rfind(',') + 1);
    for (int i = 1; i <= n; ++i) {
        const std::string call = "N" + std::to_string(i) + "GOOD";
        EXPECT_EQ(message_of[call], "from " + call) << cases()[i - 1].name;
    }
}

}  // namespace
