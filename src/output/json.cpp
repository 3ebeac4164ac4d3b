#include "output/json_fields.h"
#include "output/local_time.h"
#include "output/output.h"
#include "output/record_text.h"

namespace output {

namespace {

namespace field = json_field;

// ,"name":
void add_key(std::string& out, const char* name) {
    out += ",\"";
    out += name;
    out += "\":";
}

const char* name_of(event_kind kind) {
    switch (kind) {
        case event_kind::callsign: return field::CALLSIGN_EVENT;
        case event_kind::message: return field::MESSAGE_EVENT;
        case event_kind::ready: return "ready";
        case event_kind::line_lost: return "line_lost";
        case event_kind::line_wait: return "line_wait";
        case event_kind::open_error: return "open_error";
        case event_kind::dcb_error: return "dcb_error";
        case event_kind::cut_frame: return field::CUT_FRAME_EVENT;
    }
    return "unknown";
}

// Appends text[from..] of out as a JSON string's content: text is UTF-8
// already; only what JSON itself reserves is escaped.
void escape_from(std::string& out, std::size_t from) {
    std::size_t specials = 0;
    for (std::size_t i = from; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        specials += b == '"' || b == '\\' || b < 0x20;
    }
    if (specials == 0) return;  // the usual case: nothing to escape
    const std::string text = out.substr(from);
    out.resize(from);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            static const char HEX[] = "0123456789abcdef";
            out += "\\u00";
            out += HEX[b >> 4];
            out += HEX[b & 0x0F];
        } else {
            out += c;
        }
    }
}

void add_string(std::string& out, const char* text) {
    out += '"';
    const std::size_t from = out.size();
    out += text;
    escape_from(out, from);
    out += '"';
}

void add_field(std::string& out, const char* name, const char* text) {
    add_key(out, name);
    add_string(out, text);
}

void add_bytes(std::string& out, const char* name, const unsigned char* bytes, int count) {
    add_key(out, name);
    out += '"';
    const std::size_t from = out.size();
    append_field_text(out, bytes, count);
    escape_from(out, from);
    out += '"';
}

void add_frame(std::string& out, const event& e) {
    static const char HEX[] = "0123456789ABCDEF";
    add_key(out, field::FRAME);
    out += '"';
    std::size_t at = out.size();
    out.resize(at + 2 * static_cast<std::size_t>(e.frame_len));
    for (int i = 0; i < e.frame_len; ++i) {
        out[at++] = HEX[e.frame[i] >> 4];
        out[at++] = HEX[e.frame[i] & 0x0F];
    }
    out += '"';
}

// Two digits of value at out.
void put_two(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string time_text(const when& t) {
    // Written digit by digit: it is made for every event.
    char text[] = "0000-00-00T00:00:00.000+00:00";
    write_local_time(t, text);
    text[10] = 'T';
    text[20] = static_cast<char>('0' + t.millisecond / 100 % 10);
    put_two(text + 21, t.millisecond % 100);
    const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
    text[23] = t.utc_offset_minutes < 0 ? '-' : '+';
    put_two(text + 24, offset / 60);
    put_two(text + 27, offset % 60);
    return text;
}

std::string json_object(const event& e, const when& t) {
    std::string out;
    out.reserve(256 + 2 * static_cast<std::size_t>(e.frame_len));  // a call-sign event whole, in one allocation
    out += "{\"";
    out += field::TIME;
    out += "\":\"";
    out += time_text(t);
    out += '"';
    add_field(out, field::EVENT, name_of(e.kind));
    if (e.kind == event_kind::callsign && e.callsign) {
        const civ::callsign_report& r = *e.callsign;
        add_bytes(out, field::MY, r.my, civ::CALLSIGN_LENGTH);
        add_bytes(out, field::SUFFIX, r.suffix, civ::SUFFIX_LENGTH);
        add_bytes(out, field::UR, r.ur, civ::CALLSIGN_LENGTH);
        add_bytes(out, field::RPT1, r.rpt1, civ::CALLSIGN_LENGTH);
        add_bytes(out, field::RPT2, r.rpt2, civ::CALLSIGN_LENGTH);
        add_key(out, field::MARK);
        out += r.mark == civ::MARK_RPT ? "\"RPT?\"" : r.mark == civ::MARK_UR ? "\"UR?\"" : "null";
        add_field(out, field::UR_KIND, ur_kind(r.ur));
        add_frame(out, e);
        if (e.watched) {
            add_key(out, field::WATCHED);
            out += "true";
        }
    } else if (e.kind == event_kind::message && e.message) {
        add_bytes(out, field::TEXT, e.message->text, civ::MESSAGE_LENGTH);
        add_frame(out, e);
    } else if (e.kind == event_kind::cut_frame) {
        add_frame(out, e);
    } else if (e.kind == event_kind::open_error || e.kind == event_kind::line_wait) {
        add_key(out, field::PORT);
        if (e.port) add_string(out, e.port);
        else out += "null";
    }
    if (e.device) add_field(out, field::DEVICE, e.device);
    out += '}';
    return out;
}

std::string json_lines_lost(long lost, const when& since, const when& now) {
    std::string out = "{\"";
    out += field::TIME;
    out += "\":\"" + time_text(now) + '"';
    add_field(out, field::EVENT, "lines_lost");
    add_key(out, field::COUNT);
    out += std::to_string(lost);
    add_field(out, field::SINCE, time_text(since).c_str());
    if (device()) add_field(out, field::DEVICE, device());
    out += '}';
    return out;
}

std::string events_dropped_object(long long count, const std::string& oldest, const when& now) {
    // Every object starts with its time.
    const std::string head = std::string("{\"") + field::TIME + "\":\"";
    const std::size_t end = oldest.rfind(head, 0) == 0 ? oldest.find('"', head.size()) : std::string::npos;
    std::string out = head + time_text(now) + '"';
    add_field(out, field::EVENT, field::EVENTS_DROPPED_EVENT);
    add_key(out, field::COUNT);
    out += std::to_string(count);
    add_key(out, field::SINCE);
    out += end == std::string::npos ? "null" : '"' + oldest.substr(head.size(), end - head.size()) + '"';
    out += '}';
    return out;
}

}  // namespace output
