#include "monitor/arguments.h"

#include <cstring>

#include "monitor/monitor.h"

namespace monitor {

namespace {

// An option that names a file: --name FILE, -n FILE or --name=FILE. true
// when argv[i] is that option; file is then the path, or nullptr when it
// was left out ("-" too: standard output is the screen's, and a file of
// that name is never what was meant). A port (--device) is taken the same
// way; letter may be nullptr.
bool file_option(int argc, const char* const* argv, int& i, const char* name, const char* letter,
                 const char*& file) {
    const char* a = argv[i];
    const std::size_t length = std::strlen(name);
    if (std::strncmp(a, name, length) == 0 && a[length] == '=') {
        file = a + length + 1;
    } else if (std::strcmp(a, name) == 0 || (letter && std::strcmp(a, letter) == 0)) {
        // An option where FILE should be means FILE was left out.
        file = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : nullptr;
    } else {
        return false;
    }
    if (file != nullptr && (*file == '\0' || std::strcmp(file, "-") == 0)) file = nullptr;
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
    arguments got{request::monitor, nullptr, nullptr, false, 0, nullptr};
    int ports = 0;  // --com and --device given, together
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* file = nullptr;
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
        } else if (file_option(argc, argv, i, "--com", nullptr, file)) {
            // Two ports would leave the monitor guessing which radio is meant.
            got.com = file ? com_number(file) : 0;
            bad = bad || got.com == 0 || ++ports > 1;
        } else if (file_option(argc, argv, i, "--device", nullptr, file)) {
            got.device = file;
            bad = bad || file == nullptr || ++ports > 1;
        } else {
            bad = true;
        }
    }
    if (bad) return {request::bad, nullptr, nullptr, false, 0, nullptr};
    if (help) return {request::help, nullptr, nullptr, false, 0, nullptr};
    if (version) return {request::version, nullptr, nullptr, false, 0, nullptr};
    return got;
}

}  // namespace monitor
