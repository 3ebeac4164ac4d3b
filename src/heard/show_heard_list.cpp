#include "heard/show_heard_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "heard/read_record.h"
#include "heard/table.h"
#include "platform/platform.h"

namespace heard {

namespace {

void say(const std::string& line) { platform::write_error(line.data(), static_cast<int>(line.size())); }

bool cannot_read(const char* path, const std::string& reason) {
    say(std::string("ic9100-monitor: cannot read \"") + path + "\": " + reason + "\n");
    return false;
}

}  // namespace

int show_heard_list(const heard_request& request) {
    heard_list list;
    if (request.since) read_since(request.since, list.since);
    // Every file opens before any is read: a list that leaves one out
    // would look whole.
    std::vector<std::FILE*> files;
    bool opened = true;
    for (const char* path : request.files) {
        files.push_back(std::fopen(path, "rb"));
        if (!files.back()) opened = cannot_read(path, std::strerror(errno));
    }
    skipped_lines skipped;
    bool read = opened;
    for (std::size_t i = 0; i < files.size() && read; ++i) {
        std::string reason;
        if (!read_record(files[i], request.files[i], list, skipped, &reason)) read = cannot_read(request.files[i], reason);
    }
    for (std::FILE* f : files)
        if (f) std::fclose(f);
    if (!read) return 2;
    if (skipped.count > 0)
        say("ic9100-monitor: " + std::to_string(skipped.count) +
            (skipped.count == 1 ? " line skipped, not an event" : " lines skipped, not events") +
            ": the first is line " + std::to_string(skipped.first_line) + " of \"" + skipped.first_path + "\"\n");
    const std::string text = request.csv ? csv(rows(list)) : table(rows(list));
    platform::write_output_utf8(text.data(), static_cast<int>(text.size()));
    return 0;
}

}  // namespace heard
