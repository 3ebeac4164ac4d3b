// The command line: without arguments the monitor runs as it always has;
// --log adds the heard log, --watch the watch list; --heard prints the
// heard list of records, --help and --version answer, and each ends.
#pragma once

#include <string>
#include <vector>

#include "monitor/messages.h"
#include "output/sinks.h"

namespace app {

enum class request { monitor, help, version, heard, bad };

// The sinks' options (--log, --json, --mqtt, --watch, ...) are the sinks'
// own, handed to them as they are.
struct arguments : output::sink_options {
    request what = request::monitor;
    bool utf8 = false;  // redirected standard output and error as UTF-8 text
    // --heard SOURCE...: the heard list of these records and brokers
    // instead of a monitor; with --web, a dashboard of their stations.
    std::vector<const char*> heard_files = {};
    bool csv = false;  // --csv: the list as CSV
    // --since "YYYY-MM-DD[ HH:MM]" as given, and as the local time of its
    // first second ("YYYY-MM-DD HH:MM:SS"; empty: from the start).
    const char* since = nullptr;
    char since_local[20] = "";
    const char* watch = nullptr;  // --watch LIST as given; watch_list is what it names
    // The port to use without asking: --com N (0: none) or --device PATH.
    int com = 0;
    const char* device = nullptr;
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

// The options, one row each: the parser, --help's text, the usage errors
// and the rules about which options go together are all made from it.
enum class mode { monitor, heard, any };  // which run an option belongs to
struct reading;
struct option {
    const char* name;              // "--log"; also --log=VALUE when it takes a value
    const char* letter = nullptr;  // "-l"
    const char* value = nullptr;   // what --help calls its value ("FILE"); nullptr: a switch
    const char* noun = nullptr;    // what "no ... with" calls it when left out
    mode belongs = mode::monitor;
    // --help's lines, the first beside the option when it starts with no
    // line break, each after it indented to the text column.
    const char* help = "";
    // Where its value goes: a text taken once, or a reader of its own.
    const char* arguments::* text = nullptr;
    void (*read)(reading& r, const char* argument, const char* value) = nullptr;
    // "-" is no value either: a file of that name is never what was meant.
    bool dash_is_none = false;
};
extern const std::vector<option> OPTIONS;

// --help: the usage lines, then each option of the table.
std::string usage();
inline constexpr char VERSION_LINE[] = "ic9100-monitor " MONITOR_VERSION "\n";

}  // namespace app
