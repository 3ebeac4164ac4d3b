// Any bytes as a record, through the heard list: every line read or
// skipped, the rows counted right, the table's columns lined up by display
// width, and the CSV read back field for field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "heard/display_width.h"
#include "heard/heard_list.h"
#include "heard/read_event.h"
#include "heard/table.h"
#include "platform/screen_text.h"
#include "require.h"

namespace {

// A plain RFC 4180 reader, to hold the CSV against.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    // Rows end only at CR LF; a bare LF or CR stays inside the field, and "" inside quotes gives
    // one quote.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') row.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') row.back() += text[++i];
            else quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.push_back(row);
            row.assign(1, "");
            ++i;
        } else {
            row.back() += c;
        }
    }
    // After the last CR LF the row is back to one empty field, so anything else means the text did
    // not end with CR LF or left a quote open.
    require(row.size() == 1 && row[0].empty() && !quoted, "the CSV ends with a whole row");
    return rows;
}

// The byte where display column column begins in line; npos when none does.
std::size_t at_column(const std::string& line, int column) {
    // Adds up display widths code point by code point; a wide character that straddles the column
    // jumps past it, giving npos. For column 4 in "あいx", the answer is byte 6.
    int width = 0;
    for (std::size_t at = 0; at < line.size();) {
        if (width == column) return at;
        width += heard::char_width(heard::next_code_point(line, &at));
    }
    return width == column ? line.size() : std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view record(reinterpret_cast<const char*>(data), size);
    heard::heard_list list;
    heard::event e{};
    long long calls = 0;
    for (std::size_t start = 0; start < record.size();) {
        std::size_t end = record.find('\n', start);
        if (end == std::string_view::npos) end = record.size();
        if (heard::read_event(record.substr(start, end - start), &e)) {
            heard::add_event(list, e);
            // The bool adds 1 for each call-sign event read.
            calls += e.kind == heard::event_kind::callsign;
        }
        start = end + 1;
    }
    const std::vector<const heard::station*> rows = heard::rows(list);
    long long counted = 0;
    for (const heard::station* s : rows) counted += s->times;
    // The stations' times must add up to the call-sign events, so none is lost or counted twice.
    require(counted == calls, "every call-sign event counted once");
    for (std::size_t i = 1; i < rows.size(); ++i)
        require(rows[i - 1]->last.instant_ms >= rows[i]->last.instant_ms, "newest first");

    const std::string table = heard::table(rows);
    std::vector<std::string> lines;
    // A final piece without CR LF is not taken, so a missing line end fails the count below.
    for (std::size_t start = 0, end; (end = table.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(table.substr(start, end - start));
    require(lines.size() == rows.size() + 1, "a header and a line per station");
    // Because the header is ASCII, the byte offset equals the display column.
    const int first_column = static_cast<int>(table.find("first heard"));  // the header is ASCII
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& line = lines[i + 1];
        for (std::size_t at = 0; at < line.size();)
            require(!platform::is_control(heard::next_code_point(line, &at)), "no control in a row");
        const std::size_t at = at_column(line, first_column);
        // Compares the 19 bytes at that column with the whole of first.local, so both its length
        // and its text must match.
        require(at != std::string::npos && line.compare(at, 19, rows[i]->first.local) == 0,
                "first heard in its column on every line");
    }

    const std::vector<std::vector<std::string>> csv = read_csv(heard::csv(rows));
    require(csv.size() == rows.size() + 1, "a CSV header and a row per station");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const heard::station& s = *rows[i];
        // The table's text, and what would start a formula in a spreadsheet
        // comes with an apostrophe before it.
        const auto text = [](const std::string& raw) {
            const std::string field = heard::shown(raw);
            // A field beginning with =, +, - or @ is expected with an apostrophe before it.
            return !field.empty() && std::string("=+-@").find(field[0]) != std::string::npos ? "'" + field : field;
        };
        const std::vector<std::string> expected = {text(s.my),          text(s.suffix),      std::to_string(s.times),
                                                   text(s.first.local), text(s.last.local),  text(s.ur),
                                                   text(s.ur_kind),     text(s.rpt1),        text(s.message)};
        // An exact match also shows that any comma, quote or line break in a field was quoted.
        require(csv[i + 1] == expected, "the CSV reads back as the row");
    }
    return 0;
}
