#include "monitor/arguments.h"

#include <cstring>

namespace monitor {

namespace {

bool starts_with(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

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

}  // namespace

arguments read_arguments(int argc, const char* const* argv) {
    bool help = false, version = false, bad = false;
    const char* log_path = nullptr;
    const char *mqtt_url = nullptr, *mqtt_cafile = nullptr, *station = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* path = nullptr;
        if (named_value(argc, argv, i, "--mqtt", mqtt_url, bad) ||
            named_value(argc, argv, i, "--mqtt-cafile", mqtt_cafile, bad) ||
            named_value(argc, argv, i, "--station", station, bad))
            continue;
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
    if ((mqtt_cafile || station) && !mqtt_url) bad = true;
    if (bad) return {request::bad, nullptr};
    if (help) return {request::help, nullptr};
    if (version) return {request::version, nullptr};
    return {request::monitor, log_path, mqtt_url, mqtt_cafile, station};
}

}  // namespace monitor
