#include "monitor/arguments.h"

#include <cstring>

#include "heard/time_stamp.h"
#include "heard/watch_list.h"
#include "monitor/monitor.h"

namespace monitor {

namespace {

// An option that names a file: --name FILE, -n FILE or --name=FILE. true
// when argv[i] is that option; file is then the path, or nullptr when it
// was left out ("-" too: standard output is the screen's, and a file of
// that name is never what was meant).
bool file_option(int argc, const char* const* argv, int& i, const char* name, const char* letter,
                 const char*& file) {
    const char* a = argv[i];
    const std::size_t length = std::strlen(name);
    if (std::strncmp(a, name, length) == 0 && a[length] == '=') {
        file = a + length + 1;
    } else if (std::strcmp(a, name) == 0 || std::strcmp(a, letter) == 0) {
        // An option where FILE should be means FILE was left out.
        file = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : nullptr;
    } else {
        return false;
    }
    if (file != nullptr && (*file == '\0' || std::strcmp(file, "-") == 0)) file = nullptr;
    return true;
}

// --NAME VALUE or --NAME=VALUE, given once. true when a is that option;
// *value is then what it names, or nullptr when it is missing, empty or a
// second one, which makes the line bad.
bool named_value(int argc, const char* const* argv, int& i, const char* name, const char*& value, bool& bad) {
    const char* a = argv[i];
    const std::size_t n = std::strlen(name);
    const char* given = nullptr;
    if (std::strncmp(a, name, n) == 0 && a[n] == '=') {
        given = a + n + 1;
    } else if (std::strcmp(a, name) == 0) {
        if (i + 1 < argc && argv[i + 1][0] != '-') given = argv[++i];
    } else {
        return false;
    }
    if (given == nullptr || *given == '\0' || value != nullptr) bad = true;
    value = given;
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
// and that each goes with what it needs.
bool heard_and_watch_fit(const arguments& a, bool heard, bool watch_every) {
    char local[20];
    std::vector<heard::watch_item> items;
    // The heard list monitors nothing: the monitor's options have no place.
    if (heard && (a.heard_files.empty() || a.log_path || a.json_path || a.utf8 || a.watch || a.mqtt_url)) return false;
    if (!heard && (a.csv || a.since)) return false;
    if (a.since && !heard::read_since(a.since, local)) return false;
    if (a.watch && !heard::read_watch_list(a.watch, &items)) return false;
    return !watch_every || a.watch;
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
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* file = nullptr;
        if (named_value(argc, argv, i, "--mqtt", got.mqtt_url, bad) ||
            named_value(argc, argv, i, "--mqtt-cafile", got.mqtt_cafile, bad) ||
            named_value(argc, argv, i, "--station", got.station, bad))
            continue;
        const char* value = nullptr;  // the heard and watch lists' options take theirs as a file option does
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            version = true;
        } else if (std::strcmp(a, "--utf8") == 0) {
            got.utf8 = true;
        } else if (file_option(argc, argv, i, "--log", "-l", file)) {
            // Two logs would leave the operator guessing which one holds the night.
            bad = bad || file == nullptr || got.log_path != nullptr;
            got.log_path = file;
        } else if (file_option(argc, argv, i, "--json", "-j", file)) {
            bad = bad || file == nullptr || got.json_path != nullptr;
            got.json_path = file;
        } else if (file_option(argc, argv, i, "--com", "", value)) {
            // Two ports would leave the monitor guessing which radio is meant.
            got.com = value ? com_number(value) : 0;
            bad = bad || got.com == 0 || ++ports > 1;
        } else if (file_option(argc, argv, i, "--device", "", value)) {
            got.device = value;
            bad = bad || value == nullptr || ++ports > 1;
        } else if (std::strcmp(a, "--heard") == 0) {
            bad = bad || heard;
            heard = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') got.heard_files.push_back(argv[++i]);
        } else if (std::strcmp(a, "--csv") == 0) {
            bad = bad || got.csv;
            got.csv = true;
        } else if (file_option(argc, argv, i, "--since", "", value)) {
            bad = bad || value == nullptr || got.since != nullptr;
            got.since = value;
        } else if (file_option(argc, argv, i, "--watch", "", value)) {
            bad = bad || value == nullptr || got.watch != nullptr;
            got.watch = value;
        } else if (file_option(argc, argv, i, "--watch-every", "", value)) {
            bad = bad || value == nullptr || watch_every || !read_minutes(value, &got.watch_every_minutes);
            watch_every = true;
        } else {
            bad = true;
        }
    }
    if ((got.mqtt_cafile || got.station) && !got.mqtt_url) bad = true;
    if (heard && ports > 0) bad = true;  // the heard list opens no port
    if (bad || !heard_and_watch_fit(got, heard, watch_every)) return {request::bad, nullptr, nullptr, false};
    if (help) return {request::help, nullptr, nullptr, false};
    if (version) return {request::version, nullptr, nullptr, false};
    if (heard) got.what = request::heard;
    return got;
}

}  // namespace monitor
