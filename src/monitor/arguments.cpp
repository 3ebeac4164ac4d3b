#include "monitor/arguments.h"

#include <cstring>

#include "heard/time_stamp.h"
#include "heard/watch_list.h"
#include "monitor/monitor.h"

namespace monitor {

namespace {

// An option with a value: --name VALUE, -n VALUE (when it has a letter)
// or --name=VALUE. true when argv[i] is that option; value is then what it
// names, or nullptr when that was left out or empty.
bool value_option(int argc, const char* const* argv, int& i, const char* name, const char* letter,
                  const char*& value) {
    const char* a = argv[i];
    const std::size_t length = std::strlen(name);
    if (std::strncmp(a, name, length) == 0 && a[length] == '=') {
        value = a + length + 1;
    } else if (std::strcmp(a, name) == 0 || (*letter != '\0' && std::strcmp(a, letter) == 0)) {
        // An option where the value should be means the value was left out.
        value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : nullptr;
    } else {
        return false;
    }
    if (value != nullptr && *value == '\0') value = nullptr;
    return true;
}

// The same for a file: "-" is none either, since standard output is the
// screen's, and a file of that name is never what was meant.
bool file_option(int argc, const char* const* argv, int& i, const char* name, const char* letter,
                 const char*& file) {
    if (!value_option(argc, argv, i, name, letter, file)) return false;
    if (file != nullptr && std::strcmp(file, "-") == 0) file = nullptr;
    return true;
}

// Whole minutes, a week at most: anything else is a typo.
bool read_minutes(const char* text, long long* minutes) {
    if (*text == '\0' || std::strlen(text) > 5) return false;
    long long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
    }
    *minutes = n;
    return n <= 7 * 24 * 60;
}

// Checks what the heard list's and the watch list's options were given,
// and that each goes with what it needs; when not, says what is wrong (and
// where, when one argument is to blame).
bool heard_and_watch_fit(const arguments& a, bool heard, bool watch_every, const char*& complaint,
                         const char*& wrong) {
    char local[20];
    std::vector<heard::watch_item> items;
    wrong = nullptr;
    if (heard && a.heard_files.empty())
        complaint = "no FILE with", wrong = "--heard";
    // The heard list monitors nothing: the monitor's options have no place.
    else if (heard && (a.log_path || a.json_path || a.utf8 || a.watch || a.mqtt_url || a.web))
        complaint = "--heard takes none of --log, --json, --utf8, --watch, --mqtt, --web";
    else if (!heard && (a.csv || a.since))
        complaint = "--csv and --since go with --heard only";
    else if (a.since && !heard::read_since(a.since, local))
        complaint = "not a time as YYYY-MM-DD[ HH:MM]:", wrong = a.since;
    else if (a.watch && !heard::read_watch_list(a.watch, &items))
        complaint = "not a list of call signs:", wrong = a.watch;
    else if (watch_every && !a.watch)
        complaint = "--watch-every goes with --watch only";
    else
        return true;
    return false;
}

// A COM number as the prompt would open it: decimal digits only, 1 and up.
int com_number(const char* text) {
    long long n = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        n = n * 10 + (*c - '0');
        if (n > HIGHEST_PORT) return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

arguments read_arguments(int argc, const char* const* argv) {
    bool help = false, version = false, bad = false;
    arguments got{request::monitor, nullptr, nullptr, false};
    bool heard = false, watch_every = false;
    int ports = 0;  // --com and --device given, together
    const char *complaint = nullptr, *wrong = nullptr;
    // Only the first fault is named: the rest may be its consequence.
    auto reject = [&](const char* argument, const char* why) {
        if (!bad) wrong = argument, complaint = why;
        bad = true;
    };
    // An option's value, which it takes once.
    auto take = [&](const char* a, const char* given, const char*& slot, const char* missing) {
        if (given == nullptr)
            reject(a, missing);
        else if (slot != nullptr)
            reject(a, "given twice:");
        slot = given;
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* file = nullptr;
        const char* value = nullptr;  // the heard and watch lists' options take theirs as a file option does
        if (value_option(argc, argv, i, "--mqtt", "", value)) {
            take(a, value, got.mqtt_url, "no URL with");
        } else if (value_option(argc, argv, i, "--mqtt-cafile", "", value)) {
            take(a, value, got.mqtt_cafile, "no FILE with");
        } else if (value_option(argc, argv, i, "--station", "", value)) {
            take(a, value, got.station, "no NAME with");
        } else if (value_option(argc, argv, i, "--web", "", value)) {
            take(a, value, got.web, "no [ADDR:]PORT with");
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            version = true;
        } else if (std::strcmp(a, "--utf8") == 0) {
            got.utf8 = true;
        } else if (file_option(argc, argv, i, "--log", "-l", file)) {
            // Two logs would leave the operator guessing which one holds the night.
            take(a, file, got.log_path, "no FILE with");
        } else if (file_option(argc, argv, i, "--json", "-j", file)) {
            take(a, file, got.json_path, "no FILE with");
        } else if (file_option(argc, argv, i, "--com", "", value)) {
            // Two ports would leave the monitor guessing which radio is meant.
            got.com = value ? com_number(value) : 0;
            if (value == nullptr)
                reject(a, "no N with");
            else if (got.com == 0)
                reject(value, "not a COM number from 1 to 99999999:");
            else if (++ports > 1)
                reject(a, "a second port in");
        } else if (file_option(argc, argv, i, "--device", "", value)) {
            got.device = value;
            if (value == nullptr)
                reject(a, "no PATH with");
            else if (++ports > 1)
                reject(a, "a second port in");
        } else if (std::strcmp(a, "--heard") == 0) {
            if (heard) reject(a, "given twice:");
            heard = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') got.heard_files.push_back(argv[++i]);
        } else if (std::strcmp(a, "--csv") == 0) {
            if (got.csv) reject(a, "given twice:");
            got.csv = true;
        } else if (file_option(argc, argv, i, "--since", "", value)) {
            take(a, value, got.since, "no time with");
        } else if (file_option(argc, argv, i, "--watch", "", value)) {
            take(a, value, got.watch, "no LIST with");
        } else if (file_option(argc, argv, i, "--watch-every", "", value)) {
            if (value == nullptr)
                reject(a, "no MINUTES with");
            else if (watch_every)
                reject(a, "given twice:");
            else if (!read_minutes(value, &got.watch_every_minutes))
                reject(value, "not whole minutes from 0 to 10080:");
            watch_every = true;
        } else {
            reject(a, a[0] == '-' ? "unknown option" : "unexpected argument");
        }
    }
    if (!bad && got.mqtt_cafile && !got.mqtt_url) reject("--mqtt-cafile", "no --mqtt for");
    if (!bad && got.station && !got.mqtt_url && !got.web) reject("--station", "no --mqtt or --web for");
    // The heard list opens no port.
    if (!bad && heard && ports > 0) complaint = "--heard takes neither --com nor --device", bad = true;
    if (!bad && !heard_and_watch_fit(got, heard, watch_every, complaint, wrong)) bad = true;
    if (bad) {
        arguments refused{request::bad, nullptr, nullptr, false};
        refused.complaint = complaint;
        refused.wrong = wrong;
        return refused;
    }
    if (help) return {request::help, nullptr, nullptr, false};
    if (version) return {request::version, nullptr, nullptr, false};
    if (heard) got.what = request::heard;
    return got;
}

std::string bad_argument_line(const arguments& args) {
    if (args.complaint == nullptr) return "ic9100-monitor: bad command line\n";
    std::string line = std::string("ic9100-monitor: ") + args.complaint;
    if (args.wrong != nullptr) line += std::string(" \"") + args.wrong + "\"";
    return line + "\n";
}

}  // namespace monitor
