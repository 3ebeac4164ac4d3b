#include "heard/table.h"

#include <algorithm>
#include <array>

#include "heard/display_width.h"
#include "platform/screen_text.h"

namespace heard {

namespace {

constexpr int COLUMNS = 7;
using row_cells = std::array<std::string, COLUMNS>;
constexpr int TIMES_COLUMN = 1;  // the one number, aligned right

row_cells cells(const station& s) {
    std::string call = s.my, ur = s.ur;
    if (!s.suffix.empty()) call += "/" + s.suffix;
    if (!s.ur_kind.empty() && s.ur_kind != "station") ur += " (" + s.ur_kind + ")";
    return {shown(call), std::to_string(s.times), s.first.local, s.last.local, shown(ur), shown(s.rpt1),
            shown(s.message)};
}

}  // namespace

std::string shown(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t at = 0; at < field.size();) {
        const std::size_t from = at;
        if (platform::is_control(next_code_point(field, &at))) out += '.';
        else out.append(field, from, at - from);
    }
    return out;
}

std::string table(const std::vector<const station*>& rows) {
    std::vector<row_cells> lines = {{"call", "times", "first heard", "last heard", "ur", "rpt1", "message"}};
    for (const station* s : rows) lines.push_back(cells(*s));
    std::array<int, COLUMNS> width{};
    for (const row_cells& line : lines)
        for (int c = 0; c < COLUMNS; ++c) width[c] = std::max(width[c], display_width(line[c]));
    std::string out;
    for (const row_cells& line : lines) {
        std::string text;
        for (int c = 0; c < COLUMNS; ++c) {
            const std::string pad(width[c] - display_width(line[c]), ' ');
            if (c > 0) text += "  ";
            text += c == TIMES_COLUMN ? pad + line[c] : line[c] + pad;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\r\n";
    }
    return out;
}

}  // namespace heard
