/*
 * Implements the platform and net calls on the single shared `the`: each call takes its answer
 * from the scripted fields (input, line, keys, files, disk_room) and records what it was asked to
 * do in out, err, sent, events and published. reset() puts `the` and each module's program-wide
 * state back to their start and installs FAKE_PORT as the civ port. open_append/append and
 * open_read/read_file share the files map, so what was appended can be read back, and rename_file
 * changes it under open handles. The clock moves only through reads that find nothing and through
 * sleep_ms.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "civ/civ.h"
#include "net/mqtt.h"
#include "net/web_server.h"
#include "monitor/monitor.h"
#include "output/output.h"

namespace fake {

// The one instance every function here reads and changes; tests set its script fields directly.
state the;

namespace {
// The only handle open_port gives out; read_port aborts on any other, so a read on an invented or
// stale handle fails loudly.
constexpr platform::port_t FAKE_PORT = 42;
// Past ten million read_port calls the process aborts, so a monitor loop that never ends fails the
// test instead of hanging it.
constexpr long RUNAWAY_READS = 10'000'000;
}  // namespace

// The monitor's state is cleared before civ::port_handle is set to FAKE_PORT, so the code under
// test starts as if a port were already open.
void reset() {
    the = state{};
    civ::reset_state();
    output::clear_sinks();
    monitor::reset_state();
    civ::port_handle = FAKE_PORT;
}

// An empty `to` is a removal: the content is dropped, not copied. Handles opened under `from`
// follow the rename, so still_named reports false for them, and append through them writes under
// the new name, or nowhere once it is "".
void rename_file(const std::string& from, const std::string& to) {
    if (!to.empty()) the.files[to] = the.files[from];
    the.files.erase(from);
    for (std::string& path : the.open_files)
        if (path == from) path = to;
}

// A negative value becomes nullopt, which read_port plays as a time-out: bytes({0xFE, -1, 0xFD})
// gives a byte, a time-out, then a byte.
std::vector<std::optional<unsigned char>> bytes(std::initializer_list<int> values) {
    std::vector<std::optional<unsigned char>> v;
    for (int b : values) v.push_back(b < 0 ? std::nullopt : std::optional<unsigned char>(b));
    return v;
}

// Two upper-case hex digits per byte, joined by `between`: {0xFE, 0x0A} gives "FE 0A" by default,
// and an empty frame gives "".
std::string hex(const std::vector<unsigned char>& frame, const char* between) {
    std::string s;
    char two[3];
    for (unsigned char b : frame) {
        if (!s.empty()) s += between;
        std::snprintf(two, sizeof two, "%02X", b);
        s += two;
    }
    return s;
}

}  // namespace fake

namespace platform {

using fake::the;

// The last path handed to open_port, whether it opened or not; "" before any attempt.
const char* port_tried() { return the.opened.empty() ? "" : the.opened.back().c_str(); }

// Every attempt is logged in opened before port_opens decides. "opened:" goes to events only when
// reopening after close_port, so a first open adds no event; a successful open also clears gone.
port_t open_port(const char* device_path) {
    the.opened.push_back(device_path);
    if (!the.port_opens(device_path)) return INVALID_PORT;
    if (the.closed) the.events.push_back(std::string("opened:") + device_path);
    the.closed = the.gone = false;
    return fake::FAKE_PORT;
}

// The settings are kept even when line_accepted is false, so a test can see what a refusing line
// was asked for.
bool set_line(port_t, const line_settings& settings) {
    the.settings = settings;
    return the.line_accepted;
}

void set_timeouts(port_t, const line_timeouts& timeouts) { the.timeouts = timeouts; }

// Each call takes one line entry. A gone_at entry equal to line_pos is used up and makes the line
// gone; gone reads return 0 without moving line_pos. A nullopt entry is a time-out that does move
// on. Every empty read costs 10 ms: with line {0x41, nullopt}, reads give the byte, then 0 at 10
// ms, then 0 at 20 ms and so on past the end.
int read_port(port_t port, unsigned char* byte) {
    if (port != fake::FAKE_PORT || the.closed) std::abort();
    if (++the.reads > fake::RUNAWAY_READS) std::abort();
    for (auto at = the.gone_at.begin(); at != the.gone_at.end(); ++at)
        if (*at == the.line_pos) {
            the.gone_at.erase(at);
            the.gone = true;
            break;
        }
    if (the.gone || the.line_pos >= the.line.size() || !the.line[the.line_pos]) {
        if (!the.gone && the.line_pos < the.line.size()) ++the.line_pos;
        the.now_ms += 10;
        return 0;
    }
    const auto b = the.line[the.line_pos++];
    *byte = *b;
    return 1;
}

// The read count kept with each frame lets a test tell how much of the line had been read before
// that frame went out.
void write_port(port_t, const unsigned char* bytes, int count) {
    the.sent.emplace_back(bytes, bytes + count);
    the.sent_after_reads.push_back(the.reads);
    the.events.push_back("sent:" + fake::hex(the.sent.back()));
}

void close_port(port_t) {
    the.closed = true;
    the.events.push_back("closed");
}

bool line_gone(port_t) { return the.gone; }

long long clock_ms() { return the.now_ms; }

void sleep_ms(int ms) { the.now_ms += ms; }

// A scripted key counts as pressed only once reads reaches its after_reads; with every key used,
// Esc is reported once the line script is played out, if esc_when_line_ends.
bool key_test() {
    if (the.key_pos < the.keys.size()) return the.keys[the.key_pos].after_reads <= the.reads;
    return the.esc_when_line_ends && the.line_pos >= the.line.size();
}

// Past the scripted keys it returns 27, the Esc that key_test reports at the end of the line.
int key_read() {
    the.events.push_back("key");
    if (the.key_pos < the.keys.size()) return the.keys[the.key_pos++].code;
    return 27;
}

// Bytes come back as 0..255, so -1 only ever means the end of input.
int read_input_char() {
    if (the.input_pos >= the.input.size()) return -1;
    return static_cast<unsigned char>(the.input[the.input_pos++]);
}

void write_output(const char* text, int count) {
    the.out.append(text, count);
    the.events.push_back("out:" + std::string(text, count));
}

void write_error(const char* text, int count) {
    the.err.append(text, count);
    the.events.push_back("err:" + std::string(text, count));
}

void write_error_utf8(const char* text, int count) { write_error(text, count); }

void redirected_output_as_utf8() {}

// ASCII and the half-width katakana are all the scripted texts use.
long decode_cp932(const unsigned char* bytes, int count) {
    // Only single bytes decode: 0xA1..0xDF map onto U+FF61..U+FF9F, so 0xBA gives U+FF7A; a
    // two-byte sequence or any other byte gives -1.
    if (count != 1) return -1;
    if (bytes[0] < 0x80) return bytes[0];
    if (bytes[0] >= 0xA1 && bytes[0] <= 0xDF) return 0xFF61 + (bytes[0] - 0xA1);
    return -1;
}

wall_time local_time_now() { return the.wall; }

file_t open_append(const char* path, std::string* reason) {
    // A path containing "missing/" fails as a missing directory. The handle is an index into
    // open_files, so opening one path twice gives two handles.
    if (std::string(path).find("missing/") != std::string::npos) {
        *reason = "No such file or directory";
        return INVALID_FILE;
    }
    the.files[path];  // created if missing, kept if there
    the.open_files.push_back(path);
    return static_cast<file_t>(the.open_files.size() - 1);
}

int append(file_t file, const char* bytes, int count, std::string* reason) {
    // At most disk_room bytes are taken: with disk_room 5 and count 8, five bytes are written,
    // room drops to 0, reason is set and 5 returned; later writes return 0.
    const long taken = count < the.disk_room ? count : the.disk_room;
    the.disk_room -= taken;
    const std::string& path = the.open_files.at(static_cast<std::size_t>(file));
    // A handle renamed away to "" still uses up room but stores nothing.
    if (!path.empty()) the.files[path].append(bytes, static_cast<std::size_t>(taken));
    if (taken < count) *reason = "No space left on device";
    return static_cast<int>(taken);
}

bool still_named(file_t file, const char* path) { return the.open_files.at(static_cast<std::size_t>(file)) == path; }

void close_file(file_t) {}


// Files are read from the same texts the scripted writes go to.
constexpr file_t READ_HANDLES = 1 << 20;

// Read handles start at READ_HANDLES so they cannot collide with open_append's indexes; each open
// has its own position, starting at 0.
file_t open_read(const char* path, std::string* reason) {
    if (!the.files.contains(path)) {
        *reason = "No such file or directory";
        return INVALID_FILE;
    }
    the.read_files.emplace_back(path, 0);
    return READ_HANDLES + static_cast<file_t>(the.read_files.size() - 1);
}
file_t open_source(const char* path, std::string* reason) { return open_read(path, reason); }
namespace {
// .at throws for a handle that was never given out by open_read.
std::pair<std::string, long long>& read_file_of(file_t file) {
    return the.read_files.at(static_cast<std::size_t>(file - READ_HANDLES));
}
}  // namespace
// The size is read from files each time, so bytes appended after opening count.
long long file_size(file_t file) { return static_cast<long long>(the.files[read_file_of(file).first].size()); }
void seek_file(file_t file, long long offset) { read_file_of(file).second = offset; }
// Copies up to count bytes from the position and moves it on; at or past the end, including after
// a seek beyond it, it returns 0.
int read_file(file_t file, char* bytes, int count) {
    auto& [path, at] = read_file_of(file);
    const std::string& text = the.files[path];
    if (at >= static_cast<long long>(text.size())) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(count), text.size() - static_cast<std::size_t>(at));
    std::memcpy(bytes, text.data() + at, n);
    at += static_cast<long long>(n);
    return static_cast<int>(n);
}

int ending_signal() { return the.ending_signal; }

bool records_to_reopen() { return false; }

// Only recorded, so the process goes on and the test can check the event.
void end_as_signal(int signal_number) { the.events.push_back("ended by " + std::to_string(signal_number)); }
void end_at_once_when_asked() {}

// The bell is kept in err as a BEL byte, with no matching event.
void ring_bell() { the.err += '\a'; }

}  // namespace platform

namespace net {

using fake::the;

std::string host_name() { return "shack"; }

std::string default_station(std::string* whence) {
    if (whence) *whence = "the host name";
    return host_name();
}

// Succeeds without connecting anything; only the station is recorded.
bool mqtt_start(const mqtt_target&, const std::string& station, const char*, gap_event, std::string*) {
    the.events.push_back("mqtt start:" + station);
    return true;
}

void mqtt_publish(const std::string& payload) { the.published.push_back(payload); }

void mqtt_keep_snapshot(std::string payload) { the.events.push_back("mqtt snapshot:" + payload); }

void mqtt_finish(int) { the.events.push_back("mqtt finish"); }

// The page's server is not started here; what its sink hands over is dropped.
void web_post(web_job) {}
void web_finish() {}
// Always fails with a reason, so the caller takes its path for a server that could not start.
bool web_start(const web_address&, web_handlers, std::string* reason) {
    *reason = "no server in the scripted platform";
    return false;
}
bool mqtt_connected() { return false; }
bool mqtt_listeners_connected() { return false; }

}  // namespace net
