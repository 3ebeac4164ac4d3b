#include <cstdio>
#include <cstring>

#include "civ/civ.h"
#include "monitor/messages.h"
#include "monitor/monitor.h"
#include "output/output.h"
#include "platform/platform.h"

namespace monitor {

using civ::port_handle;

int port_number;
char line_buf[16];
int given_com;
const char* given_device;
const char* port_path = line_buf;
void (*on_line_open)(const char* port);

void reset_state() {
    port_number = 0;
    std::memset(line_buf, 0, sizeof line_buf);
    given_com = 0;
    given_device = nullptr;
    port_path = line_buf;
    setup_state = NOTHING_SENT;
}

namespace {

enum answer_kind { no_answer, no_number, out_of_range, number };

struct answer {
    answer_kind kind;
    int value;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one whole line, however long, so that no part of it is ever taken
// as the next answer, and reads a decimal number from its start as strtol
// does. line_buf keeps the first 15 characters.
answer read_answer() {
    enum { before_number, after_sign, in_digits, stopped } stage = before_number;
    bool negative = false;
    long long magnitude = 0;  // stops growing once it is out of range
    long long length = 0;
    bool ends_in_cr = false;
    bool got_any = false;
    bool has_digits = false;
    int c;
    while ((c = platform::read_input_char()) != -1) {
        got_any = true;
        if (c == '\n') break;
        if (length < static_cast<long long>(sizeof line_buf) - 1) line_buf[length] = static_cast<char>(c);
        ++length;
        ends_in_cr = (c == '\r');

        if (stage == before_number && is_space(c)) continue;
        if (stage == before_number && (c == '+' || c == '-')) {
            negative = (c == '-');
            stage = after_sign;
        } else if (stage != stopped && is_digit(c)) {
            if (magnitude <= HIGHEST_PORT) magnitude = magnitude * 10 + (c - '0');
            stage = in_digits;
            has_digits = true;
        } else {
            stage = stopped;
        }
    }
    constexpr long long LAST = sizeof line_buf - 1;
    line_buf[length < LAST ? length : LAST] = '\0';
    if (ends_in_cr) --length;  // a CR LF line end is a line end
    // Asked to end while typing: half a line is no answer.
    if (!got_any || length == 0 || platform::ending_signal() != 0) return {no_answer, 0};
    if (!has_digits) return {no_number, 0};
    const long long value = negative ? -magnitude : magnitude;
    if (value > HIGHEST_PORT || value < LOWEST_PORT) return {out_of_range, 0};
    return {number, static_cast<int>(value)};
}

// The device path for port_number, over the typed line. Every number in
// range fits; one that did not would give a path that never opens.
void name_com_port() {
    if (std::snprintf(line_buf, sizeof line_buf, "\\\\.\\COM%d", port_number) >= static_cast<int>(sizeof line_buf))
        line_buf[0] = '\0';
}

// A port named on the command line that cannot be opened yet (a cable not
// plugged in, its driver not loaded, another program holding it) is waited
// for as a line that went away, so that a service can start before it.
port_result open_given_port() {
    if (given_device) {
        port_path = given_device;
    } else {
        port_number = given_com;
        name_com_port();
    }
    port_handle = platform::open_port(port_path);
    output::set_device(platform::port_tried());
    if (port_handle == platform::INVALID_PORT) {
        output::tell(output::event_kind::line_wait, LINE_NOT_FOUND, platform::port_tried());
        return port_awaited;
    }
    return set_up_line() ? port_opened : line_refused;
}

}  // namespace

port_result select_port() {
    say_err(BANNER);
    if (given_com > 0 || given_device) return open_given_port();
    port_path = line_buf;
    for (;;) {
        say_err(PORT_PROMPT);
        const answer a = read_answer();
        if (a.kind == no_answer) return input_ended;
        if (a.kind == number) port_number = a.value;
        if (a.kind == out_of_range) {
            output::set_device(nullptr);
            output::tell(output::event_kind::open_error, OPEN_ERROR);
            continue;
        }
        name_com_port();
        port_handle = platform::open_port(line_buf);
        output::set_device(platform::port_tried());
        if (port_handle != platform::INVALID_PORT) break;
        output::tell(output::event_kind::open_error, OPEN_ERROR, platform::port_tried());
    }

    return set_up_line() ? port_opened : line_refused;
}

bool set_up_line() {
    if (!platform::set_line(port_handle, {8, 19200, false, false})) {
        // Left open on purpose: the process ends right after this.
        output::tell(output::event_kind::dcb_error, DCB_ERROR);
        return false;
    }
    // A one-byte read returns as soon as the byte is there, else after
    // 10 ms: a quiet line sets the receive loop's pace.
    platform::set_timeouts(port_handle, {10, 0, 10, 0, 0});
    if (on_line_open) on_line_open(port_path);
    return true;
}

}  // namespace monitor
