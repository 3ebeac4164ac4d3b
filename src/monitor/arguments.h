// The command line: without arguments the monitor runs as it always has;
// --log adds the heard log, --watch the watch list; --heard prints the
// heard list of records, --help and --version answer, and each ends.
#pragma once

#include <string>
#include <vector>

#include "monitor/messages.h"

namespace monitor {

enum class request { monitor, help, version, heard, bad };

struct arguments {
    request what;
    const char* log_path;   // nullptr: no log
    const char* json_path;  // nullptr: no JSON record
    bool utf8;              // redirected standard output and error as UTF-8 text
    // The broker: each nullptr when not given. The cafile means nothing
    // without --mqtt, the station nothing without --mqtt or --web, so
    // either alone makes the line bad.
    const char* mqtt_url = nullptr;
    const char* mqtt_cafile = nullptr;
    const char* station = nullptr;
    // --heard FILE...: the heard list of these records instead of a monitor.
    std::vector<const char*> heard_files = {};
    bool csv = false;             // --csv: the list as CSV
    const char* since = nullptr;  // --since "YYYY-MM-DD[ HH:MM]"
    // --watch LIST: call the operator when one of these stations is heard,
    // once every watch_every_minutes (--watch-every) at most.
    const char* watch = nullptr;
    long long watch_every_minutes = 10;
    // The port to use without asking: --com N (0: none) or --device PATH.
    int com = 0;
    const char* device = nullptr;
    // --web [ADDR:]PORT: serve the last-heard page there (nullptr: no page).
    const char* web = nullptr;
    // For a bad line: what was wrong, and the argument it was wrong in when
    // one is to blame, so that the operator sees which of several to mend.
    const char* complaint = nullptr;
    const char* wrong = nullptr;
};

// Any argument it does not know makes the whole line bad, so that a typo
// never starts a monitor that logs nothing, or somewhere unmeant.
arguments read_arguments(int argc, const char* const* argv);

// The line that goes before the usage when the command line is bad:
// ic9100-monitor: unknown option "--lgo"
std::string bad_argument_line(const arguments& args);

// The command line's own texts are ASCII English, whatever the screen's.
inline constexpr char USAGE[] =
    "usage: ic9100-monitor [--log FILE] [--json FILE] [--utf8]\n"
    "                      [--com N | --device PATH]\n"
    "                      [--mqtt URL [--mqtt-cafile FILE] [--station NAME]]\n"
    "                      [--watch LIST [--watch-every MINUTES]]\n"
    "                      [--web [ADDR:]PORT [--station NAME]]\n"
    "       ic9100-monitor --heard FILE... [--csv] [--since \"YYYY-MM-DD[ HH:MM]\"]\n"
    "       ic9100-monitor --help | --version\n"
    "\n"
    "Shows the D-STAR reports an ICOM IC-9100 sends over its CI-V line: asks\n"
    "for the COM port number (unless --com or --device names the port), then\n"
    "prints the call signs and the message of every transmission the radio\n"
    "hears.\n"
    "\n"
    "  -l, --log FILE  also append to FILE every line shown on standard output\n"
    "                  (reports, the ready line, error and notice lines; not\n"
    "                  the banner, the prompt or the farewell), each behind\n"
    "                  the local date and time (YYYY-MM-DD HH:MM:SS)\n"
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
    "      --mqtt URL  also publish each of those events to an MQTT broker:\n"
    "                  mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (TLS);\n"
    "                  the password comes from IC9100_MQTT_PASSWORD\n"
    "      --mqtt-cafile FILE  the CA certificate of a private broker's TLS\n"
    "      --station NAME  this monitor's topic level, and the page's name\n"
    "                  (default: the host name)\n"
    "      --watch LIST\n"
    "                  ring the bell and say so on standard error when a station\n"
    "                  of LIST is heard (call signs, or prefixes ending in *:\n"
    "                  JA1*,N1DEMO), at most once every 10 minutes per station\n"
    "      --watch-every MINUTES\n"
    "                  instead of 10 minutes; 0: at every report\n"
    "      --web [ADDR:]PORT\n"
    "                  serve a live last-heard page (and its JSON API) at\n"
    "                  http://ADDR:PORT/; without ADDR on 127.0.0.1 only, so\n"
    "                  a LAN address or 0.0.0.0 must be given to share it\n"
    "      --heard FILE...\n"
    "                  print who was heard in these JSON records, then end\n"
    "      --csv       with --heard: the list as CSV\n"
    "      --since \"YYYY-MM-DD[ HH:MM]\"\n"
    "                  with --heard: count only the events from then on\n"
    "  -h, --help      show this help and end\n"
    "      --version   show the version and end\n"
    "\n"
    "Esc ends monitoring, then any key ends the program; Ctrl-C ends it at once.\n";
inline constexpr char VERSION_LINE[] = "ic9100-monitor " MONITOR_VERSION "\n";

}  // namespace monitor
