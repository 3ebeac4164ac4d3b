#include "monitor/arguments.h"

#include <cstring>

#include "heard/time_stamp.h"
#include "heard/watch_list.h"

namespace monitor {

namespace {

bool starts_with(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

// The heard list's and the watch list's options, each with a value:
// "--name VALUE" or "--name=VALUE". false when a is none of them; *value
// nullptr when it is one without its value.
bool read_value_option(const char* a, const char* name, int argc, const char* const* argv, int* i,
                       const char** value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0 || (a[n] != '\0' && a[n] != '=')) return false;
    *value = nullptr;
    if (a[n] == '=') *value = a + n + 1;
    else if (*i + 1 < argc && argv[*i + 1][0] != '-') *value = argv[++*i];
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
    if (heard && (a.heard_files.empty() || a.log_path || a.watch)) return false;
    if (!heard && (a.csv || a.since)) return false;
    if (a.since && !heard::read_since(a.since, local)) return false;
    if (a.watch && !heard::read_watch_list(a.watch, &items)) return false;
    return !watch_every || a.watch;
}

}  // namespace

arguments read_arguments(int argc, const char* const* argv) {
    bool help = false, version = false, bad = false;
    const char* log_path = nullptr;
    arguments out{request::monitor, nullptr};
    bool heard = false, watch_every = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* path = nullptr;
        const char* value = nullptr;
        if (std::strcmp(a, "--heard") == 0) {
            bad = bad || heard;
            heard = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') out.heard_files.push_back(argv[++i]);
            continue;
        }
        if (std::strcmp(a, "--csv") == 0) {
            bad = bad || out.csv;
            out.csv = true;
            continue;
        }
        if (read_value_option(a, "--since", argc, argv, &i, &value)) {
            bad = bad || !value || out.since;
            out.since = value;
            continue;
        }
        if (read_value_option(a, "--watch", argc, argv, &i, &value)) {
            bad = bad || !value || out.watch;
            out.watch = value;
            continue;
        }
        if (read_value_option(a, "--watch-every", argc, argv, &i, &value)) {
            bad = bad || !value || watch_every || !read_minutes(value, &out.watch_every_minutes);
            watch_every = true;
            continue;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
            continue;
        }
        if (std::strcmp(a, "--version") == 0) {
            version = true;
            continue;
        }
        if (starts_with(a, "--log=")) {
            path = a + std::strlen("--log=");
        } else if (std::strcmp(a, "--log") == 0 || std::strcmp(a, "-l") == 0) {
            // An option where FILE should be means FILE was left out.
            if (i + 1 < argc && argv[i + 1][0] != '-') path = argv[++i];
        } else {
            bad = true;
            continue;
        }
        // Two logs would leave the operator guessing which one holds the night.
        if (path == nullptr || *path == '\0' || log_path != nullptr) bad = true;
        log_path = path;
    }
    out.log_path = log_path;
    if (bad || !heard_and_watch_fit(out, heard, watch_every)) return {request::bad, nullptr};
    if (help) return {request::help, nullptr};
    if (version) return {request::version, nullptr};
    if (heard) out.what = request::heard;
    return out;
}

}  // namespace monitor
