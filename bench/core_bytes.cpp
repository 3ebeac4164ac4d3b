// Feeds a fixed stream of report frames through frame assembly and both
// report lines, with a platform that serves bytes from memory and throws
// the lines away: what the monitor's own code costs per received byte.
// With --snapshot the calls come from 100 stations and the broker's heard
// snapshot is kept as --mqtt keeps it (the broker itself left out), the
// line's clock running at the radio's 1920 bytes a second.
//   core_bytes FRAMES [--snapshot]   (valgrind's callgrind counts the instructions)
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "civ/civ.h"
#include "output/sinks.h"
#include "page/heard_snapshot.h"
#include "platform/platform.h"
#include "report/report.h"

namespace {
std::vector<unsigned char> stream;
std::size_t next;
}  // namespace

namespace platform {
port_t open_port(const char*) { return 1; }
bool set_line(port_t, const line_settings&) { return true; }
void set_timeouts(port_t, const line_timeouts&) {}
int read_port(port_t, unsigned char* byte) {
    if (next >= stream.size()) return 0;
    *byte = stream[next++];
    return 1;
}
void write_port(port_t, const unsigned char*, int) {}
void close_port(port_t) {}
bool key_test() { return false; }
int key_read() { return 27; }
int read_input_char() { return -1; }
long written;  // kept, so the lines are not optimised away
void write_output(const char*, int count) { written += count; }
void write_error(const char*, int count) { written += count; }
wall_time local_time_now() {
    wall_time t{};
    t.year = 2026, t.month = 12, t.day = 13, t.hour = 21;
    return t;
}
// The stream's text is ASCII, which is its own code point.
long decode_cp932(const unsigned char* bytes, int count) { return count == 1 && bytes[0] < 0x80 ? bytes[0] : -1; }
int ending_signal() { return 0; }
// No record is named: nothing is opened.
file_t open_read(const char*, std::string*) { return INVALID_FILE; }
int read_file(file_t, char*, int) { return 0; }
long long file_size(file_t) { return 0; }
void seek_file(file_t, long long) {}
void close_file(file_t) {}
// The radio's pace: a byte every 0.52 ms.
long long clock_ms() { return static_cast<long long>(next) * 100 / 192; }
}  // namespace platform

namespace net {
long snapshots;  // handed to the broker's thread
void mqtt_keep_snapshot(std::string payload) { snapshots += payload.empty() ? 0 : 1; }
}  // namespace net

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool snapshot = argc > 2 && std::strcmp(argv[2], "--snapshot") == 0;
    if (snapshot) {
        output::sink_options o;
        o.mqtt_url = "mqtt://broker/ic9100";
        static const output::sink_kind* const kinds[] = {&page::heard_snapshot};
        output::start_sinks(o, kinds);
    }
    std::string fields = "N1DEMO  9100CQCQCQ  N0RPT  BN0RPT  G";
    for (int i = 0; i < frames; ++i) {
        if (snapshot) std::memcpy(&fields[2], std::to_string(100 + i / 2 % 100).c_str(), 3);
        const unsigned char head[] = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, static_cast<unsigned char>(i % 2), 0x01};
        stream.insert(stream.end(), head, head + sizeof head);
        if (i % 2 == 0) {
            stream.push_back(0x00);
            stream.push_back(0x01);
            stream.insert(stream.end(), fields.begin(), fields.end());
        } else {
            const std::string text = "CQ CQ de N1DEMO  73 ";
            stream.insert(stream.end(), text.begin(), text.end());
        }
        stream.push_back(0xFD);
    }
    while (next < stream.size()) {
        if (!civ::receive_frame_byte()) {
            if (civ::dropped_len > 0) report::tell_dropped_report();
            continue;
        }
        report::show_callsign_report();
        report::show_message_report();
        report::tell_cut_frame();
        civ::frame_len = 0;
        output::tick_sinks();
    }
    output::settle_sinks();
    return platform::written > 0 ? 0 : 1;
}
