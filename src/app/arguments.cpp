/*
 * Parses the command line against the OPTIONS table and turns it into one request. read_arguments
 * tries each argument on the rows in order through matches, which may consume the following
 * arguments as values. take then stores each value in a per-call reading, either into an arguments
 * field the row points to or through the row's own reader. Once the whole line is read,
 * check_together judges which options go together and parses the --since time and the --watch
 * list. bad_argument_line and usage build the error line and the help text from the same table, so
 * a new row shows up in parsing, help and complaints alike.
 */
#include "app/arguments.h"

#include <cstring>

#include "heard/time_stamp.h"
#include "monitor/monitor.h"
#include "output/watch_list.h"
#include "net/mqtt_target.h"

namespace app {

// What the parser has read so far; only the first fault is named: the rest
// may be its consequence.
struct reading {
    // The options' values as they are read; read_arguments hands this on whole only when nothing
    // was rejected.
    arguments got;
    // heard and watch_every record that --heard and --watch-every appeared, for check_together to
    // ask after the whole line is read; bad turns true at the first reject and stays so.
    bool help = false, version = false, heard = false, watch_every = false, bad = false;
    int ports = 0;  // --com and --device given, together
    // The first rejection's reason and the argument it names; wrong stays nullptr when no single
    // argument is to blame.
    const char *complaint = nullptr, *wrong = nullptr;
    // Each option matched, in order and with repeats, for has() and for check_together's scan.
    std::vector<const option*> given;

    // Only the first call sets the reason: for "--lgo --com x" the line reports the unknown option
    // and not the COM number.
    void reject(const char* argument, const char* why) {
        if (!bad) wrong = argument, complaint = why;
        bad = true;
    }
    // Compares long names of the rows matched, so an option given as -l still counts as --log.
    bool has(const char* name) const {
        for (const option* o : given)
            if (std::strcmp(o->name, name) == 0) return true;
        return false;
    }
};

namespace {

// By heard::time_fault: what is wrong with a --since.
constexpr const char* SINCE_FAULTS[] = {nullptr, "not a time as YYYY-MM-DD[ HH:MM]:", "no such day:",
                                        "no such time of day:"};

// Whole minutes, a week at most: anything else is a typo.
bool read_minutes(const char* text, long long* minutes) {
    // Five digits at most keeps n far from overflow: "99999" parses to 99999, which is over 10080
    // (7 × 24 × 60) and fails, though *minutes already holds it. Empty text fails too.
    if (*text == '\0' || std::strlen(text) > 5) return false;
    long long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
    }
    *minutes = n;
    return n <= 7 * 24 * 60;
}

// A COM number as the prompt would open it: decimal digits only, 1 and up.
int com_number(const char* text) {
    // Stops at the first digit that takes n past monitor::HIGHEST_PORT, so n never overflows; 0
    // means no usable number, which the empty text, "0" and any non-digit all give.
    long long n = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        n = n * 10 + (*c - '0');
        if (n > monitor::HIGHEST_PORT) return 0;
    }
    return static_cast<int>(n);
}

void read_help(reading& r, const char*, const char*) { r.help = true; }
void read_version(reading& r, const char*, const char*) { r.version = true; }
void read_utf8(reading& r, const char*, const char*) { r.got.utf8 = true; }

// Two ports would leave the monitor guessing which radio is meant.
void read_com(reading& r, const char* a, const char* value) {
    // ports is counted only for a good number and is shared with --device, so in "--com 3 --device
    // X" it is --device that is named as the second port.
    r.got.com = com_number(value);
    if (r.got.com == 0)
        r.reject(value, "not a COM number from 1 to 99999999:");
    else if (++r.ports > 1)
        r.reject(a, "a second port in");
}

void read_device(reading& r, const char* a, const char* value) {
    r.got.device = value;
    if (++r.ports > 1) r.reject(a, "a second port in");
}

// Only marks the run: matches gathers the sources itself. This function's address also serves as
// the mark of --heard's row in matches, take and check_together.
void read_heard(reading& r, const char* a, const char*) {
    if (r.heard) r.reject(a, "given twice:");
    r.heard = true;
}

