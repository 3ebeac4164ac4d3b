// The two report lines. Each looks at the completed frame in civ::frame_buf
// and writes its line on standard output only when the frame is its kind.
#pragma once

namespace report {

void show_callsign_report();
void show_message_report();
// A frame the radio sent that gives no line because a framing byte among a
// report's fields cut it short: told as an event without a line, for the
// sinks that keep everything the radio sent. tell_cut_frame looks at a
// completed frame, after the two lines; tell_dropped_report at a frame the
// assembly dropped as our own echo (civ::dropped_len), which a report with
// FE 7C E0 among its fields is, and so is noise right after it.
void tell_cut_frame();
void tell_dropped_report();

}  // namespace report
