// The two reports the radio sends once it has been set up, read from a
// completed frame. Every sink (the screen's line, the JSON record) is made
// from what these read, so a report is taken apart in one place.
#pragma once

#include "civ/civ.h"

namespace civ {

// The sub-commands that tell the two reports apart; the setup frames carry
// the same values, asking for each kind.
inline constexpr unsigned char CALLSIGN_REPORT = 0x00;
inline constexpr unsigned char MESSAGE_REPORT = 0x01;

inline constexpr int CALLSIGN_LENGTH = 8;
inline constexpr int SUFFIX_LENGTH = 4;
inline constexpr int MESSAGE_LENGTH = 20;

// Byte 8 of a call-sign report: how the radio marks the transmission.
inline constexpr unsigned char MARK_RPT = 0x01;
inline constexpr unsigned char MARK_UR = 0x02;

struct callsign_report {
    const unsigned char* my;      // 8 bytes
    const unsigned char* suffix;  // 4 bytes, my's note
    const unsigned char* ur;      // 8 bytes each
    const unsigned char* rpt1;
    const unsigned char* rpt2;
    unsigned char mark;
};

struct message_report {
    const unsigned char* text;  // 20 bytes
};

// false when the frame is not that report, or was cut short before its
// last field (its FD came too soon): the fields would show what an earlier
// frame left in the buffer. The pointers point into frame.
bool read_callsign_report(const unsigned char* frame, int frame_len, callsign_report* report);
bool read_message_report(const unsigned char* frame, int frame_len, message_report* report);

// A frame that gives no line although the radio may have meant a report by
// it. The line has no escaping: an FD among a report's fields ends the
// report early, and the bytes after it come as frames of their own, which
// may even be a whole report. So true for a frame that began as one of the
// two reports and ended before its last field, and for one that does not
// begin FE FE: the rest of such a report, or noise. The radio's answers
// and its other traffic begin FE FE and are none.
bool is_cut_frame(const unsigned char* frame, int frame_len);
// The frame begins with the seven bytes of one of the two reports and has
// at least its FD after them.
bool begins_as_report(const unsigned char* frame, int frame_len);

// The same question for a frame the assembly dropped as our own echo: our
// frames begin FE FE and are no report. A report with FE 7C E0 among its
// fields is dropped so, and so is the frame that follows it without an FE
// of its own, since the echo test then reads the bytes that report left
// after its FE.
bool is_dropped_cut_frame(const unsigned char* frame, int frame_len);

// How many bytes of a completed frame frame_buf holds: frame_len, or one
// more when the frame reached the ceiling and its last byte (the FD) sits
// at the ceiling's position.
int frame_bytes_held();

}  // namespace civ
