#include <string_view>

#include "heard/table.h"

namespace heard {

namespace {

// Anyone with a radio writes the fields: one that begins as a formula does
// in a spreadsheet (= + - @) gets an apostrophe in front, which
// spreadsheets take as "text follows", so that a double click on the file
// never runs what came over the air. The tab or CR that may lead a formula
// too is a "." by then, as every control is.
bool reads_as_formula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
}

// No line break is left in a shown field: only a comma or a quote needs
// the quotes.
void field(std::string& out, std::string_view raw, bool last = false) {
    const std::string text = shown(raw);
    const bool quoted = text.find_first_of(",\"") != std::string_view::npos;
    if (quoted) out += '"';
    if (reads_as_formula(text)) out += '\'';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quoted) out += '"';
    out += last ? "\r\n" : ",";
}

}  // namespace

std::string csv(const std::vector<const station*>& rows) { return csv(rows, csv_columns{}); }

std::string csv(const std::vector<const station*>& rows, const csv_columns& more) {
    std::string out = "call,suffix,times,first,last,ur,ur_kind,rpt1,message";
    for (const std::string& name : more.names) out += ',' + name;
    out += "\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const station* s = rows[i];
        field(out, s->my);
        field(out, s->suffix);
        field(out, std::to_string(s->times));
        field(out, s->first.local);
        field(out, s->last.local);
        field(out, s->ur);
        field(out, s->ur_kind);
        field(out, s->rpt1);
        if (more.names.empty()) {
            field(out, s->message, true);
            continue;
        }
        field(out, s->message);
        const std::vector<std::string> values = more.values(i);
        for (std::size_t c = 0; c < more.names.size(); ++c)
            field(out, c < values.size() ? values[c] : "", c + 1 == more.names.size());
    }
    return out;
}

}  // namespace heard