void read_csv(reading& r, const char* a, const char*) {
    if (r.got.csv) r.reject(a, "given twice:");
    r.got.csv = true;
}

// A repeat is refused before its value is read, so the first value stays in
// got.watch_every_minutes.
void read_watch_every(reading& r, const char* a, const char* value) {
    if (r.watch_every)
        r.reject(a, "given twice:");
    else if (!read_minutes(value, &r.got.watch_every_minutes))
        r.reject(value, "not whole minutes from 0 to 10080:");
    r.watch_every = true;
}

}  // namespace

// The order --help lists them in.
const std::vector<option> OPTIONS = {
    {.name = "--log", .letter = "-l", .value = "FILE", .noun = "FILE", .belongs = mode::monitor,
     .help = "also append to FILE every line shown on standard output\n"
             "(reports, the ready line, error and notice lines; not\n"
             "the banner, the prompt or the farewell), each behind\n"
             "the local date and time (YYYY-MM-DD HH:MM:SS)",
     .text = &arguments::log_path, .dash_is_none = true},
    {.name = "--json", .letter = "-j", .value = "FILE", .noun = "FILE", .belongs = mode::monitor,
     .help = "also append each of those lines to FILE as a JSON object,\n"
             "one a line (JSON Lines, UTF-8), for other programs",
     .text = &arguments::json_path, .dash_is_none = true},
    {.name = "--utf8", .belongs = mode::any,
     .help = "standard output and error, when not a terminal, as UTF-8\n"
             "text (a service's journal) instead of the exact Shift-JIS\n"
             "bytes; with --heard, standard error's lines",
     .read = read_utf8},
    {.name = "--com", .value = "N", .noun = "N", .belongs = mode::monitor,
     .help = "use COM port N (1 to 99999999) without asking; a port\n"
             "that is not there yet is waited for",
     .read = read_com, .dash_is_none = true},
    {.name = "--device", .value = "PATH", .noun = "PATH", .belongs = mode::monitor,
     .help = "\nthe same with the device's path: /dev/serial/by-id/...\n"
             "on Linux, COM12 or \\\\.\\COM12 on Windows",
     .read = read_device, .dash_is_none = true},
    {.name = "--mqtt", .value = "URL", .noun = "URL", .belongs = mode::monitor,
     .help = "also publish each of those events to an MQTT broker:\n"
             "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (TLS);\n"
             "the password comes from IC9100_MQTT_PASSWORD",
     .text = &arguments::mqtt_url},
    {.name = "--mqtt-cafile", .value = "FILE", .noun = "FILE", .belongs = mode::any,
     .help = "the CA certificate of a private broker's TLS (--mqtt,\n"
             "or an mqtts:// source of --heard)",
     .text = &arguments::mqtt_cafile},
    {.name = "--station", .value = "NAME", .noun = "NAME", .belongs = mode::any,
     .help = "this monitor's topic level (default: IC9100_STATION,\nelse the host name)",
     .text = &arguments::station},
    {.name = "--watch", .value = "LIST", .noun = "LIST", .belongs = mode::monitor,
     .help = "\nsay so on standard error (with a bell on a terminal)\n"
             "when a station of LIST is heard (call signs, or prefixes\n"
             "ending in *: JA1*,N1DEMO), at most once every 10 minutes\n"
             "per station",
     .text = &arguments::watch, .dash_is_none = true},
    {.name = "--watch-every", .value = "MINUTES", .noun = "MINUTES", .belongs = mode::monitor,
     .help = "\ninstead of 10 minutes; 0: at every report", .read = read_watch_every, .dash_is_none = true},
    {.name = "--web", .value = "[ADDR:]PORT", .noun = "[ADDR:]PORT", .belongs = mode::any,
     .help = "\nserve a live last-heard page (and its JSON API) at\n"
             "http://ADDR:PORT/; without ADDR on 127.0.0.1 only, so\n"
             "a LAN address or 0.0.0.0 must be given to share it",
     .text = &arguments::web},
    {.name = "--heard", .value = "SOURCE...", .noun = "FILE", .belongs = mode::heard,
     .help = "\nprint who was heard in these JSON records, then end; a\n"
             "SOURCE may also be a broker, mqtt[s]://[USER@]HOST[:PORT]\n"
             "[/PREFIX], read from its stations' retained snapshots;\n"
             "with --web, serve every source's stations live instead\n"
             "(records followed as they grow)",
     .read = read_heard},
    {.name = "--csv", .belongs = mode::heard, .help = "with --heard: the list as CSV", .read = read_csv},
    {.name = "--since", .value = "\"YYYY-MM-DD[ HH:MM]\"", .noun = "time", .belongs = mode::heard,
     .help = "\nwith --heard: count only the events from then on", .text = &arguments::since,
     .dash_is_none = true},
    {.name = "--help", .letter = "-h", .belongs = mode::any, .help = "show this help and end", .read = read_help},
    {.name = "--version", .belongs = mode::any, .help = "show the version and end", .read = read_version},
};

