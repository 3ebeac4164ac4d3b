#include "output/records.h"

#include "output/log_lines.h"
#include "output/output.h"
#include "output/record_file.h"
#include "output/sinks.h"
#include "platform/text_mode.h"

namespace output {

namespace {

// The heard log: its file, and where the line written last left it.
struct log_state {
    record_file file;
    bool at_line_start = true;
    const when* time = nullptr;  // the event's, while its pieces are written
};
log_state log;
record_file json;

std::string stamp_of(const when& t) {
    char stamp[STAMP_SIZE];
    format_stamp(t, stamp);
    return std::string(stamp, STAMP_SIZE);
}

std::string log_gap(long lost, const when& since, const when& now) {
    // The stamp without its space, as the lines show it.
    const std::string from = stamp_of(since).substr(0, STAMP_SIZE - 1);
    return stamp_of(now) + "IC-9100 log: " + std::to_string(lost) + (lost == 1 ? " line" : " lines") +
           " lost from " + from + " on, not written\r\n";
}

void write_log_piece(const char* bytes, int count) { write_record(log.file, bytes, count, *log.time); }

void log_sink(const event& e, const when& t) {
    // A LF among the radio's bytes ends a line, here as on the screen.
    char crlf[2 * LOG_PIECE_MAX];
    const int n = platform::to_crlf(e.line, e.line_len < LOG_PIECE_MAX ? e.line_len : LOG_PIECE_MAX, crlf);
    const std::string stamp = stamp_of(t);
    log.time = &t;
    log_lines(crlf, n, stamp.data(), log.at_line_start, write_log_piece);
}

std::string json_gap(long lost, const when& since, const when& now) {
    return json_lines_lost(lost, since, now) + '\n';
}

void json_sink(const event& e, const when& t) {
    const std::string line = json_object(e, t) + '\n';
    write_record(json, line.data(), static_cast<int>(line.size()), t);
}

}  // namespace

bool keep_log(const char* path, std::string* error_line) {
    log.file.what = "log file";
    log.file.line_end = "\r\n";
    log.file.gap_line = log_gap;
    if (!open_record(log.file, path, error_line)) return false;
    add_sink(log_sink);
    return true;
}

bool keep_json(const char* path, std::string* error_line) {
    json.what = "JSON record";
    json.line_end = "\n";
    json.gap_line = json_gap;
    // One file for both would be neither: JSON Lines among Shift-JIS lines.
    if (log.file.file != platform::INVALID_FILE && platform::still_named(log.file.file, path)) {
        *error_line = std::string(platform::ERROR_PREFIX) + "cannot open JSON record \"" + path + "\": it is the log file";
        return false;
    }
    if (!open_record(json, path, error_line)) return false;
    add_sink(json_sink);
    return true;
}

namespace {

// The files open before the banner, so that one that cannot be written
// stops the program before it asks anything or opens any port.
bool keep(bool (*open)(const char*, std::string*), const char* path) {
    std::string error_line;
    if (path == nullptr || open(path, &error_line)) return true;
    error_line += '\n';
    platform::write_error_utf8(error_line.data(), static_cast<int>(error_line.size()));
    return false;
}

bool start_log(const sink_options& o) { return keep(keep_log, o.log_path); }
bool start_json(const sink_options& o) { return keep(keep_json, o.json_path); }

void settle(record_file& r) {
    if (r.path) settle_record(r, platform::local_time_now());
}
void settle_log() { settle(log.file); }
void settle_json() { settle(json); }

void reopen(record_file& r) {
    if (r.path) reopen_record(r);
}
void reopen_log() { reopen(log.file); }
void reopen_json() { reopen(json); }

}  // namespace

extern const sink_kind heard_log{start_log, settle_log, reopen_log};
extern const sink_kind json_record{start_json, settle_json, reopen_json};

}  // namespace output
