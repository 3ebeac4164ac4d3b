// The command line: without arguments the monitor runs as it always has;
// --log adds the heard log, --help and --version answer and end.
#pragma once

#include "monitor/messages.h"

namespace monitor {

enum class request { monitor, help, version, bad };

struct arguments {
    request what;
    const char* log_path;   // nullptr: no log
    const char* json_path;  // nullptr: no JSON record
    bool utf8;              // redirected standard output and error as UTF-8 text
    // The port to use without asking: --com N (0: none) or --device PATH.
    int com;
    const char* device;  // nullptr: none
};

// Any argument it does not know makes the whole line bad, so that a typo
// never starts a monitor that logs nothing, or somewhere unmeant.
arguments read_arguments(int argc, const char* const* argv);

// The command line's own texts are ASCII English, whatever the console's.
inline constexpr char USAGE[] =
    "usage: ic9100-monitor [--log FILE] [--json FILE] [--utf8]\n"
    "                      [--com N | --device PATH]\n"
    "       ic9100-monitor --help | --version\n"
    "\n"
    "Shows the D-STAR reports an ICOM IC-9100 sends over its CI-V line: asks\n"
    "for the COM port number (unless --com or --device names the port), then\n"
    "prints the call signs and the message of every transmission the radio\n"
    "hears.\n"
    "\n"
    "  -l, --log FILE  also append each line shown to FILE, behind the local\n"
    "                  date and time it was shown (YYYY-MM-DD HH:MM:SS)\n"
    "  -j, --json FILE also append each of those lines to FILE as a JSON object,\n"
    "                  one a line (JSON Lines, UTF-8), for other programs\n"
    "      --utf8      standard output and error, when not a terminal, as UTF-8\n"
    "                  text (a service's journal) instead of the exact Shift-JIS\n"
    "                  bytes\n"
    "      --com N     use COM port N (1 to 99999999) without asking; a port\n"
    "                  that is not there yet is waited for\n"
    "      --device PATH\n"
    "                  the same with the device's path: /dev/serial/by-id/...\n"
    "                  on Linux, COM12 or \\\\.\\COM12 on Windows\n"
    "  -h, --help      show this help and end\n"
    "      --version   show the version and end\n"
    "\n"
    "Esc ends monitoring, then any key ends the program; Ctrl-C ends it at once.\n";
inline constexpr char VERSION_LINE[] = "ic9100-monitor " MONITOR_VERSION "\n";

}  // namespace monitor
