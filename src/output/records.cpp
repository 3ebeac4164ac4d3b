#include "output/records.h"

#include "output/log_lines.h"
#include "output/output.h"
#include "output/record_file.h"
#include "platform/text_mode.h"

namespace output {

namespace {

record_file log;
record_file json;
bool log_at_line_start = true;
const when* log_time;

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

void write_log_piece(const char* bytes, int count) { write_record(log, bytes, count, *log_time); }

void log_sink(event& e, const when& t) {
    // A LF among the radio's bytes ends a line, here as on the screen.
    char crlf[2 * LOG_PIECE_MAX];
    const int n = platform::to_crlf(e.line, e.line_len < LOG_PIECE_MAX ? e.line_len : LOG_PIECE_MAX, crlf);
    const std::string stamp = stamp_of(t);
    log_time = &t;
    log_lines(crlf, n, stamp.data(), log_at_line_start, write_log_piece);
}

std::string json_gap(long lost, const when& since, const when& now) {
    return "{\"time\":\"" + time_text(now) + "\",\"event\":\"lines_lost\",\"count\":" + std::to_string(lost) +
           ",\"since\":\"" + time_text(since) + "\"}\n";
}

void json_sink(event& e, const when& t) {
    const std::string line = json_object(e, t) + '\n';
    write_record(json, line.data(), static_cast<int>(line.size()), t);
}

}  // namespace

bool keep_log(const char* path, std::string& error_line) {
    log.what = "log file";
    log.line_end = "\r\n";
    log.gap_line = log_gap;
    if (!open_record(log, path, error_line)) return false;
    add_sink(log_sink);
    return true;
}

bool keep_json(const char* path, std::string& error_line) {
    json.what = "JSON record";
    json.line_end = "\n";
    json.gap_line = json_gap;
    // One file for both would be neither: JSON Lines among Shift-JIS lines.
    if (log.file != platform::INVALID_FILE && platform::still_named(log.file, path)) {
        error_line = std::string("ic9100-monitor: cannot open JSON record \"") + path + "\": it is the log file";
        return false;
    }
    if (!open_record(json, path, error_line)) return false;
    add_sink(json_sink);
    return true;
}

void settle_records() {
    const when t = platform::local_time_now();
    if (log.path) settle_record(log, t);
    if (json.path) settle_record(json, t);
}

}  // namespace output
