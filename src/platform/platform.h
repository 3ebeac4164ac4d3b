// The few operating-system services the monitor needs. One implementation
// per operating system lives in its own folder; the build picks one:
// win32/ for Windows, posix/ for Linux. posix/ is Linux's, not any POSIX
// system's: it uses pipe2, clock_nanosleep, the real-time signals
// (SIGRTMIN), /dev/serial/by-id and Linux's serial ioctls, and is built and
// tested on Linux only.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What every error and notice line of the program starts with, whichever
// layer says it: the program's name, so that a journal or a pipeline shows
// whose line it is.
inline constexpr char ERROR_PREFIX[] = "ic9100-monitor: ";

// An open serial device. Wide enough for a Windows HANDLE or a POSIX file
// descriptor; -1 is INVALID_HANDLE_VALUE on Windows and no descriptor here.
using port_t = std::intptr_t;
inline constexpr port_t INVALID_PORT = -1;

// The only line settings we change; everything else stays as the driver had it.
struct line_settings {
    int byte_size;
    int baud_rate;
    bool parity_check;      // check parity on input
    bool cts_output_flow;   // hold output until CTS
};

// Milliseconds, with the meaning Windows gives them.
struct line_timeouts {
    unsigned read_interval;
    unsigned read_total_multiplier;
    unsigned read_total_constant;
    unsigned write_total_multiplier;
    unsigned write_total_constant;
};

// Called first thing: standard input, output and error are open from then
// on (on a null device where they were closed), so no device opened later
// can take their place and receive what is meant for them.
void start_up();
// A request to end from outside (SIGTERM, SIGINT, and SIGHUP where there
// is a terminal: the service's stop, Ctrl-C, a closed terminal): the
// signal's number, 0 while none came.
// The receive loop and the prompt look at it and end the way Esc and an
// empty answer do, without the farewell; main settles the sinks and then
// calls end_as_signal, so that a shell or systemd sees the signal's end.
// A second one while that goes on ends the program at once. The fatal
// signals (SIGSEGV, SIGABRT, ...) never come here: they end it at once,
// the terminal and the port put right first. Windows has none: always 0.
int ending_signal();
// Ends the program as signal_number ends a program, the terminal and the
// port put right first.
void end_as_signal(int signal_number);
// For a run with nothing to finish (a list printed once): from now on a
// request to end ends the program at once, by its signal. A flag looked
// at between reads could not cut short a read that blocks on a source
// that never ends, had the request come just before it.
void end_at_once_when_asked();
// True once after each request to open the records anew: SIGHUP to a
// program without a controlling terminal (a service, whose logrotate has
// just moved its files). The receive loop looks at it between bytes.
// Windows has none: always false.
bool records_to_reopen();
// The program's arguments in UTF-8, whatever the system's code page, for
// paths in any language; argc as it counts them.
const char* const* utf8_arguments(int* argc, char** argv);

// Opens "\\.\COMn" for reading and writing, shared with nobody. The same
// path opened again (the line came back) opens the device it named the
// first time, never another that the name has come to mean meanwhile.
port_t open_port(const char* device_path);
// The device the last open_port tried, to name it to the operator: the
// file a COM name led to where ports are files, else the path given.
const char* port_tried();
// Reads the present settings, changes the ones given, applies them. false
// when the device refuses them.
bool set_line(port_t port, const line_settings& settings);
void set_timeouts(port_t port, const line_timeouts& timeouts);
// Waits at most the read time-out for one byte; returns how many arrived.
int read_port(port_t port, unsigned char* byte);
void write_port(port_t port, const unsigned char* bytes, int count);
void close_port(port_t port);
// True once a read has found the device gone (unplugged, hung up): nothing
// more will arrive until the port is closed and opened again.
bool line_gone(port_t port);

// Milliseconds on a clock that never goes back, and a plain wait.
long long clock_ms();
void sleep_ms(int ms);

// The operator's keyboard (the Windows console's, the POSIX controlling
// terminal), never standard input. key_test answers at once
// and removes nothing; key_read waits for one key code, without echo and
// with Ctrl-C as code 3. Keys without a character give 0, then a PC code.
bool key_test();
int key_read();

// One character of standard input, or -1 at its end.
int read_input_char();
// Text streams: each '\n' goes out as CR LF. A call writes its bytes out
// before it returns, so nothing complete is ever left in a buffer. On a
// screen the text is shown as characters, every control as "."; elsewhere
// it is the exact bytes.
void write_output(const char* text, int count);
void write_error(const char* text, int count);
// From now on standard output, when it is not a screen, is UTF-8 text
// under the screen's character rules, with the system's own line ends,
// instead of the exact bytes: for a journal or a service's log.
void redirected_output_as_utf8();
// UTF-8 text on standard output, its line ends as given: on a terminal
// shown by the same rules as the rest (a control but CR LF as "."),
// redirected the bytes themselves.
void write_output_utf8(const char* text, int count);
// The same for a whole document meant to be opened as a file (the heard
// list's CSV): redirected, led by the mark this system's programs need to
// take a file for UTF-8 (on Windows, Excel's).
void write_output_utf8_document(const char* text, int count);
// A line on standard error that names what the operator typed (a file's
// path, which comes as UTF-8): each '\n' as CR LF, on a console shown as
// the characters they are, redirected the bytes themselves.
void write_error_utf8(const char* text, int count);
// A BEL on standard error that reaches the terminal as itself, to call
// the operator; nothing when standard error is not a screen.
void ring_bell();

// The code point of one code-page-932 (Shift-JIS) character of count bytes
// (1 or 2), or -1 when the bytes are not one.
long decode_cp932(const unsigned char* bytes, int count);

// The local date and time, with the offset from UTC in force at that moment.
struct wall_time {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int utc_offset_minutes = 0;
};
wall_time local_time_now();

// A file the monitor keeps a record in, open for appending.
using file_t = std::intptr_t;
inline constexpr file_t INVALID_FILE = -1;

// Opens path (UTF-8) for appending, created if missing, never truncated;
// others may read it meanwhile and append to it too. Only a regular file
// will do: a pipe, a socket or a device is refused (a reader that leaves
// could end us; a screen would take the radio's bytes as commands).
// INVALID_FILE with the reason when it cannot.
file_t open_append(const char* path, std::string* reason);
// Appends in one write; returns how many bytes the file took, with the
// system's reason when that is fewer than count.
int append(file_t file, const char* bytes, int count, std::string* reason);
// false once path names another file or none: the open file was renamed
// or removed (as log rotation does).
bool still_named(file_t file, const char* path);
void close_file(file_t file);
// A record another program appends to, opened for reading alone: it may be
// renamed, removed or truncated meanwhile (a rotation). INVALID_FILE with
// the reason when it cannot be opened.
file_t open_read(const char* path, std::string* reason);
// Anything a list is read from: a record, or a pipe or device that may
// never end (a read waits, and a signal asking the program to end cuts it
// short). INVALID_FILE with the system's reason when it cannot be read.
file_t open_source(const char* path, std::string* reason);
// Up to count bytes from where the last read ended: how many came, 0 at
// the end, -1 when reading failed.
int read_file(file_t file, char* bytes, int count);
// The open file's size now (-1 when unknown), and where reading goes on
// from.
long long file_size(file_t file);
void seek_file(file_t file, long long offset);

}  // namespace platform