namespace {

// true when argv[i] is o; value is then what it names (nullptr when that
// was left out or empty), and i is past it. A value is --name VALUE,
// -n VALUE or --name=VALUE; an option where the value should be means it
// was left out. --heard takes every argument up to the next option.
bool matches(const option& o, int argc, const char* const* argv, int& i, reading& r, const char*& value) {
    const char* a = argv[i];
    const std::size_t length = std::strlen(o.name);
    // True only for the exact long or short form; the --name=VALUE form is tested apart below.
    const bool named = std::strcmp(a, o.name) == 0 || (o.letter != nullptr && std::strcmp(a, o.letter) == 0);
    value = nullptr;
    // Switches and --heard take no =VALUE. --heard pulls each following argument that does not
    // start with '-' into heard_files and moves i past it.
    if (o.value == nullptr || o.read == read_heard) {
        if (!named) return false;
        if (o.read == read_heard)
            while (i + 1 < argc && argv[i + 1][0] != '-') r.got.heard_files.push_back(argv[++i]);
        return true;
    }
    // The name must be followed by '='. Without that, "--watch-every=5" would be taken as --watch,
    // whose row comes first and whose name it starts with.
    if (std::strncmp(a, o.name, length) == 0 && a[length] == '=')
        value = a + length + 1;
    else if (named)
        value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : nullptr;
    else
        return false;
    // An empty value, or "-" where dash_is_none, counts as left out, so "--log=" and "--log=-"
    // both reach take as nullptr. A next argument starting with '-' is never taken as the value,
    // so in "--log -x" the -x is read as an option of its own.
    if (value != nullptr && (*value == '\0' || (o.dash_is_none && std::strcmp(value, "-") == 0))) value = nullptr;
    return true;
}

// "no FILE with": the value left out, named as --help names it.
const char* missing(const option& o) {
    // Built once on first use, one string per row of OPTIONS and in its order, so the c_str
    // pointers handed out stay valid for the program's life.
    static const std::vector<std::string> reasons = [] {
        std::vector<std::string> all;
        for (const option& each : OPTIONS) all.push_back(std::string("no ") + (each.noun ? each.noun : "") + " with");
        return all;
    }();
    // The row's index is its distance from OPTIONS.data(), so o must be an element of OPTIONS
    // itself and not a copy.
    return reasons[static_cast<std::size_t>(&o - OPTIONS.data())].c_str();
}

// The row with that long name; when no row has it, the first row.
const option& named(const char* name) {
    for (const option& o : OPTIONS)
        if (std::strcmp(o.name, name) == 0) return o;
    return OPTIONS.front();
}

void take(reading& r, const option& o, const char* a, const char* value) {
    // For --heard the value is its source list, so it is never left out here; check_together tests
    // that list for emptiness instead.
    if (value == nullptr && o.value != nullptr && o.read != read_heard) {
        r.reject(a, missing(o));
    } else if (o.text != nullptr) {
        // text is a pointer to a const char* member of arguments, so each row names the field it
        // fills.
        const char*& slot = r.got.*o.text;
        // A repeat is rejected, and the slot takes the later value anyway; no caller sees that
        // value once the line is bad.
        if (slot != nullptr) r.reject(a, "given twice:");
        slot = value;
    } else {
        // The rows without a text slot all have a reader; for --heard, value is nullptr here.
        o.read(r, a, value);
    }
}

// The options that go together, once every argument is read; when they do
// not, says what is wrong (and where, when one argument is to blame). The
// values read here are read once, for whatever uses them.
void check_together(reading& r) {
    const arguments& a = r.got;
    bool broker_source = false;
    // A broker among --heard's sources also uses the CA file, so --mqtt-cafile is accepted without
    // --mqtt then.
    for (const char* source : a.heard_files) broker_source = broker_source || net::is_broker_url(source);
    if (r.has("--mqtt-cafile") && !r.has("--mqtt") && !broker_source) r.reject("--mqtt-cafile", "no --mqtt for");
    // The station names the broker's topic level and the page.
    if (r.has("--station") && !r.has("--mqtt") && !r.has("--web")) r.reject("--station", "no --mqtt or --web for");
    // Both checks above run before this return, but only the first reject is kept.
    if (r.bad) return;
    // The heard list opens no port, and monitors nothing; its page marks
    // the stations of --watch. The port and --watch-every have complaints
    // of their own.
    bool monitor_option = false;
    // Of the monitor's rows this leaves --log, --json and --mqtt, the ones the --heard complaint
    // below names.
    for (const option* o : r.given)
        if (o->belongs == mode::monitor && o->read != read_com && o->read != read_device &&
            o->read != read_watch_every && o->text != &arguments::watch)
            monitor_option = true;
    // At most one complaint, and the first branch that matches wins: "--heard --com 3" reports the
    // port and not the empty source list. The --since branch calls read_since, which fills
    // since_local and returns a heard::time_fault that indexes SINCE_FAULTS; its first entry,
    // nullptr, means the time was read and the chain goes on. The --watch branch likewise fills
    // got.watch_list, so both values are parsed once, here.
    if (r.heard && r.ports > 0)
        r.reject(nullptr, "--heard takes neither --com nor --device");
    else if (r.heard && a.heard_files.empty())
        r.reject("--heard", missing(named("--heard")));
    else if (r.heard && monitor_option)
        r.reject(nullptr, "--heard takes none of --log, --json, --mqtt");
    else if (r.heard && a.watch && !a.web)
        r.reject(nullptr, "--heard takes --watch only with --web (the page marks the stations)");
    else if (r.heard && r.watch_every)
        r.reject(nullptr, "--watch-every goes with a monitor's --watch only");
    else if (r.heard && a.web && (a.csv || a.since))
        r.reject(nullptr, "--csv and --since go with --heard without --web");
    else if (!r.heard && (a.csv || a.since))
        r.reject(nullptr, "--csv and --since go with --heard only");
    else if (const char* fault = a.since ? SINCE_FAULTS[static_cast<int>(heard::read_since(a.since, r.got.since_local))]
                                         : nullptr)
        r.reject(a.since, fault);
    else if (a.watch && !output::read_watch_list(a.watch, &r.got.watch_list))
        r.reject(a.watch, "not a list of call signs:");
    else if (r.watch_every && !a.watch)
        r.reject(nullptr, "--watch-every goes with --watch only");
}

}  // namespace

