/*
 * Prints the heard list of record files, alone or beside the stations a broker already gave. Each
 * readable file is read into one shared list or, when stations are given, into a list of its own
 * under a station named after the file. Any file that cannot be read, or that has lines but no
 * event, is named and ends the run with status 2 and no list. Skipped lines and left-out stations
 * are noted on standard error, and the rows go out as a table or as CSV.
 */
#include "dashboard/show_heard_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "page/last_heard.h"
#include "heard/read_record.h"
#include "heard/table.h"
#include "platform/platform.h"

namespace dashboard {

using namespace heard;
using namespace page;

namespace {

void say(const std::string& line) { platform::write_error(line.data(), static_cast<int>(line.size())); }

// Always false, so that the caller can set all_read with it while naming the file.
bool cannot_read(const char* path, const std::string& reason) {
    say(std::string(platform::ERROR_PREFIX) + "cannot read \"" + path + "\": " + reason + "\n");
    return false;
}

// Also always false; the text tells a file that begins like the text log from one that simply
// holds no event.
bool no_record(const char* path, const file_contents& contents) {
    say(std::string(platform::ERROR_PREFIX) + "\"" + path + "\" " +
        (contents.starts_as_text_log ? "is a text log (--log), not a record" : "holds no event, it is not a record") +
        ": --heard reads the JSON record that --json writes\n");
    return false;
}

}  // namespace

int show_heard_list(const heard_request& request, last_heard* stations) {
    heard_list list;
    list.most = MOST_HEARD_STATIONS;
    std::snprintf(list.since, sizeof list.since, "%s", request.since);
    // A list that leaves a file out would look whole: any file that cannot
    // be read means no list, and each such file is named.
    skipped_lines skipped;
    bool all_read = true;
    // So is a file of lines none of which is an event: given by mistake
    // for a record (the text log, most often), it would give an empty list.
    for (const char* path : request.files) {
        std::string reason;
        const platform::file_t opened = platform::open_source(path, &reason);
        const bool file = opened != platform::INVALID_FILE;
        file_contents contents;
        heard_list* into = &list;
        // try_emplace keeps a station already there, whether a broker's or an earlier file's of
        // the same name, so their events share one list; only a new one is marked as a record. Its
        // most and since are set either way.
        if (file && stations) {
            auto [it, added] = stations->monitors.try_emplace(record_station(path));
            if (added) it->second.source = "record";
            into = &it->second.list;
            into->most = MOST_HEARD_STATIONS;
            std::snprintf(into->since, sizeof into->since, "%s", request.since);
        }
        if (file) read_record(opened, path, *into, skipped, &reason, &contents);
        if (file) platform::close_file(opened);
        // all_read only goes from true to false, and the loop goes on, so every bad file is named
        // before the return.
        if (!reason.empty()) all_read = cannot_read(path, reason);
        else if (contents.lines > 0 && contents.events == 0) all_read = no_record(path, contents);
    }
    if (!all_read) return 2;
    if (skipped.count > 0)
        say(platform::ERROR_PREFIX + std::to_string(skipped.count) +
            (skipped.count == 1 ? " line skipped, not an event" : " lines skipped, not events") +
            ": the first is line " + std::to_string(skipped.first_line) + " of \"" + skipped.first_path + "\"\n");
    // The shared list is cut to its most here; left_out is how many were dropped, reported just
    // below.
    keep_most(list, list.most);
    if (list.left_out > 0)
        say(platform::ERROR_PREFIX + std::to_string(list.left_out) +
            (list.left_out == 1 ? " station" : " stations") + " heard longest ago left out: the list keeps the " +
            std::to_string(list.most) + " heard last\n");
    if (stations && stations->monitors_left_out > 0)
        say(platform::ERROR_PREFIX + std::to_string(stations->monitors_left_out) +
            (stations->monitors_left_out == 1 ? " station" : " stations") +
            " left out, those whose latest call is the oldest: the list keeps " + std::to_string(MOST_MONITORS) +
            " stations\n");
    const std::vector<merged_row> merged = stations ? merged_rows(*stations) : std::vector<merged_row>{};
    // With stations the rows come from the merged monitors and the shared list is not shown.
    const std::vector<const station*> shown = stations ? rows_of(merged) : rows(list);
    const std::string text = request.csv ? csv(shown) : table(shown);
    if (request.csv) platform::write_output_utf8_document(text.data(), static_cast<int>(text.size()));
    else platform::write_output_utf8(text.data(), static_cast<int>(text.size()));
    return 0;
}

}  // namespace dashboard
