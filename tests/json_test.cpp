// The JSON record's objects, made from events as the reports and the loop
// give them. The scripted platform decodes ASCII and half-width katakana;
// the system's own decoder is tested end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "civ/report_frames.h"
#include "fake_platform.h"
#include "output/output.h"
#include "output/record_text.h"

namespace {

using bytes = std::vector<unsigned char>;

// Copies each char of the string as one byte; a NUL survives only when the string was built with
// an explicit length, as the callers do.
bytes frame_of(const std::string& text) { return bytes(text.begin(), text.end()); }

bytes callsign_frame(unsigned char mark, const std::string& fields) {
    // The fixed header is built with an explicit length of 8 so its zero bytes are kept. The mark
    // byte follows, then the 36 field characters, then the closing 0xFD.
    return frame_of(std::string("\xFE\xFE\xE0\x7C\x20\x00\x01\x00", 8) + static_cast<char>(mark) + fields + "\xFD");
}

// Fails the test, but goes on, if the frame does not parse. The event points into the frame and
// the report, so both must outlive the json_object call. The time comes from the fake wall clock.
std::string json_of_callsign(const bytes& frame, bool watched = false) {
    civ::callsign_report r;
    EXPECT_TRUE(civ::read_callsign_report(frame.data(), static_cast<int>(frame.size()), &r));
    output::event e{.kind = output::event_kind::callsign, .frame = frame.data(),
                    .frame_len = static_cast<int>(frame.size()), .callsign = &r, .watched = watched};
    return output::json_object(e, fake::the.wall);
}

TEST(Json, CallsignFieldsTrimmedDecodedAndEscaped) {
    fake::reset();
    // The 36 characters split as my 8, suffix 4, ur 8, rpt1 8 and rpt2 8. Trailing padding is
    // trimmed ("N1DEMO  " becomes "N1DEMO"), while rpt1's inner spaces stay. Mark 0x01 is shown as
    // "RPT?".
    const bytes frame = callsign_frame(0x01, "N1DEMO  9100CQCQCQ  N0RPT  BN0RPT  G");
    EXPECT_EQ(json_of_callsign(frame),
              "{\"time\":\"2026-12-12T21:04:31.120+09:00\",\"event\":\"callsign\",\"my\":\"N1DEMO\","
              "\"suffix\":\"9100\",\"ur\":\"CQCQCQ\",\"rpt1\":\"N0RPT  B\",\"rpt2\":\"N0RPT  G\","
              "\"mark\":\"RPT?\",\"ur_kind\":\"cq\",\"frame\":\"" + fake::hex(frame, "") + "\"}");

    // Quotes, backslashes, controls and bytes that do not decode: valid
    // JSON whatever the radio sent; inner spaces stay, the padding goes.
    const std::string odd = json_of_callsign(callsign_frame(0x02, std::string("\"A\\B\x1b[2J", 8) + "\xB1 \xB2 " +
                                                                      std::string("\x00\x7F\xE0\xFF    ", 8) +
                                                                      "/N0RPT B" + "N0RPT  G"),
                                             true);
    // The quote and backslash are escaped, ESC becomes U+FFFD (EF BF BD), and "[2J" passes through
    // as plain text.
    EXPECT_NE(odd.find("\"my\":\"\\\"A\\\\B\xEF\xBF\xBD[2J\""), std::string::npos) << odd;
    // The two half-width katakana bytes come out in their three-byte UTF-8 forms. The space
    // between them stays and the trailing one goes.
    EXPECT_NE(odd.find("\"suffix\":\"\xEF\xBD\xB1 \xEF\xBD\xB2\""), std::string::npos) << odd;
    // NUL, DEL, 0xE0 and 0xFF each become one U+FFFD, and the four padding spaces are trimmed
    // away.
    EXPECT_NE(odd.find("\"ur\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << odd;
    EXPECT_NE(odd.find("\"mark\":\"UR?\""), std::string::npos);
    EXPECT_NE(odd.find("\"ur_kind\":\"station\""), std::string::npos);
    EXPECT_NE(odd.find(",\"watched\":true}"), std::string::npos);
    // An all-blank field trims to an empty string, not to null; mark 0x00 is not checked here.
    EXPECT_NE(json_of_callsign(callsign_frame(0x00, std::string(36, ' '))).find("\"my\":\"\",\"suffix\":\"\""),
              std::string::npos);
    // Mark 0x03 has no name and is written as JSON null.
    EXPECT_NE(json_of_callsign(callsign_frame(0x03, std::string(36, ' '))).find("\"mark\":null"), std::string::npos);
}

TEST(Json, TheOtherEvents) {
    fake::reset();
    // The last value is the offset in minutes: -(3*60+30) = -210 prints as "-03:30". Millisecond 6
    // prints as ".006".
    fake::the.wall = {2027, 1, 2, 3, 4, 5, 6, -(3 * 60 + 30)};
    // Built by string concatenation, so the frame holds no NUL. The CR inside the text becomes
    // U+FFFD in the expected line.
    const bytes frame = frame_of("\xFE\xFE\xE0\x7C\x20\x01\x01" "CQ \xBA\xDD\x0D 73\"           \xFD");
    civ::message_report m;
    ASSERT_TRUE(civ::read_message_report(frame.data(), static_cast<int>(frame.size()), &m));
    // frame_len, not the frame's real size, limits the hex: 4 bytes give "FEFEE07C".
    output::event message{.kind = output::event_kind::message, .frame = frame.data(), .frame_len = 4, .message = &m};
    const struct {
        output::event e;
        std::string json;
    } rows[] = {
        {message,
         "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"message\",\"text\":\"CQ \xEF\xBD\xBA\xEF\xBE\x9D"
         "\xEF\xBF\xBD 73\\\"\",\"frame\":\"FEFEE07C\"}"},
        {{.kind = output::event_kind::cut_frame, .frame = frame.data(), .frame_len = 5},
         "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"cut_frame\",\"frame\":\"FEFEE07C20\"}"},
        {{output::event_kind::ready}, "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"ready\"}"},
        {{output::event_kind::line_lost}, "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"line_lost\"}"},
        {{output::event_kind::dcb_error}, "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"dcb_error\"}"},
        {{.kind = output::event_kind::open_error, .port = "\\\\.\\COM3"},
         "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"open_error\",\"port\":\"\\\\\\\\.\\\\COM3\"}"},
        {{output::event_kind::open_error},
         "{\"time\":\"2027-01-02T03:04:05.006-03:30\",\"event\":\"open_error\",\"port\":null}"},
    };
    // Events without a frame pointer have no "frame" field. Events with no extra fields carry only
    // time and event, while open_error without a port writes "port":null.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        EXPECT_EQ(output::json_object(r.e, fake::the.wall), r.json);
    }
}

// A control character in a JSON string ends the line for its readers.
// The radio's fields show one as U+FFFD; a port's name (the operator's
// text, or the system's) is written as given, so as an escape.
TEST(Json, NoControlByteInAnyStringField) {
    fake::reset();
    static const char HEX[] = "0123456789abcdef";
    std::vector<int> controls;
    for (int b = 0; b < 0x20; ++b) controls.push_back(b);
    // DEL is tested too: the radio's fields must still show it as U+FFFD.
    controls.push_back(0x7F);
    for (const int b : controls) {
        SCOPED_TRACE("byte " + std::to_string(b));
        const std::string odd = std::string("A") + static_cast<char>(b) + "B";
        const std::string shown = "A\xEF\xBF\xBD" "B";
        std::vector<std::pair<std::string, std::string>> lines;  // the line, what it must hold
        const std::string call = odd + "     ";
        const std::string callsign = json_of_callsign(callsign_frame(0x01, call + odd + " " + call + call + call));
        for (const char* name : {"my", "suffix", "ur", "rpt1", "rpt2"})
            lines.emplace_back(callsign, std::string("\"") + name + "\":\"" + shown + "\"");
        const bytes frame = frame_of("\xFE\xFE\xE0\x7C\x20\x01\x01" + odd + std::string(17, ' ') + "\xFD");
        civ::message_report m;
        ASSERT_TRUE(civ::read_message_report(frame.data(), static_cast<int>(frame.size()), &m));
        lines.emplace_back(output::json_object({.kind = output::event_kind::message, .frame = frame.data(),
                                                .frame_len = static_cast<int>(frame.size()), .message = &m},
                                               fake::the.wall),
                           "\"text\":\"" + shown + "\"");
        // A port's name is a C string: it cannot hold a NUL.
        const std::string port = "/dev/tty" + odd;
        const std::string escaped = b == 0x7F ? port : std::string("/dev/ttyA\\u00") + HEX[b >> 4] + HEX[b & 0x0F] + "B";
        for (const auto kind : {output::event_kind::open_error, output::event_kind::line_wait})
            if (b != 0)
                lines.emplace_back(output::json_object({.kind = kind, .port = port.c_str()}, fake::the.wall),
                                   "\"port\":\"" + escaped + "\"");
        for (const auto& [line, holds] : lines) {
            EXPECT_NE(line.find(holds), std::string::npos) << line;
            // ASSERT returns from the test, so the first control byte found ends the whole test,
            // not just this line.
            for (const char c : line) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << line;
        }
    }
}

// The broker's gap: the time it is told, how many, and the oldest's own time.
TEST(Json, EventsDroppedSaysHowManySinceTheOldest) {
    // 9*60 = 540 minutes is "+09:00". The oldest event is at millisecond 6, the report at
    // millisecond 120.
    const output::when then{2027, 1, 2, 3, 4, 5, 6, 9 * 60}, now{2027, 1, 2, 3, 9, 0, 120, 9 * 60};
    // events_dropped_object copies the time of this already formatted object into "since".
    const std::string oldest = output::json_object({output::event_kind::ready}, then);
    EXPECT_EQ(output::events_dropped_object(312, oldest, now),
              "{\"time\":\"2027-01-02T03:09:00.120+09:00\",\"event\":\"events_dropped\",\"count\":312,"
              "\"since\":\"2027-01-02T03:04:05.006+09:00\"}");
    // Nothing else comes this way; if it did, the count still goes out.
    EXPECT_EQ(output::events_dropped_object(1, "not an event", now),
              "{\"time\":\"2027-01-02T03:09:00.120+09:00\",\"event\":\"events_dropped\",\"count\":1,"
              "\"since\":null}");
}

// The device last in every event that has one, the record's own
// lines_lost too: two radios' events apart wherever they meet.
TEST(Json, EveryEventNamesItsDeviceLast) {
    fake::reset();
    const output::when t = fake::the.wall;
    const std::string time = "{\"time\":\"2026-12-12T21:04:31.120+09:00\"";
    // The device is appended after every other field.
    const output::event ready{.kind = output::event_kind::ready, .device = "/dev/ttyUSB0"};
    EXPECT_EQ(output::json_object(ready, t), time + ",\"event\":\"ready\",\"device\":\"/dev/ttyUSB0\"}");
    // Each backslash of the port and device names is doubled in the output.
    const output::event waiting{.kind = output::event_kind::line_wait, .port = "\\\\.\\COM3", .device = "\\\\.\\COM3"};
    EXPECT_EQ(output::json_object(waiting, t),
              time + ",\"event\":\"line_wait\",\"port\":\"\\\\\\\\.\\\\COM3\",\"device\":\"\\\\\\\\.\\\\COM3\"}");

    // Both times passed are t, so "time" and "since" print the same here.
    const std::string gap = time + ",\"event\":\"lines_lost\",\"count\":3,\"since\":\"2026-12-12T21:04:31.120+09:00\"";
    EXPECT_EQ(output::json_lines_lost(3, t, t), gap + "}");
    // set_device keeps the name for later json_lines_lost calls, and its quotes are escaped.
    output::set_device("/dev/\"odd\"");
    EXPECT_EQ(output::json_lines_lost(3, t, t), gap + ",\"device\":\"/dev/\\\"odd\\\"\"}");
    // Clearing it drops the device field again, so later tests see no device.
    output::set_device(nullptr);
    EXPECT_EQ(output::json_lines_lost(3, t, t), gap + "}");
}

// ur_kind classifies the 8-byte ur field. "REF001CL" is a link but "N0RPT BL" is a station, so a
// final L alone is not enough. The U/I/E commands count only after seven blanks. "cqcqcq" shows
// the match is case-sensitive.
TEST(Json, UrKindAsGatewaysReadIt) {
    const struct {
        const char* ur;
        const char* kind;
    } rows[] = {
        {"CQCQCQ  ", "cq"},       {"/N0RPT B", "repeater"}, {"/       ", "repeater"},
        {"       U", "unlink"},   {"       I", "info"},     {"       E", "echo"},
        {"REF001CL", "link"},     {"XRF123AL", "link"},     {"N0RPT BL", "station"},
        {"N1DEMO  ", "station"},  {"CQCQCQ X", "station"},  {"       X", "station"},
        {"      UU", "station"},  {"        ", "station"},  {"cqcqcq  ", "station"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ur);
        // The literals are cast to the byte pointer ur_kind takes; each holds 8 characters plus a
        // NUL.
        EXPECT_STREQ(output::ur_kind(reinterpret_cast<const unsigned char*>(r.ur)), r.kind);
    }
}

}  // namespace
