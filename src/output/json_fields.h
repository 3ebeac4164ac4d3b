// The JSON record's names, written by json.cpp and read back by the heard
// list: one list for both, so that a renamed field cannot leave the
// reader looking for the old name.
#pragma once

namespace output::json_field {

inline constexpr char TIME[] = "time";
inline constexpr char EVENT[] = "event";
inline constexpr char MY[] = "my";
inline constexpr char SUFFIX[] = "suffix";
inline constexpr char UR[] = "ur";
inline constexpr char RPT1[] = "rpt1";
inline constexpr char RPT2[] = "rpt2";
inline constexpr char MARK[] = "mark";
inline constexpr char UR_KIND[] = "ur_kind";
inline constexpr char FRAME[] = "frame";
inline constexpr char WATCHED[] = "watched";
inline constexpr char TEXT[] = "text";
inline constexpr char PORT[] = "port";
inline constexpr char COUNT[] = "count";
inline constexpr char SINCE[] = "since";
inline constexpr char DEVICE[] = "device";

// The "event" values of the two reports, and of a frame cut short.
inline constexpr char CALLSIGN_EVENT[] = "callsign";
inline constexpr char MESSAGE_EVENT[] = "message";
// The broker's own: events it never got.
inline constexpr char EVENTS_DROPPED_EVENT[] = "events_dropped";
inline constexpr char CUT_FRAME_EVENT[] = "cut_frame";

}  // namespace output::json_field
