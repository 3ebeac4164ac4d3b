// A scripted stand-in for the operating system: standard input, the serial
// line and the keyboard are played from scripts; everything the monitor
// writes is captured.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct key_press {
    long after_reads;  // pressed once the port has been read this many times
    int code;
};

struct state {
    std::string input;                      // standard input
    std::size_t input_pos = 0;
    std::function<bool(const std::string&)> port_opens = [](const std::string&) { return true; };
    bool line_accepted = true;
    std::vector<std::optional<unsigned char>> line;  // one entry per read; nullopt: time-out
    std::size_t line_pos = 0;
    // Line positions at which a read finds the device gone; it stays gone
    // until the port is opened again.
    std::vector<std::size_t> gone_at;
    long long now_ms = 0;  // a read that finds nothing takes 10 ms
    std::vector<key_press> keys;
    std::size_t key_pos = 0;
    bool esc_when_line_ends = true;  // press Esc once the line script is played out
    int ending_signal = 0;           // a request to end (SIGTERM, ...) that came

    platform::wall_time wall{2026, 12, 12, 21, 4, 31, 120, 9 * 60};
    // Files by path: what each holds, and how many bytes more fit on the
    // disk (a full disk takes part of a write, then nothing).
    std::map<std::string, std::string> files;
    long disk_room = 1L << 30;
    // Files opened for reading, by handle less READ_HANDLES: their path
    // in files and where reading goes on.
    std::vector<std::pair<std::string, long long>> read_files;
    std::vector<std::string> open_files;  // by handle: the path it was opened as, "" once renamed away

    // What the monitor did.
    std::string out, err;
    std::vector<std::string> opened;               // device paths tried
    std::vector<std::vector<unsigned char>> sent;  // frames written to the port
    std::vector<long> sent_after_reads;            // when each one went
    std::vector<std::string> events;               // out:, err:, sent:, closed, key, mqtt ...
    std::vector<std::string> published;            // to the broker
    std::optional<platform::line_settings> settings;
    std::optional<platform::line_timeouts> timeouts;
    long reads = 0;
    bool closed = false;
    bool gone = false;
};

extern state the;

// Fresh fake, and the monitor's program-wide state back to its start.
void reset();
// A file renamed or removed under the monitor, as log rotation does.
void rename_file(const std::string& from, const std::string& to);
std::vector<std::optional<unsigned char>> bytes(std::initializer_list<int> values);
std::string hex(const std::vector<unsigned char>& frame, const char* between = " ");

}  // namespace fake
