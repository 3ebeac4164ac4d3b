// The heard list as text: a table for people, CSV for spreadsheets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "heard/heard_list.h"

namespace heard {

// A field as the table and the CSV show it: each control a screen is never
// given (platform::is_control: C0, C1, the bidirectional ones...) as ".".
std::string shown(std::string_view field);

// Columns lined up by display width, a header first, lines ending in CR LF
// as every line of standard output does. Fields as shown(): nothing in a
// record can break a row, act on a terminal or turn a line around.
std::string table(const std::vector<const station*>& rows);

// RFC 4180: a header, CR LF line ends, a field quoted when it holds a
// comma or a quote. The text is the table's, controls as "." (the file is
// read by people on a terminal too, `cat heard.csv`), and a field that a
// spreadsheet would run as a formula is marked as text.
std::string csv(const std::vector<const station*>& rows);

// The same with more columns after the list's own: their names, and each
// row's values (by the row's place in rows), written by the same rules.
struct csv_columns {
    std::vector<std::string> names;
    std::function<std::vector<std::string>(std::size_t row)> values;
};
std::string csv(const std::vector<const station*>& rows, const csv_columns& more);

}  // namespace heard
