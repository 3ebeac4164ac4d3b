// A record file left running for months, against the scripted platform's
// files: a disk that fills and empties, a rotation under the monitor.
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "output/record_file.h"

namespace {

using fake::the;

std::string gap(long lost, const output::when& since, const output::when&) {
    return "GAP " + std::to_string(lost) + " since " + std::to_string(since.minute) + "\r\n";
}

output::record_file opened(const char* path) {
    output::record_file f;
    f.what = "log file";
    f.line_end = "\r\n";
    f.gap_line = gap;
    std::string error;
    EXPECT_TRUE(output::open_record(f, path, &error)) << error;
    return f;
}

void write(output::record_file& f, const std::string& line) {
    output::write_record(f, line.data(), static_cast<int>(line.size()), the.wall);
}

TEST(RecordFile, AFullDiskCutsOneLineEndsItAndSaysHowManyWereLost) {
    fake::reset();
    output::record_file f = opened("heard.log");
    const struct {
        long room;
        int minute;
        std::string line, file_after;
        std::size_t operator_lines;  // said on standard error so far
    } steps[] = {
        {100, 1, "one\r\n", "one\r\n", 0},
        {3, 2, "two\r\n", "one\r\ntwo", 1},     // cut: the trouble starts, said once
        {0, 3, "three\r\n", "one\r\ntwo", 1},   // nothing taken, nothing said
        {100, 4, "four\r\n", "one\r\ntwo\r\nGAP 2 since 2\r\nfour\r\n", 2},
        {100, 5, "five\r\n", "one\r\ntwo\r\nGAP 2 since 2\r\nfour\r\nfive\r\n", 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        the.disk_room = s.room;
        the.wall.minute = s.minute;
        write(f, s.line);
        EXPECT_EQ(the.files["heard.log"], s.file_after);
        std::size_t said = 0;
        for (char c : the.err) said += c == '\n';
        EXPECT_EQ(said, s.operator_lines);
    }
    EXPECT_NE(the.err.find("cannot write to the log file \"heard.log\": No space left on device"), std::string::npos);
    EXPECT_NE(the.err.find("takes lines again; 2 lines were lost from 2026-12-12 21:02:31 on"), std::string::npos);
}

// A line the disk took nothing of leaves no trace, no line end before the
// next; a gap line cut short counts the line after it as lost too.
TEST(RecordFile, AGapLineTheDiskCannotTakeCountsTheLineAfterItAsLostToo) {
    fake::reset();
    output::record_file f = opened("heard.log");
    the.disk_room = 0;
    write(f, "one\r\n");
    the.disk_room = 10;  // room for part of the gap line only
    write(f, "two\r\n");
    the.disk_room = 100;
    write(f, "three\r\n");
    EXPECT_EQ(the.files["heard.log"], "GAP 1 sinc\r\nGAP 2 since 4\r\nthree\r\n");
}

// The monitor ends with lines lost and no line after them: the record
// gets its gap line if it has room by then; the operator hears how it
// ended either way.
TEST(RecordFile, LinesLostAreToldAtTheEndWithoutALineAfterThem) {
    const struct {
        long room_at_end;
        std::string file_after, said;
    } cases[] = {
        {100, "one\r\nGAP 1 since 2\r\n", "takes lines again; 1 line was lost from 2026-12-12 21:02:31 on\n"},
        {0, "one\r\n", "never took them again; 1 line was lost from 2026-12-12 21:02:31 on\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room_at_end);
        fake::reset();
        output::record_file f = opened("heard.log");
        write(f, "one\r\n");
        the.disk_room = 0;
        the.wall.minute = 2;
        write(f, "two\r\n");
        the.disk_room = c.room_at_end;
        the.err.clear();
        output::settle_record(f, the.wall);
        EXPECT_EQ(the.files["heard.log"], c.file_after);
        EXPECT_EQ(the.err, "ic9100-monitor: the log file \"heard.log\" " + c.said);
    }
    // Nothing lost, nothing said.
    fake::reset();
    output::record_file f = opened("heard.log");
    write(f, "one\r\n");
    output::settle_record(f, the.wall);
    EXPECT_EQ(the.files["heard.log"], "one\r\n");
    EXPECT_EQ(the.err, "");
}

TEST(RecordFile, ARotatedOrRemovedFileIsFollowedByANewOneWithinASecond) {
    fake::reset();
    output::record_file f = opened("heard.log");
    write(f, "one\r\n");
    fake::rename_file("heard.log", "heard.log.1");
    write(f, "two\r\n");  // within the second: the open file still takes it
    the.now_ms += 1000;
    write(f, "three\r\n");
    EXPECT_EQ(the.files["heard.log.1"], "one\r\ntwo\r\n");
    EXPECT_EQ(the.files["heard.log"], "three\r\n");

    fake::rename_file("heard.log", "");  // rm heard.log
    the.now_ms += 1000;
    write(f, "four\r\n");
    EXPECT_EQ(the.files["heard.log"], "four\r\n");
    EXPECT_EQ(the.err, "");
}

// A rename after lines were lost: the gap line and the line after it go to
// the new file, whole. A line cut short stays in the file it was cut in
// (the new file does not start with its end), and the end that comes
// within the second, before the monitor would have looked, looks at once.
TEST(RecordFile, AfterARenameTheGapLineGoesToTheNewFileWhole) {
    const struct {
        long room_for_two;  // 3: cut short, 0: nothing of it taken
        bool ends;          // the monitor ends at once, instead of a line a second later
        std::string renamed, now;
    } cases[] = {
        {3, false, "one\r\ntwo", "GAP 1 since 2\r\nthree\r\n"},
        {0, true, "one\r\n", "GAP 1 since 2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room_for_two);
        fake::reset();
        output::record_file f = opened("heard.log");
        write(f, "one\r\n");
        the.disk_room = c.room_for_two;
        the.wall.minute = 2;
        write(f, "two\r\n");
        the.disk_room = 100;
        fake::rename_file("heard.log", "heard.log.1");
        if (c.ends) {
            output::settle_record(f, the.wall);
        } else {
            the.now_ms += 1000;
            write(f, "three\r\n");
        }
        EXPECT_EQ(the.files["heard.log.1"], c.renamed);
        EXPECT_EQ(the.files["heard.log"], c.now);
    }
}

// Asked from outside (SIGHUP after logrotate's rename): the new file is
// made at once, with no line to write, and takes the next line, however
// little time has passed.
TEST(RecordFile, AskedToReopenItFollowsARenameAtOnce) {
    fake::reset();
    output::record_file f = opened("heard.log");
    write(f, "one\r\n");
    fake::rename_file("heard.log", "heard.log.1");
    output::reopen_record(f);
    ASSERT_EQ(the.files.count("heard.log"), 1u);
    EXPECT_EQ(the.files["heard.log"], "");
    write(f, "two\r\n");
    EXPECT_EQ(the.files["heard.log.1"], "one\r\n");
    EXPECT_EQ(the.files["heard.log"], "two\r\n");
    // Not moved: the same file goes on.
    output::reopen_record(f);
    write(f, "three\r\n");
    EXPECT_EQ(the.files["heard.log"], "two\r\nthree\r\n");
    EXPECT_EQ(the.err, "");
}

TEST(RecordFile, AFileThatCannotBeOpenedNamesItselfAndTheReason) {
    fake::reset();
    output::record_file f;
    f.what = "JSON record";
    std::string error;
    EXPECT_FALSE(output::open_record(f, "gone/missing/heard.json", &error));
    EXPECT_EQ(error, "ic9100-monitor: cannot open JSON record \"gone/missing/heard.json\": No such file or directory");
}

}  // namespace
