// Measures the real monitor against the simulated radio and prints each
// figure beside its goal. Figures, never verdicts: a slow machine gives
// slower figures, not a failure.
//   monitor_bench [--quick] [--markdown FILE]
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

namespace {

using namespace e2e;
using e2e::monitor;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct figure {
    std::string name, value, goal, note;
};
std::vector<figure> figures;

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

long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Starts the monitor on the radio's COM port, output to a file, and waits
// for the ready line.
monitor watch(const radio& sim, const std::vector<std::string>& args = {}) {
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

constexpr double STREAM_BYTES_PER_FRAME = 46.0;

// Seconds a reader takes to copy the stream (without the monitor's
// handshake) off a line of its own into a file of at least `bytes` bytes.
double reader_seconds(const char* program, int frames, std::size_t bytes) {
    radio copy = start_radio({"--no-echo"}, report_stream(frames).substr(std::string("await 2\npause 300\n").size()));
    const std::string link = prefix() + "/dosdevices/com" + std::to_string(copy.com);
    const std::string sink = prefix() + "/reader-" + std::to_string(getpid());
    const pid_t reader = fork();
    if (reader == 0) {
        const int out = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        execlp(program, program, link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int line = open(link.c_str(), O_WRONLY | O_NOCTTY);
    const auto start = clock_type::now();
    if (write(line, "\xFD", 1) != 1) std::perror("trigger");  // a controller speaks: the stream starts
    while (fs::exists(sink) && fs::file_size(sink) < bytes && seconds_since(start) < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double took = seconds_since(start);
    close(line);
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    stop_radio(copy);
    fs::remove(sink);
    return took;
}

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
    wait_for(m, m.out_path, "N1DEMO", 30);
    const auto start = clock_type::now();
    wait_for(m, m.out_path, "end of stream", 600);
    const double took = seconds_since(start);
    const long peak = peak_kib(m.pid);
    const std::string out = file_text(m.out_path);
    finish(m);
    stop_radio(sim);
    return {took, peak, count_of(out, "\r\n") - 1};  // less the ready line
}

void throughput(int frames) {
    const run plain = monitor_run(frames, {});
    const double took = plain.seconds;
    const std::size_t lines = plain.lines;
    const long peak = plain.peak_kib;
    const double rate = frames * STREAM_BYTES_PER_FRAME / took;
    report("throughput, report frames unthrottled", fixed(rate / 1920.0, 0) + "x line rate",
           ">= 100x (1920 B/s)", fixed(rate / 1000.0, 0) + " kB/s, " + std::to_string(frames) + " frames");
    report("lines lost in that stream", std::to_string(static_cast<long>(frames + 1) - static_cast<long>(lines)), "0");
    report("peak resident memory of the monitor", std::to_string(peak) + " KiB", "(figure only)");

    // The same stream with both record files kept: every line twice more,
    // as a stamped line and as a JSON object.
    const std::string log = prefix() + "/bench-" + std::to_string(getpid()) + ".log";
    const std::string json = prefix() + "/bench-" + std::to_string(getpid()) + ".json";
    const run sinks = monitor_run(frames, {"--log", log, "--json", json});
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
    report("the monitor beside the line-writer", fixed(writer_took / took, 2), ">= 0.5",
           "rate over the line-writer's rate");
    report("the monitor with --log and --json beside the line-writer", fixed(writer_took / sinks.seconds, 2),
           ">= 0.5", std::to_string(static_cast<long>(frames + 1) - static_cast<long>(recorded)) +
                         " events missing from the JSON record, " +
                         std::to_string(static_cast<long>(frames + 1) - static_cast<long>(sinks.lines)) +
                         " lines lost on the screen");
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
    broker b = start_broker(broker_dir(), "allow_anonymous true\nmax_queued_messages 0\n");
    subscriber* sub = subscribe(b.port, "ic9100/bench/events");
    radio sim = start_radio({}, report_stream(frames));
    monitor m = watch(sim, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(b.port), "--station", "bench"});
    wait_for(m, m.out_path, "N1DEMO", 30);
    const auto start = clock_type::now();
    wait_for(m, m.out_path, "end of stream", 600);
    const double took = seconds_since(start);
    const std::size_t events = static_cast<std::size_t>(frames) + 2;  // ready, the reports, the last message
    wait_payloads(sub, "ic9100/bench/events", events, 120);
    const double all_out = seconds_since(start);
    const std::size_t delivered = payloads_on(sub, "ic9100/bench/events").size();
    const long peak = peak_kib(m.pid);
    finish(m);
    stop_radio(sim);
    unsubscribe(sub);
    stop_broker(b);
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
    monitor m = watch(sim, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(free_port()), "--station", "bench"});
    wait_for(m, m.out_path, "end of stream", 600);
    const long peak = peak_kib(m.pid);
    finish(m);
    stop_radio(sim);
    report("peak memory, broker away, queue full", std::to_string(peak) + " KiB", "bounded (figure only)",
           std::to_string(frames + 2) + " events into a queue of 10,000");
}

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
    radio sim = start_radio({}, "");
    for (int i = 0; i < runs; ++i) {
        monitor m = watch(sim);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = clock_type::now();
        type(m, key);
        while (file_text(m.err_path).find(texts::FAREWELL) == std::string::npos && seconds_since(start) < 5)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(1000.0 * seconds_since(start));
        type(m, "k");
        wait_exit(m, 5);
        kill_monitor(m);
    }
    stop_radio(sim);
    report(name, fixed(median(ms), 1) + " ms median", goal, note);
}

// The bench plays the radio itself here, to know when each FD went.
void frame_latency(int frames) {
    int line_side, monitor_side;
    openpty(&line_side, &monitor_side, nullptr, nullptr, nullptr);
    termios t{};
    tcgetattr(monitor_side, &t);
    cfmakeraw(&t);
    tcsetattr(monitor_side, TCSANOW, &t);
    const std::string link = prefix() + "/dosdevices/com250";
    fs::create_directories(prefix() + "/dosdevices");
    fs::remove(link);
    fs::create_symlink(ttyname(monitor_side), link);
    close(monitor_side);

    int out[2];
    if (pipe(out) != 0) return;
    int console, terminal;
    openpty(&console, &terminal, nullptr, nullptr, nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(console);
        login_tty(terminal);
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        setenv("WINEPREFIX", prefix().c_str(), 1);
        execl(IC9100_MONITOR_PATH, IC9100_MONITOR_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(terminal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (write(console, "250\r", 4) != 4) std::perror("answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const unsigned char message[] = {0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01, 'L', 'A', 'T', 'E', 'N', 'C', 'Y', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xFD};
    std::vector<double> us;
    std::string got;
    for (int i = 0; i < frames; ++i) {
        const std::size_t lines_before = count_of(got, "LATENCY");
        if (write(line_side, message, sizeof message) != sizeof message) break;
        const auto start = clock_type::now();
        pollfd p{out[0], POLLIN, 0};
        while (count_of(got, "LATENCY") == lines_before && poll(&p, 1, 2000) > 0) {
            char b[4096];
            const ssize_t n = read(out[0], b, sizeof b);
            if (n <= 0) break;
            got.append(b, static_cast<std::size_t>(n));
        }
        us.push_back(1e6 * seconds_since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(console);
    close(out[0]);
    close(line_side);
    fs::remove(link);
    report("frame latency, FD on the line to the line out", fixed(median(us) / 1000.0, 2) + " ms median",
           "<= 2 ms", std::to_string(us.size()) + " frames");
}

void write_markdown(const std::string& path, const std::string& command) {
    std::ofstream md(path);
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    md << "# Performance\n\n"
       << "Measured on " << date << " with `" << command << "` on this project's build machine "
       << "(2 cores). Figures, not verdicts: a busier machine gives slower ones.\n\n"
       << "| what | figure | goal | detail |\n|---|---|---|---|\n";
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
          "\nThe heard list's record (`bench/heard_bench.cpp`) is a million JSON lines of 300 stations, most "
          "calls followed by their message and some by one too late to be theirs, with the monitor's own "
          "notices among them; jq computes the same list with a program of its own from the same file, and "
          "the two lists are compared row for row. The record is read as a stream: the heard list's peak "
          "memory is the same for a tenth of the record as for all of it.\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string markdown, command = "scripts/bench.sh";
    std::vector<figure> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") quick = true;
        if (a == "--markdown" && i + 1 < argc) markdown = argv[++i];
        if (a == "--command" && i + 1 < argc) command = argv[++i];
        if (a == "--figure" && i + 4 < argc) {
            extra.push_back({argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4]});
            i += 4;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    throughput(quick ? 2000 : 20000);
    broker_throughput(quick ? 2000 : 9000);
    broker_away_memory(quick ? 12000 : 30000);
    cpu_at("CPU at the real line rate (demo, looping)", {"--line-rate", "--loop"}, radio_sim::demo_scenario(),
           quick ? 5 : 20, "<= 1% of a core");
    cpu_at("CPU with a silent line", {"--silent"}, "", quick ? 5 : 30, "<= 0.5% of a core");
    key_latency("key latency, Esc to \"Hit anykey\"", "\x1B", quick ? 5 : 11, "<= 30 ms median",
                "includes the 10 ms wait that tells a lone Esc from an arrow key");
    key_latency("key latency, Ctrl+Space (0, 3) to \"Hit anykey\"", std::string(1, '\0'), quick ? 5 : 11,
                "<= 30 ms median", "a key that needs no such wait: the loop's own latency");
    frame_latency(quick ? 50 : 200);
    for (const figure& f : extra) report(f.name, f.value, f.goal, f.note);
    if (!markdown.empty()) write_markdown(markdown, command);
    return 0;
}
