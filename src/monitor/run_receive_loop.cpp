#include "civ/civ.h"
#include "monitor/messages.h"
#include "output/output.h"
#include "output/sinks.h"
#include "monitor/monitor.h"
#include "platform/platform.h"
#include "report/report.h"

namespace monitor {

setup_stage setup_state = NOTHING_SENT;

using civ::port_handle;

namespace {

// The keys that end monitoring, by their low byte. The key tables give 3
// for Ctrl-C, and 0 then 3 for Ctrl+Space or Ctrl+2 (the PC's NUL key);
// 27 for Esc, and 0 then 27 for Alt+]. Alt+Esc gives 0 then 1 and does not.
constexpr int KEY_CTRL_C = 3;
constexpr int KEY_ESC = 27;

bool ends_monitoring(int key) { return key == KEY_CTRL_C || key == KEY_ESC; }
// While the line is away: how often the port is tried again, and how long
// a pass lasts, as long as a read that finds nothing.
constexpr int REOPEN_EVERY_MS = 1000;
constexpr int AWAY_PASS_MS = 10;

// While the line is away port_handle is INVALID_PORT.
long long next_reopen_ms;

void send(const unsigned char (&frame)[civ::SETUP_FRAME_SIZE]) {
    platform::write_port(port_handle, frame, civ::SETUP_FRAME_SIZE);
}

void lose_line() {
    platform::close_port(port_handle);
    port_handle = platform::INVALID_PORT;
    next_reopen_ms = platform::clock_ms() + REOPEN_EVERY_MS;
    output::tell(output::event_kind::line_lost, LINE_LOST);
}

enum reopen_result { still_away, reopened, refused };

// The same device as before (port_path still names it), set up as at
// the start; the radio has lost our setup with the line, so the handshake
// starts again.
reopen_result try_reopen() {
    if (platform::clock_ms() < next_reopen_ms) {
        platform::sleep_ms(AWAY_PASS_MS);
        return still_away;
    }
    next_reopen_ms = platform::clock_ms() + REOPEN_EVERY_MS;
    port_handle = platform::open_port(port_path);
    if (port_handle == platform::INVALID_PORT) {
        platform::sleep_ms(AWAY_PASS_MS);
        return still_away;
    }
    if (!set_up_line()) return refused;
    civ::frame_len = 0;
    setup_state = NOTHING_SENT;
    return reopened;
}

}  // namespace

bool run_receive_loop() {
    civ::frame_len = 0;
    setup_state = NOTHING_SENT;
    // A port named on the command line that was not there: it was just
    // tried, the next try is a second away.
    if (port_handle == platform::INVALID_PORT) next_reopen_ms = platform::clock_ms() + REOPEN_EVERY_MS;
    for (;;) {
        if (platform::ending_signal() != 0) break;
        if (platform::records_to_reopen()) output::reopen_sinks();
        if (platform::key_test() && ends_monitoring(platform::key_read() & 0xFF)) break;

        if (port_handle == platform::INVALID_PORT) {
            const reopen_result r = try_reopen();
            if (r == refused) return false;
            if (r == still_away) {
                output::tick_sinks();
                continue;
            }
        }

        if (setup_state == NOTHING_SENT) {
            send(civ::SETUP_FRAME_CALLSIGN);
            setup_state = CALLSIGN_SETUP_SENT;
        }
        if (setup_state == CALLSIGN_SETUP_ANSWERED) {
            send(civ::SETUP_FRAME_MESSAGE);
            setup_state = MESSAGE_SETUP_SENT;
        }
        if (setup_state == MESSAGE_SETUP_ANSWERED) {
            output::tell(output::event_kind::ready, READY);
            setup_state = MONITORING;
        }

        if (!civ::receive_frame_byte()) {
            if (civ::dropped_len > 0) report::tell_dropped_report();
            if (platform::line_gone(port_handle)) lose_line();
            output::tick_sinks();
            continue;
        }
        report::show_callsign_report();
        report::show_message_report();
        report::tell_cut_frame();
        // Whatever the radio answers moves the handshake on by one stage.
        if (setup_state == CALLSIGN_SETUP_SENT) setup_state = CALLSIGN_SETUP_ANSWERED;
        if (setup_state == MESSAGE_SETUP_SENT) setup_state = MESSAGE_SETUP_ANSWERED;
        civ::frame_len = 0;
        output::tick_sinks();
    }

    if (port_handle != platform::INVALID_PORT) platform::close_port(port_handle);
    // Asked to end from outside: nobody is there to press a key.
    if (platform::ending_signal() != 0) return true;
    say_err(FAREWELL);
    platform::key_read();
    return true;
}

}  // namespace monitor
