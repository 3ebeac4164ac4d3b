// The heard log's layout: every line that standard output gets, behind the
// local time it was written.
#pragma once

#include "platform/platform.h"

namespace output {

// "YYYY-MM-DD HH:MM:SS " sorts as time goes on, so a log reads in order and
// greps by date.
inline constexpr int STAMP_SIZE = 20;  // the local time, then a space
// The most bytes log_lines hands over in one piece.
inline constexpr int LOG_PIECE_MAX = STAMP_SIZE + 1024;

// Writes the stamp's STAMP_SIZE characters to out, with no zero after them.
void format_stamp(const platform::wall_time& t, char* out);

// Hands write_piece the log's bytes for text (CR LF text as redirected
// standard output gets it): each line, up to and including its LF, in one
// piece with the stamp in front, so that lines of two monitors appending
// to one file never mix. A piece that ends without LF leaves at_line_start
// false, and the rest of that line comes without a second stamp.
void log_lines(const char* text, int count, const char* stamp, bool& at_line_start,
               void (*write_piece)(const char* bytes, int count));

}  // namespace output
