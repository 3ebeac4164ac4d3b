// The heard list as text: a table for people, CSV for spreadsheets.
#pragma once

#include <string>
#include <vector>

#include "heard/heard_list.h"

namespace heard {

// Columns lined up by display width, a header first, lines ending in CR LF
// as every line of standard output does. A control character in a field
// shows as ".": nothing in a record can break a row or act on a terminal.
std::string table(const std::vector<const station*>& rows);

// RFC 4180: a header, CR LF line ends, a field quoted when it holds a
// comma, a quote or a line break, the text kept exactly.
std::string csv(const std::vector<const station*>& rows);

}  // namespace heard
