#include "monitor/arguments.h"

#include <cstring>

#include "monitor/monitor.h"

namespace monitor {

namespace {

bool starts_with(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

// The value of an option given as "--name VALUE" or "--name=VALUE" at
// argv[*i] (*i moves past it); nullptr when it is left out or empty.
// Returns false when argv[*i] is not this option at all.
bool option_value(int argc, const char* const* argv, int* i, const char* name, const char** value) {
    const char* a = argv[*i];
    const std::size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0 || (a[n] != '\0' && a[n] != '=')) return false;
    *value = nullptr;
    if (a[n] == '=') *value = a + n + 1;
    else if (*i + 1 < argc && argv[*i + 1][0] != '-') *value = argv[++*i];
    if (*value && **value == '\0') *value = nullptr;
    return true;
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
    const char* log_path = nullptr;
    int com = 0;
    const char* device = nullptr;
    int ports = 0;  // --com and --device given, together
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* path = nullptr;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
            continue;
        }
        if (std::strcmp(a, "--version") == 0) {
            version = true;
            continue;
        }
        const char* port = nullptr;
        if (option_value(argc, argv, &i, "--com", &port)) {
            com = port ? com_number(port) : 0;
            if (com == 0 || ++ports > 1) bad = true;
            continue;
        }
        if (option_value(argc, argv, &i, "--device", &port)) {
            device = port;
            if (device == nullptr || ++ports > 1) bad = true;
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
    if (bad) return {request::bad, nullptr, 0, nullptr};
    if (help) return {request::help, nullptr, 0, nullptr};
    if (version) return {request::version, nullptr, 0, nullptr};
    return {request::monitor, log_path, com, device};
}

}  // namespace monitor
