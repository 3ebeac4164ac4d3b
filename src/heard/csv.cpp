#include <string_view>

#include "heard/table.h"

namespace heard {

namespace {

void field(std::string& out, std::string_view text, bool last = false) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
    } else {
        out += '"';
        for (const char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += last ? "\r\n" : ",";
}

}  // namespace

std::string csv(const std::vector<const station*>& rows) {
    std::string out = "call,suffix,times,first,last,ur,ur_kind,rpt1,message\r\n";
    for (const station* s : rows) {
        field(out, s->my);
        field(out, s->suffix);
        field(out, std::to_string(s->times));
        field(out, s->first.local);
        field(out, s->last.local);
        field(out, s->ur);
        field(out, s->ur_kind);
        field(out, s->rpt1);
        field(out, s->message, true);
    }
    return out;
}

}  // namespace heard
