#include <cstdio>

#include "output/output.h"
#include "output/record_text.h"

namespace output {

namespace {

const char* name_of(event_kind kind) {
    switch (kind) {
        case event_kind::callsign: return "callsign";
        case event_kind::message: return "message";
        case event_kind::ready: return "ready";
        case event_kind::line_lost: return "line_lost";
        case event_kind::line_wait: return "line_wait";
        case event_kind::open_error: return "open_error";
        case event_kind::dcb_error: return "dcb_error";
    }
    return "unknown";
}

// text is UTF-8 already; only what JSON itself reserves is escaped.
void add_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void add_field(std::string& out, const char* name, const std::string& text) {
    out += ",\"";
    out += name;
    out += "\":";
    add_string(out, text);
}

void add_bytes(std::string& out, const char* name, const unsigned char* bytes, int count) {
    add_field(out, name, field_text(bytes, count));
}

void add_frame(std::string& out, const event& e) {
    static const char HEX[] = "0123456789ABCDEF";
    out += ",\"frame\":\"";
    for (int i = 0; i < e.frame_len; ++i) {
        out += HEX[e.frame[i] >> 4];
        out += HEX[e.frame[i] & 0x0F];
    }
    out += '"';
}

}  // namespace

std::string time_text(const when& t) {
    const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond, t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string json_object(const event& e, const when& t) {
    std::string out = "{\"time\":\"" + time_text(t) + "\",\"event\":\"" + name_of(e.kind) + '"';
    if (e.kind == event_kind::callsign && e.callsign) {
        const civ::callsign_report& r = *e.callsign;
        add_bytes(out, "my", r.my, civ::CALLSIGN_LENGTH);
        add_bytes(out, "suffix", r.suffix, civ::SUFFIX_LENGTH);
        add_bytes(out, "ur", r.ur, civ::CALLSIGN_LENGTH);
        add_bytes(out, "rpt1", r.rpt1, civ::CALLSIGN_LENGTH);
        add_bytes(out, "rpt2", r.rpt2, civ::CALLSIGN_LENGTH);
        out += ",\"mark\":";
        out += r.mark == civ::MARK_RPT ? "\"RPT?\"" : r.mark == civ::MARK_UR ? "\"UR?\"" : "null";
        add_field(out, "ur_kind", ur_kind(r.ur));
        add_frame(out, e);
        if (e.watched) out += ",\"watched\":true";
    } else if (e.kind == event_kind::message && e.message) {
        add_bytes(out, "text", e.message->text, civ::MESSAGE_LENGTH);
        add_frame(out, e);
    } else if (e.kind == event_kind::open_error || e.kind == event_kind::line_wait) {
        out += ",\"port\":";
        if (e.port) add_string(out, e.port);
        else out += "null";
    }
    out += '}';
    return out;
}

}  // namespace output
