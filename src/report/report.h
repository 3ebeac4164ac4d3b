// The two report lines. Each looks at the completed frame in civ::frame_buf
// and writes its line on standard output only when the frame is its kind.
#pragma once

namespace report {

void show_callsign_report();
void show_message_report();
// A frame the radio sent that gives no line, cut short by a framing byte
// among a report's fields: an event without a line, for the sinks that
// keep everything. The first after a completed frame, the second after
// each byte: a report with FE 7C E0 among its fields is dropped as our own
// echo, and is told as cut too.
void tell_cut_frame();
void tell_dropped_report();

}  // namespace report