// Each argument is tried on the rows of OPTIONS in order; matches may move i past the values it
// consumes, so the loop resumes after them.
arguments read_arguments(int argc, const char* const* argv) {
    reading r;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = nullptr;
        const option* found = nullptr;
        for (const option& o : OPTIONS)
            if (matches(o, argc, argv, i, r, value)) {
                found = &o;
                break;
            }
        // An argument no row claims is rejected and left out of given; reading goes on, but only
        // the first fault is reported.
        if (found == nullptr) {
            r.reject(a, a[0] == '-' ? "unknown option" : "unexpected argument");
            continue;
        }
        r.given.push_back(found);
        take(r, *found, a, value);
    }
    // Combinations are checked even when --help or --version was given, so "--help --csv" is a bad
    // line and not help.
    if (!r.bad) check_together(r);
    arguments answer;
    // Precedence is bad, then help, then version: "--version --help" answers with the help.
    if (r.bad) {
        answer.what = request::bad;
        answer.complaint = r.complaint;
        answer.wrong = r.wrong;
    } else if (r.help) {
        answer.what = request::help;
    } else if (r.version) {
        answer.what = request::version;
    } else {
        // A good monitor or heard run gets every value read; what stays at request::monitor unless
        // --heard was given.
        answer = r.got;
        if (r.heard) answer.what = request::heard;
    }
    return answer;
}

