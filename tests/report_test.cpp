#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "civ/civ.h"
#include "fake_platform.h"
#include "output/output.h"
#include "report/report.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes operator+(bytes a, const std::string& s) {
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts a frame in the buffer as the assembly leaves it, over whatever an
// earlier frame left there.
void hold(const bytes& frame) {
    std::memcpy(civ::frame_buf, frame.data(), frame.size());
    civ::frame_len = static_cast<int>(frame.size());
}

std::string shown(const bytes& frame) {
    fake::the.out.clear();
    hold(frame);
    report::show_callsign_report();
    report::show_message_report();
    return fake::the.out;
}

const std::string FIELDS = "JA1YAA  " "A   " "JR1WJ  A" "CQCQCQ  " "JA1YAA B";
const std::string LINE = "JA1YAA    /A      JR1WJ  A   CQCQCQ     JA1YAA B";

bytes callsign_report(unsigned char mark, const std::string& fields = FIELDS) {
    return bytes{0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, mark} + fields + bytes{0xFD};
}

bytes message_report(const std::string& text) {
    return bytes{0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01} + text + bytes{0xFD};
}

class Reports : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Reports, CallsignLineEndsWithTheMarkThatPosition8Selects) {
    const struct {
        unsigned char mark;
        std::string end;
    } cases[] = {{0x01, "  RPT?"}, {0x02, "  UR?"}, {0x00, ""}, {0x03, ""}, {0xFF, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(shown(callsign_report(c.mark)), LINE + c.end + "\n") << int(c.mark);
    }
    EXPECT_EQ(LINE.size(), 48u);
}

TEST_F(Reports, CallsignFieldBytesGoOutUnchanged) {
    std::string fields = FIELDS;
    fields[2] = '\0';
    fields[10] = '\x1B';
    fields[20] = '\n';
    fields[30] = '\xFF';
    std::string line = LINE;
    line[2] = '\0';
    line[13] = '\x1B';
    line[29] = '\n';
    line[42] = '\xFF';
    EXPECT_EQ(shown(callsign_report(0x02, fields)), line + "  UR?\n");
}

// A frame cut short by noise would show, past its FD, what earlier frames
// left in the buffer: call signs that were never received.
TEST_F(Reports, FramesCutShortOfTheirLayoutShowNothing) {
    hold(callsign_report(0x01));
    const bytes callsign_head = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, 0x01};
    const bytes message_head = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01};
    const struct {
        bytes frame;
        std::string line;
    } cases[] = {
        {callsign_head + "ABCDEFGHIJK" + bytes{0xFD}, ""},
        {callsign_head + FIELDS.substr(0, 35) + bytes{0xFD}, ""},   // FD at 44
        {callsign_head + FIELDS + bytes{0xFD}, LINE + "  RPT?\n"},  // FD at 45: whole
        {message_head + "HELLO" + bytes{0xFD}, ""},
        {message_head + std::string(19, 'm') + bytes{0xFD}, ""},    // FD at 26
        {message_head + std::string(20, 'm') + bytes{0xFD}, "Msg:" + std::string(20, 'm') + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.frame), c.line) << fake::hex(c.frame);
}

// Over-long frames are shown: every position shown is the frame's own byte.
TEST_F(Reports, LongerFramesShowTheirOwnBytes) {
    EXPECT_EQ(shown(callsign_report(0x02, FIELDS + "tail")), LINE + "  UR?\n");
    EXPECT_EQ(shown(message_report("CQ CQ de JA1YAA  73 and more")), "Msg:CQ CQ de JA1YAA  73 \n");
}

TEST_F(Reports, MessageLineFiltersWhatCannotBeShown) {
    EXPECT_EQ(shown(message_report("CQ CQ de JA1YAA  73 ")), "Msg:CQ CQ de JA1YAA  73 \n");
    const std::string odd = std::string("\x0D\x00\x1F\xE0\xFF\xDF\xB1\x20\x7F\x80\xA0\x0A\x1B", 13) + "1234567";
    EXPECT_EQ(shown(message_report(odd)), "Msg:...." ".\xDF\xB1\x20\x7F\x80\xA0.." "1234567\n");
}

TEST_F(Reports, OtherFramesPrintNothing) {
    const bytes others[] = {
        {0xFE, 0xFE, 0xE0, 0x7C, 0xFB, 0xFD},                       // the radio's answer
        {0xFE, 0xFE, 0x7C, 0xE0, 0x20, 0x00, 0x00, 0x01, 0xFD},     // laid out like a setup frame
        {0xFE, 0xFE, 0xE0, 0x7C, 0x21, 0x00, 0x01, 0x01, 0xFD},     // another command
        {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x02, 0x01, 0x01, 0xFD},     // another sub-command
        bytes{0x31, 0x32} + callsign_report(0x01),                  // stray bytes ahead
        bytes{0x31, 0x32} + message_report("CQ CQ CQ"),
        bytes{0xFE, 0x00, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, 0x01} + FIELDS,
    };
    for (const bytes& frame : others) EXPECT_EQ(shown(frame), "") << fake::hex(frame);
}

