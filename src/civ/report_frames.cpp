#include "civ/report_frames.h"

namespace civ {

namespace {

// A report is FE FE, two addresses, the command, its sub-command and 01.
bool is_report(const unsigned char* f, unsigned char sub_command) {
    return f[0] == PREAMBLE && f[1] == PREAMBLE && f[4] == REPORT_COMMAND && f[5] == sub_command && f[6] == 0x01;
}

bool begins_with_preamble(const unsigned char* f, int frame_len) {
    return frame_len >= 2 && f[0] == PREAMBLE && f[1] == PREAMBLE;
}

// Where each report's last field ends: its FD comes there at the earliest.
constexpr int CALLSIGN_LAYOUT_LENGTH = 45;
constexpr int MESSAGE_FIRST = 7;
constexpr int MESSAGE_LAYOUT_LENGTH = MESSAGE_FIRST + MESSAGE_LENGTH;
// What both reports begin with: FE FE, two addresses, 20, the sub-command, 01.
constexpr int HEAD_LENGTH = 7;

}  // namespace

bool read_callsign_report(const unsigned char* f, int frame_len, callsign_report* r) {
    if (!is_report(f, CALLSIGN_REPORT) || frame_len <= CALLSIGN_LAYOUT_LENGTH) return false;
    *r = {f + 9, f + 17, f + 21, f + 29, f + 37, f[8]};
    return true;
}

bool read_message_report(const unsigned char* f, int frame_len, message_report* r) {
    if (!is_report(f, MESSAGE_REPORT) || frame_len <= MESSAGE_LAYOUT_LENGTH) return false;
    r->text = f + MESSAGE_FIRST;
    return true;
}

bool begins_as_report(const unsigned char* f, int frame_len) {
    return frame_len > HEAD_LENGTH && (is_report(f, CALLSIGN_REPORT) || is_report(f, MESSAGE_REPORT));
}

bool is_cut_frame(const unsigned char* f, int frame_len) {
    if (!begins_with_preamble(f, frame_len)) return true;
    if (!begins_as_report(f, frame_len)) return false;
    const int layout = f[5] == CALLSIGN_REPORT ? CALLSIGN_LAYOUT_LENGTH : MESSAGE_LAYOUT_LENGTH;
    return frame_len <= layout;
}

bool is_dropped_cut_frame(const unsigned char* f, int frame_len) {
    return !begins_with_preamble(f, frame_len) || begins_as_report(f, frame_len);
}

int frame_bytes_held() {
    // A frame of exactly the ceiling's length ends in the FD just below it;
    // a longer one ended with its FD written over the ceiling's position.
    if (frame_len == FRAME_LEN_CEILING && frame_buf[FRAME_LEN_CEILING - 1] != END_OF_MESSAGE)
        return FRAME_LEN_CEILING + 1;
    return frame_len;
}

}  // namespace civ