std::string bad_argument_line(const arguments& args) {
    if (args.complaint == nullptr) return std::string(platform::ERROR_PREFIX) + "bad command line\n";
    // Complaints that end in ':' or a word like "in" read as a phrase before the quoted argument,
    // as in "unknown option "--lgo"". A complaint with no argument to blame stands alone.
    std::string line = platform::ERROR_PREFIX + std::string(args.complaint);
    // A broker's URL given where none is taken may still hold a password.
    if (args.wrong != nullptr)
        line += ' ' + (std::strstr(args.wrong, "://") ? net::quoted_url(args.wrong)
                                                       : std::string("\"") + args.wrong + "\"");
    return line + "\n";
}

std::string usage() {
    // The column each option's text starts in.
    constexpr std::size_t TEXT = 18;
    std::string text =
        "usage: ic9100-monitor [--log FILE] [--json FILE] [--utf8]\n"
        "                      [--com N | --device PATH]\n"
        "                      [--mqtt URL [--mqtt-cafile FILE] [--station NAME]]\n"
        "                      [--watch LIST [--watch-every MINUTES]]\n"
        "                      [--web [ADDR:]PORT [--station NAME]]\n"
        "       ic9100-monitor --heard SOURCE... [--csv] [--since \"YYYY-MM-DD[ HH:MM]\"]\n"
        "       ic9100-monitor --heard SOURCE... [--station NAME] [--watch LIST] [--utf8]\n"
        "                      --web [ADDR:]PORT\n"
        "       ic9100-monitor --help | --version\n"
        "\n"
        "Shows the D-STAR reports an ICOM IC-9100 sends over its CI-V line: asks\n"
        "for the COM port number (unless --com or --device names the port), then\n"
        "prints the call signs and the message of every transmission the radio\n"
        "hears.\n"
        "\n";
    for (const option& o : OPTIONS) {
        // With a letter the head starts "  -l, --log"; without one it starts with six spaces, so
        // every long name begins in the same column.
        std::string head = std::string("  ") + (o.letter ? o.letter : "  ") + (o.letter ? ", " : "  ") + o.name;
        if (o.value != nullptr) head += std::string(" ") + o.value;
        const char* help = o.help;
        // Help that starts with a line break goes under the head at the text column; otherwise the
        // head is padded out to it, or gets two spaces once past it. "  -l, --log FILE" is 16 wide
        // and gets 2 spaces; "      --mqtt-cafile FILE" is 24 wide and also gets 2.
        if (*help == '\n') {
            head += '\n';
            head.append(TEXT, ' ');
            ++help;
        } else {
            head.append(head.size() < TEXT ? TEXT - head.size() : 2, ' ');
        }
        text += head;
        // Each line break inside the help is followed by the indent, so continuation lines also
        // start at the text column.
        for (const char* c = help; *c; ++c) {
            text += *c;
            if (*c == '\n') text.append(TEXT, ' ');
        }
        text += '\n';
    }
    return text + "\nEsc ends monitoring, then any key ends the program; Ctrl-C ends it at once.\n";
}

}  // namespace app