TEST_F(Reports, EachFrameGivesAtMostOneLine) {
    EXPECT_EQ(shown(callsign_report(0x01)), LINE + "  RPT?\n");
    EXPECT_EQ(shown(message_report("12345678901234567890")), "Msg:12345678901234567890\n");
}

// What a frame gives beside its line: its bytes as a cut frame, for the
// records, or nothing.
std::vector<std::string> cut_frames;
void keep_cut(const output::event& e, const output::when&) {
    if (e.kind == output::event_kind::cut_frame) cut_frames.push_back(fake::hex(bytes(e.frame, e.frame + e.frame_len)));
}

// A report cut short gives a cut frame and no line; so does what follows
// it up to the next FE FE; the radio's other traffic gives neither.
TEST_F(Reports, AFrameThatBeganAsAReportGivesALineOrACutFrame) {
    output::add_sink(keep_cut);
    const bytes callsign = callsign_report(0x01);
    const bytes message = message_report("12345678901234567890");
    const bytes cut_callsign = bytes(callsign.begin(), callsign.end() - 2) + bytes{0xFD};  // FD at 44
    const bytes cut_message = bytes(message.begin(), message.end() - 2) + bytes{0xFD};     // FD at 26
    const struct {
        const char* name;
        bytes frame;
        bool line, cut;
    } cases[] = {
        {"a whole call-sign report", callsign, true, false},
        {"a call-sign report one byte short", cut_callsign, false, true},
        {"the head of a call-sign report alone", {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0xFD}, false, true},
        {"a whole message report", message, true, false},
        {"a message report one byte short", cut_message, false, true},
        {"the rest of a cut report", bytes{} + "TK  9100" + bytes{0xFD}, false, true},
        {"a lone FD", {0xFD}, false, true},
        {"FE FD", {0xFE, 0xFD}, false, true},
        {"stray bytes ahead of a report", bytes{0x31, 0x32} + callsign, false, true},
        {"the radio's answer", {0xFE, 0xFE, 0xE0, 0x7C, 0xFB, 0xFD}, false, false},
        {"the radio's other traffic", {0xFE, 0xFE, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x45, 0x01, 0x00, 0xFD}, false, false},
        {"another sub-command", {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x02, 0x01, 0x01, 0xFD}, false, false},
        // Over the head of the report before: only its own bytes count.
        {"FE FE FD", {0xFE, 0xFE, 0xFD}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cut_frames.clear();
        hold(callsign);
        EXPECT_EQ(shown(c.frame).empty(), !c.line);
        report::tell_cut_frame();
        EXPECT_EQ(cut_frames, c.cut ? std::vector<std::string>{fake::hex(c.frame)} : std::vector<std::string>{});
    }
}

// The assembly drops a frame whose bytes after its last FE read 7C E0 as
// our own echo. Of what it drops, only our frames are kept out of the
// records: a report holding FE 7C E0, and the noise after it (judged by
// that FE, the noise having none), are the radio's and are cut frames.
TEST_F(Reports, AFrameDroppedAsOurEchoIsACutFrameUnlessItIsOurs) {
    const bytes echo_in_message = bytes{0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01, 0xFE, 0x7C, 0xE0} +
                                  std::string(17, 'A') + bytes{0xFD};
    const bytes echo_in_short = bytes{0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01, 0x41, 0xFE, 0x7C, 0xE0, 0xFD};
    const bytes our_setup = {0xFE, 0xFE, 0x7C, 0xE0, 0x20, 0x00, 0x00, 0x01, 0xFD};
    const bytes noise = {0x44, 0x45, 0x46, 0xFD};
    const bytes short_noise = {0x4A, 0x4B, 0xFD};
    const struct {
        const char* name;
        std::vector<bytes> frames;
        std::vector<bytes> cut;
    } cases[] = {
        {"our setup frame", {our_setup}, {}},
        {"another controller's frame to the radio", {{0xFE, 0xFE, 0x7C, 0xE0, 0x03, 0xFD}}, {}},
        {"a report holding FE 7C E0", {echo_in_message}, {echo_in_message}},
        {"noise after a report holding FE 7C E0", {echo_in_message, noise}, {echo_in_message, noise}},
        {"noise after a short report holding FE 7C E0", {echo_in_short, short_noise}, {echo_in_short, short_noise}},
        {"a lone FD after our setup frame", {our_setup, {0xFD}}, {{0xFD}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        output::add_sink(keep_cut);
        cut_frames.clear();
        for (const bytes& f : c.frames) fake::the.line.insert(fake::the.line.end(), f.begin(), f.end());
        for (std::size_t i = 0; i < fake::the.line.size(); ++i) {
            if (civ::receive_frame_byte() == 0) {
                if (civ::dropped_len > 0) report::tell_dropped_report();
                continue;
            }
            report::tell_cut_frame();
            civ::frame_len = 0;
        }
        std::vector<std::string> want;
        for (const bytes& f : c.cut) want.push_back(fake::hex(f));
        EXPECT_EQ(cut_frames, want);
    }
}

}  // namespace
