// Monitor control: the port dialogue, then the receive loop.
#pragma once

namespace monitor {

// The device path "\\.\COM" has room for 8 more characters, sign included.
inline constexpr long long HIGHEST_PORT = 99999999;
inline constexpr long long LOWEST_PORT = -9999999;

enum port_result {
    port_opened,     // port_handle is open and set up
    port_awaited,    // the port named on the command line is not there yet
    input_ended,     // empty answer or end of input: the operator is done
    line_refused,    // the port opened but refused the line settings
};

// The stages of the handshake that setup_state walks through, one answer
// from the radio at a time.
enum setup_stage : int {
    NOTHING_SENT = 2,
    CALLSIGN_SETUP_SENT = 3,
    CALLSIGN_SETUP_ANSWERED = 4,
    MESSAGE_SETUP_SENT = 5,
    MESSAGE_SETUP_ANSWERED = 6,
    MONITORING = 7,  // the ready line is out
};

extern int port_number;
extern char line_buf[16];
extern setup_stage setup_state;
// The port named on the command line, used without asking: a COM number
// (0: none) or a device path (nullptr: none).
extern int given_com;
extern const char* given_device;
// The device path of the port in use, opened again when the line comes back.
extern const char* port_path;

// This layer's state (the names above) as at the start.
void reset_state();

// Told whenever a port is open and set up, the handshake about to start
// (the page's line state); nullptr: nobody listens.
extern void (*on_line_open)(const char* port);

// Asks for the port, or opens the given one; port_awaited leaves
// port_handle invalid for the receive loop to wait for the port.
port_result select_port();
// Sets up the open port_handle: line settings, then the read time-outs.
// false, with the message said, when the port refuses the settings.
bool set_up_line();
// true when the operator ended it, false when the port, opened again after
// the line was lost (or opened at last), refused the line settings.
bool run_receive_loop();

}  // namespace monitor
