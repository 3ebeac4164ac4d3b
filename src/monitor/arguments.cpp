#include "monitor/arguments.h"

#include <cstring>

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

}  // namespace

arguments read_arguments(int argc, const char* const* argv) {
    bool help = false, version = false, bad = false;
    arguments got{request::monitor, nullptr, nullptr, false};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* file = nullptr;
        if (named_value(argc, argv, i, "--mqtt", got.mqtt_url, bad) ||
            named_value(argc, argv, i, "--mqtt-cafile", got.mqtt_cafile, bad) ||
            named_value(argc, argv, i, "--station", got.station, bad))
            continue;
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
        } else {
            bad = true;
        }
    }
    if ((got.mqtt_cafile || got.station) && !got.mqtt_url) bad = true;
    if (bad) return {request::bad, nullptr, nullptr, false};
    if (help) return {request::help, nullptr, nullptr, false};
    if (version) return {request::version, nullptr, nullptr, false};
    return got;
}

}  // namespace monitor
