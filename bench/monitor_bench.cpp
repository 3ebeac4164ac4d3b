// Measures the real monitor against the simulated radio and prints each
// figure beside its goal. Figures, never verdicts: a slow machine gives
// slower figures, not a failure.
//   monitor_bench [--quick] [--web-only] [--markdown FILE]
//   IC9100_MONITOR="wine ic9100-monitor.exe" monitor_bench --windows-loop
//     the .exe's loop with and without --mqtt, as lines of NAME, VALUE,
//     GOAL and NOTE between tabs, for scripts/bench.sh to add
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "harness.h"
#include "scenario.h"
#include "texts.h"
#include "web_client.h"

namespace {

using namespace e2e;
using e2e::monitor;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One reported figure. Figures are kept so they can be written again after the runs, as a Markdown
// table or as tab-separated lines.
struct figure {
    std::string name, value, goal, note;
};
// Figures in the order report was called. Both write_markdown and --windows-loop read them.
std::vector<figure> figures;

// Prints a padded line and also keeps the figure. The flush makes each figure appear as it is
// measured when the output is a pipe.
void report(const std::string& name, const std::string& value, const std::string& goal, const std::string& note = "") {
    figures.push_back({name, value, goal, note});
    std::printf("%-44s %-22s goal: %s%s%s\n", name.c_str(), value.c_str(), goal.c_str(), note.empty() ? "" : "  ",
                note.c_str());
    std::fflush(stdout);
}

std::string fixed(double v, int digits) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Reads VmHWM, the peak resident size in kB, from /proc. It returns -1 when the file or the line
// is not there, so it must be called while the monitor still runs, before finish.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Takes the upper middle element for an even count. For example, {1, 2, 3, 4} gives index 2, which
// is 3. An empty list gives -1.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts non-overlapping occurrences, since the search moves on by the length of `what`. For
// example, "aaaa" holds "aa" twice.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Starts the monitor on the radio's COM port, output to a file, and waits
// for the ready line.
monitor watch(const radio& sim, const std::vector<std::string>& args = {}) {
    // The monitor asks for a port and is answered with the radio's COM number as text. Waiting for
    // "ready" makes every caller start from a monitor that is listening.
    monitor m = start_monitor(output_to::file, "", args);
    answer_prompt(m, std::to_string(sim.com));
    wait_for(m, m.out_path, "ready");
    return m;
}

void finish(monitor& m) {
    end_with_esc(m);
    kill_monitor(m);
}

// Back-to-back call-sign reports, the longest frames the radio sends.
std::string report_stream(int frames) {
    std::ostringstream s;
    s << "await 2\npause 300\n";
    for (int i = 0; i < frames; ++i) s << "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n";
    s << "message \"end of stream\"\n";
    return s.str();
}

// Bytes one report of report_stream takes on the line, used to turn a run's seconds into bytes a
// second. For example, 20000 frames in 2 s is 460,000 B/s, which is about 240 times 1920 B/s.
constexpr double STREAM_BYTES_PER_FRAME = 46.0;

// Seconds a reader takes to copy the stream (without the monitor's
// handshake) off a line of its own into a file of at least `bytes` bytes.
double reader_seconds(const char* program, int frames, std::size_t bytes) {
    // The script without its two opening commands. So this radio's stream waits only for the
    // trigger written below.
    radio copy = start_radio({"--no-echo"}, report_stream(frames).substr(std::string("await 2\npause 300\n").size()));
    // The reader opens the line directly through the prefix's dosdevices link, not through the
    // monitor's port prompt.
    const std::string link = prefix() + "/dosdevices/com" + std::to_string(copy.com);
    const std::string sink = prefix() + "/reader-" + std::to_string(getpid());
    const pid_t reader = fork();
    if (reader == 0) {
        // The reader's output goes to the sink file, whose size is the measure of progress. execlp
        // searches PATH, so "cat" is found there.
        const int out = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        execlp(program, program, link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Gives the reader time to open the line before the stream is triggered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int line = open(link.c_str(), O_WRONLY | O_NOCTTY);
    const auto start = clock_type::now();
    if (write(line, "\xFD", 1) != 1) std::perror("trigger");  // a controller speaks: the stream starts
    // Polls the sink every millisecond until it holds `bytes`. It also stops if the sink is gone,
    // or after 600 s, so took is then a bound, not a finish.
    while (fs::exists(sink) && fs::file_size(sink) < bytes && seconds_since(start) < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double took = seconds_since(start);
    close(line);
    // The reader is stopped only after the count is reached, then reaped, so no child is left
    // behind for the next run.
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    stop_radio(copy);
    fs::remove(sink);
    return took;
}

// One monitor run: seconds from its first report line to its last, its peak resident KiB, and the
// lines it wrote after the ready line.
struct run {
    double seconds;
    long peak_kib;
    std::size_t lines;
};

// The monitor, with args, through the whole stream: the first report line
// starts the clock, the last one stops it.
run monitor_run(int frames, const std::vector<std::string>& args) {
    radio sim = start_radio({}, report_stream(frames));
    monitor m = watch(sim, args);
    // Waiting up to 30 s for the first report keeps start-up and the port prompt out of the time.
    wait_for(m, m.out_path, "N1DEMO", 30);
    const auto start = clock_type::now();
    wait_for(m, m.out_path, "end of stream", 600);
    const double took = seconds_since(start);
    // The peak is read before finish stops the monitor, since /proc holds it only while the
    // process lives.
    const long peak = peak_kib(m.pid);
    const std::string out = file_text(m.out_path);
    finish(m);
    stop_radio(sim);
    // Lines are counted by "\r\n", one for each line the monitor writes. The ready line is taken
    // off, so a lossless run has frames + 1: each report and the closing message.
    return {took, peak, count_of(out, "\r\n") - 1};  // less the ready line
}

void throughput(int frames) {
    const run plain = monitor_run(frames, {});
    const double took = plain.seconds;
    const std::size_t lines = plain.lines;
    const long peak = plain.peak_kib;
    // Bytes a second the monitor took in. For example, 20000 frames in 2 s gives 460,000 B/s,
    // reported as "240x line rate".
    const double rate = frames * STREAM_BYTES_PER_FRAME / took;
    report("throughput, report frames unthrottled", fixed(rate / 1920.0, 0) + "x line rate",
           ">= 100x (1920 B/s)", fixed(rate / 1000.0, 0) + " kB/s, " + std::to_string(frames) + " frames");
    // Expected are frames + 1 lines, the reports and the closing message. A negative figure would
    // mean more lines than expected.
    report("lines lost in that stream", std::to_string(static_cast<long>(frames + 1) - static_cast<long>(lines)), "0");
    report("peak resident memory of the monitor", std::to_string(peak) + " KiB", "(figure only)");

    // The same stream with both record files kept: every line twice more,
    // as a stamped line and as a JSON object.
    const std::string log = prefix() + "/bench-" + std::to_string(getpid()) + ".log";
    const std::string json = prefix() + "/bench-" + std::to_string(getpid()) + ".json";
    const run sinks = monitor_run(frames, {"--log", log, "--json", json});
    // Each event in the JSON record is a line, so newlines less one are compared with the frames +
    // 1 events expected.
    const std::size_t recorded = count_of(file_text(json), "\n") - 1;
    fs::remove(log);
    fs::remove(json);

    // The same stream, off the same kind of line: the least a lossless
    // monitor must do (a line written as each FD arrives), and a plain copy.
    const std::size_t total = static_cast<std::size_t>(frames * STREAM_BYTES_PER_FRAME) + 28;
    const double writer_took = reader_seconds(IC9100_LINE_WRITER_PATH, frames, total + 2 * (frames + 1));
    const double cat_took = reader_seconds("cat", frames, total);
    report("minimal line-writer, same stream", fixed(total / writer_took / 1920.0, 0) + "x line rate",
           "(the limit)", fixed(total / writer_took / 1000.0, 0) + " kB/s");
    // Both read the same stream, so the ratio of times is the monitor's rate over the
    // line-writer's. For example, the writer at 1.0 s and the monitor at 1.6 s give 0.63.
    report("the monitor beside the line-writer", fixed(writer_took / took, 2), ">= 0.5",
           "rate over the line-writer's rate");
    report("the monitor with --log and --json beside the line-writer", fixed(writer_took / sinks.seconds, 2),
           ">= 0.5", std::to_string(static_cast<long>(frames + 1) - static_cast<long>(recorded)) +
                         " events missing from the JSON record, " +
                         std::to_string(static_cast<long>(frames + 1) - static_cast<long>(sinks.lines)) +
                         " lines lost on the screen");
    // cat's rate is the stream copied with no parsing, shown as an upper bound beside the
    // monitor's.
    report("ceiling: the same stream copied by cat", fixed(total / cat_took / 1920.0, 0) + "x line rate",
           "(figure only)", fixed(total / cat_took / 1000.0, 0) + " kB/s; the monitor at " +
               fixed(cat_took / took, 2) + " of it");
}

// The same stream with every event published to a broker on this machine:
// the loop's cost beside the line-writer as above, and every event
// delivered. The radio-sim stream comes far faster than any broker takes
// messages at QoS 1, so it is kept within the queue's 10,000 events, which
// hold what the broker has not taken yet; the rate at which the broker took
// them is a figure of its own.
void broker_throughput(int frames) {
    // In Mosquitto's terms, max_queued_messages 0 sets no limit on the messages the broker queues
    // for a client. So a missing event is not the broker's own drop.
    broker b = start_broker(broker_dir(), "allow_anonymous true\nmax_queued_messages 0\n");
    // The subscriber is in place before the monitor starts, so the ready event is counted too.
    subscriber* sub = subscribe(b.port, "ic9100/bench/events");
    radio sim = start_radio({}, report_stream(frames));
    monitor m = watch(sim, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(b.port), "--station", "bench"});
    wait_for(m, m.out_path, "N1DEMO", 30);
    const auto start = clock_type::now();
    wait_for(m, m.out_path, "end of stream", 600);
    const double took = seconds_since(start);
    // Expected are frames + 2 events: the ready event, the reports and the closing message. The
    // 9000 frames of a full run keep this under the monitor's queue of 10,000.
    const std::size_t events = static_cast<std::size_t>(frames) + 2;  // ready, the reports, the last message
    // Waits up to 120 s after the last line for the subscriber to receive every event.
    wait_payloads(sub, "ic9100/bench/events", events, 120);
    // Measured from the first report line to the last delivery, the span the broker's rate is
    // taken over.
    const double all_out = seconds_since(start);
    const std::size_t delivered = payloads_on(sub, "ic9100/bench/events").size();
    const long peak = peak_kib(m.pid);
    finish(m);
    stop_radio(sim);
    unsubscribe(sub);
    stop_broker(b);
    // The line-writer runs after the broker is stopped, so the reference does not share the
    // machine with it.
    const std::size_t total = static_cast<std::size_t>(frames * STREAM_BYTES_PER_FRAME) + 28;
    const double writer_took = reader_seconds(IC9100_LINE_WRITER_PATH, frames, total + 2 * (frames + 1));
    report("with --mqtt to a local broker: beside the line-writer", fixed(writer_took / took, 2), ">= 0.5",
           "rate over the line-writer's rate, same stream");
    report("events the broker delivered to a subscriber", std::to_string(delivered) + " of " + std::to_string(events),
           "all", "the last " + fixed(all_out - took, 2) + " s after the last line");
    report("events a second through the broker (QoS 1)", fixed(delivered / all_out, 0), "(figure only)",
           "from the first report line to the last event a subscriber got");
    report("peak resident memory with --mqtt", std::to_string(peak) + " KiB", "(figure only)");
}

// The broker away the whole time and more events than the queue holds:
// the memory the queue takes at its bound.
void broker_away_memory(int frames) {
    radio sim = start_radio({}, report_stream(frames));
    // free_port gives a port nothing listens on, so the broker is away for the whole run. The
    // 12000 or 30000 frames are more than the 10,000 the queue holds.
    monitor m = watch(sim, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(free_port()), "--station", "bench"});
    wait_for(m, m.out_path, "end of stream", 600);
    const long peak = peak_kib(m.pid);
    finish(m);
    stop_radio(sim);
    report("peak memory, broker away, queue full", std::to_string(peak) + " KiB", "bounded (figure only)",
           std::to_string(frames + 2) + " events into a queue of 10,000");
}

// Takes the monitor's CPU seconds before and after `seconds` of running and reports their share of
// one core. For example, 0.1 s used over 20 s gives 0.50%.
void cpu_at(const std::string& name, const std::vector<std::string>& options, const std::string& scenario,
            double seconds, const std::string& goal) {
    radio sim = start_radio(options, scenario);
    monitor m = watch(sim);
    const double before = cpu_seconds(m.pid);
    still_running_after(m, seconds);
    const double used = cpu_seconds(m.pid) - before;
    finish(m);
    stop_radio(sim);
    report(name, fixed(100.0 * used / seconds, 2) + "% of a core", goal, "over " + fixed(seconds, 0) + " s");
}

void key_latency(const std::string& name, const std::string& key, int runs, const std::string& goal,
                 const std::string& note) {
    std::vector<double> ms;
    // One quiet radio serves every run, so each run measures only the monitor's start and the key.
    radio sim = start_radio({}, "");
    for (int i = 0; i < runs; ++i) {
        monitor m = watch(sim);
        // A short pause after "ready", so the key arrives at a loop that is already running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = clock_type::now();
        type(m, key);
        // Polls the error file every 200 microseconds for the farewell text. It gives up after 5
        // s, and such a run records about 5000 ms.
        while (file_text(m.err_path).find(texts::FAREWELL) == std::string::npos && seconds_since(start) < 5)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(1000.0 * seconds_since(start));
        // Any key answers "Hit anykey", so the monitor exits. kill_monitor is there for one that
        // has not exited within the 5 s.
        type(m, "k");
        wait_exit(m, 5);
        kill_monitor(m);
    }
    stop_radio(sim);
    report(name, fixed(median(ms), 1) + " ms median", goal, note);
}

// The monitor on a line the bench plays itself, to know when each frame
// went: its standard output on a pipe, its console a terminal, the line
// named on its command line.
struct own_line {
    int line = -1;     // the radio's side
    int out = -1;      // the monitor's standard output
    int console = -1;  // the terminal's side the bench types into
    pid_t pid = -1;
    std::string link;
};

own_line start_own_line(const std::vector<std::string>& args = {}) {
    own_line o;
    int monitor_side;
    // The master is the radio's side, which the bench writes frames into. The slave is reached by
    // the monitor only through the link made below.
    openpty(&o.line, &monitor_side, nullptr, nullptr, nullptr);
    termios t{};
    tcgetattr(monitor_side, &t);
    // Raw mode stops the terminal line discipline from changing or echoing the frame bytes on
    // their way to the monitor.
    cfmakeraw(&t);
    tcsetattr(monitor_side, TCSANOW, &t);
    // The link sits in the prefix's dosdevices, where Wine looks up COM ports. The native build is
    // given its path with --device.
    o.link = prefix() + "/dosdevices/com250";
    fs::create_directories(prefix() + "/dosdevices");
    fs::remove(o.link);
    // The slave can be closed once the link names it: the master keeps the pty alive, and the
    // monitor opens the slave by name.
    fs::create_symlink(ttyname(monitor_side), o.link);
    close(monitor_side);

    int out[2];
    if (pipe(out) != 0) return o;
    int terminal;
    // A second pty becomes the monitor's console, so it sees a terminal for its keys. The bench
    // keeps the master to type into.
    openpty(&o.console, &terminal, nullptr, nullptr, nullptr);
    o.pid = fork();
    if (o.pid == 0) {
        close(o.console);
        // login_tty makes the terminal the child's controlling terminal and its standard streams.
        // The dup2 calls after it then move standard output to the pipe and standard error to
        // /dev/null, leaving the terminal as input.
        login_tty(terminal);
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // Points a Wine-run monitor at the prefix whose dosdevices holds the link.
        setenv("WINEPREFIX", prefix().c_str(), 1);
        std::vector<const char*> argv = {IC9100_MONITOR_PATH, "--device", o.link.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(IC9100_MONITOR_PATH, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // Closing the write end here lets a read on the pipe see end-of-file once the monitor has
    // gone.
    close(out[1]);
    o.out = out[0];
    close(terminal);
    // A fixed pause stands in for the ready line, since the monitor's output is read only during
    // the measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return o;
}

void stop_own_line(own_line& o) {
    kill(o.pid, SIGTERM);
    waitpid(o.pid, nullptr, 0);
    close(o.console);
    close(o.out);
    close(o.line);
    fs::remove(o.link);
}

// A message report whose text is text, padded to its twenty bytes.
std::vector<unsigned char> message_frame(const std::string& text) {
    std::vector<unsigned char> f = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01};
    for (int i = 0; i < 20; ++i) f.push_back(i < static_cast<int>(text.size()) ? text[i] : ' ');
    f.push_back(0xFD);
    return f;
}

// Writes each frame in turn and times it until fd has shown its text.
std::vector<double> latencies_us(int line, int fd, int frames, const std::string& tag) {
    std::vector<double> us;
    std::string got;
    for (int i = 0; i < frames; ++i) {
        char text[21];
        // A different text for each frame, the tag and six digits, so each frame's arrival can be
        // told from the one before. "LATENCY000012" is 13 bytes, within the twenty.
        std::snprintf(text, sizeof text, "%s%06d", tag.c_str(), i);
        const std::vector<unsigned char> frame = message_frame(text);
        // The clock starts before the write: the monitor may be done before
        // this process runs again.
        const auto start = clock_type::now();
        // A short write ends the run, so fewer samples than frames can come back.
        if (write(line, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
        pollfd p{fd, POLLIN, 0};
        // Reads until the text is seen. A 2 s silence, or end-of-file, also ends the wait, and the
        // time is still recorded.
        while (got.find(text) == std::string::npos && poll(&p, 1, 2000) > 0) {
            char b[4096];
            const ssize_t n = read(fd, b, sizeof b);
            if (n <= 0) break;
            got.append(b, static_cast<std::size_t>(n));
        }
        us.push_back(1e6 * seconds_since(start));
        // Only what came after this frame is looked at for the next.
        got.erase(0, got.find(text));
        // A 7 ms gap keeps frames from arriving back to back, so each latency is that of a single
        // frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    return us;
}

// Nearest rank over (size - 1) * p, rounded. For example, 200 samples at 0.99 give index 197.01 +
// 0.5, so 197.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    // The rounding can reach size - 1 at most for p up to 1, and the min keeps the index within
    // the vector.
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// The monitor's standard output pipe is the fd watched, so the time runs to the line written out.
void frame_latency(int frames) {
    own_line o = start_own_line();
    const std::vector<double> us = latencies_us(o.line, o.out, frames, "LATENCY");
    stop_own_line(o);
    report("frame latency, FD on the line to the line out", fixed(median(us) / 1000.0, 2) + " ms median",
           "<= 2 ms", std::to_string(us.size()) + " frames");
}

// --web: live pages, each a client of the event stream read on one thread
// of the bench's, counting the records each got.
struct pages {
    std::vector<int> fds;
    std::vector<std::size_t> records;
    std::atomic<bool> reading{true};
    std::thread reader;
};

// The line that opens each record in the event stream, counted to know what a page received.
constexpr char RECORD[] = "event: record\n";

// Opens `count` pages, each on a connection of its own. The reader thread starts only after all
// are open, so its poll list is fixed.
void open_pages(pages& p, int port, int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = connect_to(port);
        // What a page fetches when it opens, then its stream.
        for (const char* path : {"/api/status", "/api/heard", "/api/recent", "/api/activity"}) get(port, path);
        send_all(fd, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string greeting;
        // "retry:" in the reply is taken as the stream having begun, so no record is sent before
        // the page listens.
        read_until(fd, greeting, "retry:", 10);
        p.fds.push_back(fd);
    }
    p.records.assign(p.fds.size(), 0);
    // The thread holds p by reference, so p must outlive it until close_pages joins it.
    p.reader = std::thread([&p] {
        std::vector<std::string> tails(p.fds.size());
        std::vector<pollfd> polls;
        for (int fd : p.fds) polls.push_back({fd, POLLIN, 0});
        while (p.reading) {
            // The 100 ms timeout lets the thread see `reading` go false even when nothing arrives.
            if (poll(polls.data(), polls.size(), 100) <= 0) continue;
            for (std::size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & POLLIN)) continue;
                char b[65536];
                const ssize_t n = read(polls[i].fd, b, sizeof b);
                if (n <= 0) {
                    // poll skips an entry with a negative fd, so a closed or failed page is no
                    // longer read.
                    polls[i].fd = -1;
                    continue;
                }
                // A record's line split between reads is counted once.
                std::string text = tails[i] + std::string(b, static_cast<std::size_t>(n));
                p.records[i] += count_of(text, RECORD);
                // The tail keeps at most the marker's length less one character, so a whole marker
                // is never carried over and counted twice. sizeof includes the terminator, so 15 -
                // 2 = 13.
                const std::size_t keep = std::min(text.size(), sizeof RECORD - 2);
                tails[i] = text.substr(text.size() - keep);
                // The marker's only newline is its last byte, so no part of it lies at or before a
                // newline in the tail, and that part can go.
                if (tails[i].find('\n') != std::string::npos) tails[i].erase(0, tails[i].rfind('\n') + 1);
            }
        }
    });
}

// The thread is joined before the sockets close, so it never reads a descriptor that has been
// closed.
void close_pages(pages& p) {
    p.reading = false;
    if (p.reader.joinable()) p.reader.join();
    for (int fd : p.fds) close(fd);
}

// Gives 0 when there are no pages.
std::size_t fewest(const pages& p) { return p.records.empty() ? 0 : *std::min_element(p.records.begin(), p.records.end()); }

constexpr int PAGES = 50;

// One run with pages: its time and peak, each page's record count, and how long until the slowest
// page caught up.
struct web_run {
    double seconds;
    long peak_kib;
    std::vector<std::size_t> records;  // what each page got
    double all_out;                    // seconds until every page had every event, or gave up
};

// The report stream through the monitor with args and count live pages.
web_run web_monitor_run(int frames, const std::vector<std::string>& args, int count, int port) {
    radio sim = start_radio({}, report_stream(frames));
    monitor m = watch(sim, args);
    pages p;
    // Pages open before the first report, so every event of the stream is theirs to receive.
    if (count > 0) open_pages(p, port, count);
    wait_for(m, m.out_path, "N1DEMO", 30);
    const auto start = clock_type::now();
    wait_for(m, m.out_path, "end of stream", 600);
    const double took = seconds_since(start);
    // Expected are frames + 1 events: the reports and the closing message.
    const std::size_t events = static_cast<std::size_t>(frames) + 1;  // the reports, the last message
    // Gives the slowest page until 10 s after the stream ended.
    while (count > 0 && fewest(p) < events && seconds_since(start) < took + 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The peak is read while the monitor runs, and the pages are closed before finish.
    web_run r{took, peak_kib(m.pid), {}, seconds_since(start)};
    close_pages(p);
    r.records = p.records;
    finish(m);
    stop_radio(sim);
    return r;
}

// The report stream without the page, with it and no page open, and with
// 50 live pages, each beside the line-writer; three rounds, taken in turn
// so that a busy moment of the machine falls on all alike, and the median
// of each. The pages' figures are the last round's.
void web_throughput(int frames) {
    // One port serves every run, since each monitor is finished before the next starts.
    const int port = free_port();
    const std::vector<std::string> web = {"--web", std::to_string(port)};
    const std::size_t total = static_cast<std::size_t>(frames * STREAM_BYTES_PER_FRAME) + 28;
    std::vector<double> plain, alone, full;
    web_run last{};
    for (int round = 0; round < 3; ++round) {
        // Each round measures the line-writer afresh, so its three ratios share that round's
        // machine load.
        const double writer = reader_seconds(IC9100_LINE_WRITER_PATH, frames, total + 2 * (frames + 1));
        plain.push_back(writer / web_monitor_run(frames, {}, 0, port).seconds);
        alone.push_back(writer / web_monitor_run(frames, web, 0, port).seconds);
        // Only the last round's run with pages is kept for the page figures.
        last = web_monitor_run(frames, web, PAGES, port);
        full.push_back(writer / last.seconds);
    }
    report("the same moments without --web: beside the line-writer", fixed(median(plain), 2), "(reference)",
           "median of 3 rounds, the runs below taken in turn with it");
    report("with --web, no page open: beside the line-writer", fixed(median(alone), 2), ">= 0.45",
           "median of 3 rounds");
    report("with --web and 50 live pages: beside the line-writer", fixed(median(full), 2), ">= 0.45",
           "median of 3 rounds");
    const std::size_t events = static_cast<std::size_t>(frames) + 1;
    std::size_t whole = 0, least = events;
    // `whole` counts pages that received every event. `least` starts at the full count, so it
    // stays there if all did.
    for (std::size_t n : last.records) {
        whole += n >= events;
        least = std::min(least, n);
    }
    // The stream's own rate in that run, in multiples of the 1920 B/s line, shows how far above a
    // radio's pace the pages were tested.
    report("pages that got every event of that stream", std::to_string(whole) + " of " + std::to_string(PAGES),
           "(figure only)", "fewest a page got: " + std::to_string(least) + " of " + std::to_string(events) +
                                ", the stream at " + fixed(frames * STREAM_BYTES_PER_FRAME / last.seconds / 1920.0, 0) +
                                "x the line rate");
    report("with --web and 50 live pages: peak resident memory", std::to_string(last.peak_kib) + " KiB",
           "bounded (figure only)");
}

// 50 pages open on a quiet line: what the server costs while nothing
// happens (its keepalives included), and what a page weighs.
void web_idle(double seconds) {
    const int port = free_port();
    radio sim = start_radio({}, "");
    monitor m = watch(sim, {"--web", std::to_string(port)});
    std::size_t weight = 0;
    // The weight is the body bytes of the three files a page loads, as served, headers left out.
    for (const char* path : {"/", "/app.js", "/style.css"}) weight += body_of(get(port, path)).size();
    pages p;
    open_pages(p, port, PAGES);
    // CPU is measured only while the 50 pages stay open on a quiet line, so it is the server's
    // idle cost with them.
    const double before = cpu_seconds(m.pid);
    still_running_after(m, seconds);
    const double used = cpu_seconds(m.pid) - before;
    close_pages(p);
    finish(m);
    stop_radio(sim);
    report("CPU with --web and 50 idle pages", fixed(100.0 * used / seconds, 2) + "% of a core", "<= 1% of a core",
           "over " + fixed(seconds, 0) + " s, a quiet line");
    report("the page's whole weight", fixed(weight / 1024.0, 1) + " KiB", "< 100 KB",
           "index.html, app.js and style.css as served, nothing else loaded");
}

// From the FD of a report on the line to its record on a page's event
// stream, the way the browser gets it.
void web_latency(int frames) {
    const int port = free_port();
    // The monitor is started on the bench's own line with the page, so each frame's moment of
    // writing is known.
    own_line o = start_own_line({"--web", std::to_string(port)});
    // One client reads the event stream, and its socket is the descriptor latencies_us watches
    // instead of standard output.
    const int fd = connect_to(port);
    send_all(fd, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string greeting;
    read_until(fd, greeting, "retry:", 10);
    const std::vector<double> us = latencies_us(o.line, fd, frames, "WEBLAT");
    close(fd);
    stop_own_line(o);
    report("latency, FD on the line to the page's event stream",
           "p50 " + fixed(percentile(us, 0.5) / 1000.0, 2) + " ms, p99 " + fixed(percentile(us, 0.99) / 1000.0, 2) +
               " ms",
           "<= 100 ms", std::to_string(us.size()) + " message reports, one client");
}

void write_markdown(const std::string& path, const std::string& command) {
    std::ofstream md(path);
    char date[32];
    const std::time_t now = std::time(nullptr);
    // The date is taken in UTC.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    md << "# Performance\n\n"
       << "Measured on " << date << " with `" << command << "` on this project's build machine "
       << "(2 cores). Figures, not verdicts: a busier machine gives slower ones.\n\n"
       << "| what | figure | goal | detail |\n|---|---|---|---|\n";
    // One table row for each figure, in the order they were reported, including any added with
    // --figure.
    for (const figure& f : figures) md << "| " << f.name << " | " << f.value << " | " << f.goal << " | " << f.note << " |\n";
    md << "\nA terminal sends an arrow key as Esc and more bytes in one write, so only an Esc that came last "
          "waits, 10 ms, for more (as tmux does). The loop notices a key within one 10 ms pass when the line "
          "is quiet, and within a millisecond while bytes keep arriving. On Windows the console reports Esc "
          "as a key of its own, with no such wait.\n"
          "\nThe three readers of the report stream (the monitor, the minimal line-writer and cat) each get "
          "it from radio-sim on a line of their own, in the same run; radio-sim writes as many whole frames "
          "as fit in one write, so the readers set the pace. The monitor's clock starts at its first report "
          "line, the others' when the stream is started.\n"
          "\nThe run with `--log` and `--json` writes every event three times, each with one write as it happens: on the screen (here a file), in the log and in the JSON record, where the line-writer makes one write a frame. On this machine the line-writer's whole cost per frame is about one write, so three writes put the ceiling for that figure near a third before the monitor does anything else; the rest is the stamp and the JSON object, made without a formatted print or a string per field. Writing less often would mean holding events back, which a record that loses nothing at a signal must not do.\n"
          "\nThe run with `--mqtt` publishes to a Mosquitto broker started on 127.0.0.1 for it, with a "
          "subscriber that counts what it gets. Its stream is kept within the 10,000 events the monitor "
          "holds for a broker that has not taken them yet, since radio-sim sends far faster than a broker "
          "takes messages at QoS 1; a radio's line (a few dozen reports a second) never comes near either "
          "figure. With the broker away the queue stops at its bound, whatever more is heard.\n"
          "\nThe runs with `--web` serve the last-heard page on 127.0.0.1; the 50 live pages are clients of "
          "its event stream, read by one thread of the benchmark, each having fetched what a page fetches "
          "when it opens. The receive loop only hands each event over (its JSON object, into a bounded "
          "queue, without a system call while events keep coming); the server's thread, which runs at a "
          "lower priority than the loop, makes the page's model and the stream's text and writes to every "
          "page. radio-sim's stream is hundreds of times the line rate: at that pace the server's thread, "
          "on a shared 2-core machine, falls behind and the queue's bound (10,000 events) lets the oldest go "
          "rather than slow the loop; a radio's line (a few dozen reports a second) comes nowhere near. The "
          "runs without `--web` and with it are taken in turn, three rounds, and the median shown, since the "
          "machine's load moves the ratio more than the page does. The latency to the page's event stream "
          "is measured by the benchmark playing the radio itself; the latency to the browser's DOM by "
          "tests/browser/latency.py in headless Chromium.\n"
          "\nThe heard list's record (`bench/heard_bench.cpp`) is a million JSON lines of 300 stations, most "
          "calls followed by their message and some by one too late to be theirs, with the monitor's own "
          "notices among them; jq computes the same list with a program of its own from the same file, and "
          "the two lists are compared row for row. The record is read as a stream: the heard list's peak "
          "memory is the same for a tenth of the record as for all of it.\n"
          "\nThe dashboard's figures (`tests/browser/stations_load.py`) come from `bench/stations_load`, one "
          "MQTT client that plays 200 monitors on a Mosquitto started for the run: each station's retained "
          "status, its transmissions (a call-sign report and its message, 50 events a second in all, the "
          "stations and the 5,000 calls they hear drawn at random) and each station's retained heard "
          "snapshot of up to 100 rows at most every 5 seconds, the stations' clocks spread over those 5 "
          "seconds as real monitors' are. One dashboard (`--heard mqtt://... --web`) serves them and one "
          "headless Chromium shows the page; each message's text is the moment it was published, and the "
          "last-heard table is watched for the row that shows it (the page puts rows in place a few times a "
          "second), so the latency is from the publisher's call to the text in "
          "the page's DOM, the broker, the dashboard and the browser's own work included (measured on 2026-12-13, the shared machine's load average between 1 and 5). Memory stays "
          "bounded by the dashboard's limits: at most 20,000 rows of (station, call), the one heard longest "
          "ago making room, and 1,000 stations, an offline one heard longest ago going with its rows; in "
          "this run the 200 stations and the 5,000 calls stay within them, so the figure is the dashboard's "
          "working size, not its bound (about 0.7 KiB a row, the page's server and model included: 20,000 rows are some 14 MB beside the 6 MB it starts with).\n"
          "\nThe page's figures with a long list (`tests/browser/page_speed.py`) come from a monitor whose "
          "`--json` record holds 5,000 stations' calls over the last day, read as its history at the start, "
          "and a dashboard of ten record files holding 20,000 rows, each page in headless Chromium at "
          "1280 by 900. The page draws the newest 100 rows the filter keeps and holds the rest as data: it "
          "fetches those rows first and the rest of the list a page at a time after them. The first rows are "
          "timed from the start of a load to the frame after they are in the table; one transmission is a "
          "station from the end of the list heard again, the main-thread time of each stream event it brings "
          "(its row, the transmission, the report, the activity), each handler timed with the style and "
          "layout it leaves, forced at its end; the tick runs with the page's clock a minute on, so that each "
          "age in minutes changes; the language goes to Japanese and back twice; the filter is the oldest "
          "station's call typed a key at a time, then cleared; the nodes are every node of the document. "
          "Layout is most of each figure, and a busy machine's share of a core moves them several times over.\n"
          "\nOn paper, a national network of 2,000 receivers (not measured here). Events: a receiver hears a "
          "few transmissions a minute, so some 500 events a second at a busy hour, and at most one snapshot "
          "a station every 5 seconds while it hears anything (400 a second at most, 20 to 30 KiB each). "
          "Topics: one prefix per region (`jp/kanto`, `jp/kansai`, ...), each region's monitors on a "
          "Mosquitto of the region bridged (`topic jp/kanto/# out 1`) to a national broker: a clustered one "
          "(EMQX, VerneMQ or HiveMQ) where one machine is not enough or must not be the only one, or one "
          "Mosquitto, which fans out tens of thousands of small messages a second on one core. A regional "
          "dashboard subscribes to its prefix; a national one names each region's prefix as a source "
          "(`--heard mqtt://national/jp/kanto mqtt://national/jp/kansai ...`, one subscription each). Each "
          "dashboard costs the broker the fan-out of what it subscribes to: some 500 messages (200 KB) a "
          "second for the whole nation, plus the snapshots, which dominate (up to 10 MB a second at the "
          "worst): so one broker serves some tens of whole-nation dashboards, or hundreds of regional ones; "
          "browsers connect to the dashboards (64 each), never to the broker. A national dashboard would "
          "also want a larger row bound than 20,000 (2,000 receivers hearing 10 calls each already fill it).\n";
}

// The .exe under Wine (IC9100_MONITOR), the same stream without and with
// every event published to a broker on this machine, in one run: what
// publishing costs the loop on Windows.
void windows_loop(int frames) {
    const run plain = monitor_run(frames, {});
    // The broker starts only after the plain run, so that run has the machine to itself.
    broker b = start_broker(broker_dir(), "allow_anonymous true\nmax_queued_messages 0\n");
    const run published = monitor_run(frames, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(b.port), "--station", "bench"});
    stop_broker(b);
    // Wine's serial line is far slower than the native build's, so the
    // figures are rates of their own, not beside the native line-writer.
    const auto rate = [&](const run& r) { return fixed(frames * STREAM_BYTES_PER_FRAME / r.seconds / 1920.0, 0) + "x line rate"; };
    const auto lost = [&](const run& r) {
        return std::to_string(static_cast<long>(frames + 1) - static_cast<long>(r.lines)) + " lines lost";
    };
    report("the .exe under Wine, report frames unthrottled", rate(plain), "(figure only)",
           std::to_string(frames) + " frames; " + lost(plain));
    report("the .exe under Wine with --mqtt, same stream", rate(published), "(figure only)",
           "every event to a local broker; " + fixed(plain.seconds / published.seconds, 2) + " of the rate without; " +
               lost(published));
}

void all_but_web(bool quick) {
    throughput(quick ? 2000 : 20000);
    // With frames + 2 events, 9000 frames stay below the queue's 10,000, so every event can be
    // delivered.
    broker_throughput(quick ? 2000 : 9000);
    // Both counts give more events than the queue holds, so the memory is measured at its bound.
    broker_away_memory(quick ? 12000 : 30000);
    cpu_at("CPU at the real line rate (demo, looping)", {"--line-rate", "--loop"}, radio_sim::demo_scenario(),
           quick ? 5 : 20, "<= 1% of a core");
    cpu_at("CPU with a silent line", {"--silent"}, "", quick ? 5 : 30, "<= 0.5% of a core");
    key_latency("key latency, Esc to \"Hit anykey\"", "\x1B", quick ? 5 : 11, "<= 30 ms median",
                "includes the 10 ms wait that tells a lone Esc from an arrow key");
    key_latency("key latency, Ctrl+Space (0, 3) to \"Hit anykey\"", std::string(1, '\0'), quick ? 5 : 11,
                "<= 30 ms median", "a key that needs no such wait: the loop's own latency");
    frame_latency(quick ? 50 : 200);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, web_only = false, windows_loop_only = false;
    std::string markdown, command = "scripts/bench.sh";
    std::vector<figure> extra;
    // Arguments the bench does not know are passed over. --markdown, --command and --figure take
    // what follows them only when enough arguments remain.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") quick = true;
        if (a == "--web-only") web_only = true;  // the page's figures alone
        if (a == "--windows-loop") windows_loop_only = true;
        if (a == "--markdown" && i + 1 < argc) markdown = argv[++i];
        if (a == "--command" && i + 1 < argc) command = argv[++i];
        // --figure takes the next four arguments as a figure already measured elsewhere, added
        // after the bench's own.
        if (a == "--figure" && i + 4 < argc) {
            extra.push_back({argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4]});
            i += 4;
        }
    }
    // With SIGPIPE ignored, a write to a page or pipe whose other end has closed fails with an
    // error instead of ending the bench.
    signal(SIGPIPE, SIG_IGN);
    if (windows_loop_only) {
        windows_loop(quick ? 2000 : 5000);
        // In this mode the figures go to standard error as tab-separated lines, and no web figures
        // are taken.
        for (const figure& f : figures)
            std::fprintf(stderr, "%s\t%s\t%s\t%s\n", f.name.c_str(), f.value.c_str(), f.goal.c_str(), f.note.c_str());
        return 0;
    }
    // The web figures are taken in every mode except --windows-loop, and --web-only leaves out the
    // others.
    if (!web_only) all_but_web(quick);
    web_throughput(quick ? 2000 : 20000);
    web_idle(quick ? 5 : 30);
    web_latency(quick ? 50 : 200);
    // Figures given with --figure are reported after the measured ones, so they appear on screen
    // and in the Markdown table too.
    for (const figure& f : extra) report(f.name, f.value, f.goal, f.note);
    if (!markdown.empty()) write_markdown(markdown, command);
    return 0;
}
