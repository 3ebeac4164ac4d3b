/*
 * Parses one JSON record line into an event. nlohmann's SAX parser calls into reader, and reader
 * copies top-level string values under the keys it knows into the event's strings. read_event
 * first clears those strings, then runs the parse. It then requires a time and an event name, a
 * time stamp that parses, and "my" for call-sign events or "text" for message events.
 */
#include "heard/read_event.h"

#include <nlohmann/json.hpp>

#include "output/json_fields.h"

namespace heard {

namespace {

// The order must match names[] in key and the switch in target; none sits at 0, so the loops that
// start at time_field skip it.
enum field { none, time_field, event_field, my, suffix, ur, ur_kind, rpt1, rpt2, mark, text, port, field_count };

// Streamed through the parser's events rather than built as a document: a
// record of a million lines is read with no allocation per line.
struct reader {
    using json = nlohmann::json;
    event* e;
    int depth = 0;
    // The field named by the last key read at depth 1, or none; it is reset on each key, object or
    // array.
    field at = none;
    // seen is indexed by field.
    bool seen[field_count] = {};

    std::string* target(field f) {
        switch (f) {
            case time_field: return &e->time_text;
            case event_field: return &e->name;
            case my: return &e->my;
            case suffix: return &e->suffix;
            case ur: return &e->ur;
            case ur_kind: return &e->ur_kind;
            case rpt1: return &e->rpt1;
            case rpt2: return &e->rpt2;
            case mark: return &e->mark;
            case text: return &e->text;
            case port: return &e->port;
            default: return nullptr;
        }
    }
    // A value that is no string is fine anywhere but in a field we read.
    bool other_value() { return depth != 1 || at == none; }
    // No mark and no port are written as null.
    bool null() { return other_value() || at == mark || at == port; }
    bool boolean(bool) { return other_value(); }
    bool number_integer(json::number_integer_t) { return other_value(); }
    bool number_unsigned(json::number_unsigned_t) { return other_value(); }
    bool number_float(json::number_float_t, const std::string&) { return other_value(); }
    bool binary(json::binary_t&) { return other_value(); }
    bool string(std::string& s) {
        // Strings in unread fields pass only inside an object; a bare top-level string fails the
        // parse.
        if (depth != 1 || at == none) return depth >= 1;
        // swap moves the parsed string into the event without a copy.
        target(at)->swap(s);
        seen[at] = true;
        return true;
    }
    bool start_object(std::size_t) {
        // An object or array as the value of a read field stops the parse.
        if (!other_value()) return false;
        ++depth;
        at = none;
        return true;
    }
    bool start_array(std::size_t) {
        // A top-level array is rejected, since depth is still 0.
        if (depth == 0 || !other_value()) return false;
        ++depth;
        at = none;
        return true;
    }
    bool end_object() { return end(); }
    bool end_array() { return end(); }
    bool end() {
        --depth;
        at = none;
        return true;
    }
    bool key(std::string& k) {
        at = none;
        if (depth != 1) return true;
        using namespace output::json_field;
        static const char* const names[] = {"", TIME, EVENT, MY, SUFFIX, UR, UR_KIND, RPT1, RPT2, MARK, TEXT, PORT};
        // When a key repeats, the later value wins, because each key sets at afresh.
        for (int f = time_field; f < field_count; ++f)
            if (k == names[f]) at = static_cast<field>(f);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

bool read_event(std::string_view line, event* e) {
    reader r{e};
    // Fields the line leaves out are empty, not what the last line held.
    for (int f = time_field; f < field_count; ++f) r.target(static_cast<field>(f))->clear();
    try {
        if (!nlohmann::json::sax_parse(line.begin(), line.end(), &r)) return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // Fields are checked before the kind is set, so a failing line may leave kind unchanged.
    if (!r.seen[time_field] || !r.seen[event_field] || !read_time_stamp(e->time_text, &e->time)) return false;
    if (e->name == output::json_field::CALLSIGN_EVENT) {
        e->kind = event_kind::callsign;
        // The kind is set even when "my" is missing and false is returned.
        return r.seen[my];
    }
    if (e->name == output::json_field::MESSAGE_EVENT) {
        e->kind = event_kind::message;
        return r.seen[text];
    }
    e->kind = e->name == output::json_field::CUT_FRAME_EVENT ? event_kind::cut : event_kind::other;
    return true;
}

}  // namespace heard
