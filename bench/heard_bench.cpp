// The heard list of a long record: a million events of a few hundred
// stations, read by the monitor's --heard and by jq computing the same list
// from the same file in the same run. Prints each figure as a tab-separated
// line (name, figure, goal, detail) for scripts/bench.sh.
//   heard_bench MONITOR [EVENTS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr int STATIONS = 300;

// Builds a call from n alone, so a station number always gives the same call: the prefix is chosen
// by n mod 3, the digit is n mod 10, and the three letters come from n/10, n/7 and n, each mod 26.
// For example, n = 5 gives "N", then 5, then 'A', 'A' and 'F', which is "N5AAF".
std::string call_of(int n) {
    char call[16];
    // The longest call is two prefix letters, one digit and three letters, so six characters and
    // the terminator fit well within the 16 bytes.
    std::snprintf(call, sizeof call, "%s%d%c%c%c", n % 3 == 0 ? "JA" : n % 3 == 1 ? "JR" : "N", n % 10,
                  'A' + n / 10 % 26, 'A' + n / 7 % 26, 'A' + n % 26);
    return call;
}

// Turns a millisecond offset into a local ISO 8601 stamp. The +09:00 is added to the epoch seconds
// before gmtime_r, so the broken-down fields are that zone's wall clock, and the suffix is written
// as plain text. For example, ms = 1500 moves the base on one second and writes ".500".
std::string stamp(long long ms) {
    // A zone at +09:00, from 2026-12-01 00:00 local time on.
    const time_t local = 1796050800 + 9 * 3600 + ms / 1000;
    tm t{};
    gmtime_r(&local, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld+09:00", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms % 1000);
    return text;
}

// Transmissions of random stations, most followed by their message, some
// by a message too late to be theirs, with the monitor's own notices among.
void write_record(const std::string& path, long long events) {
    // Binary mode keeps each '\n' a single byte, so lines_of and jq see exactly the lines written
    // here.
    std::ofstream out(path, std::ios::binary);
    // The fixed seed makes every run write the same record, so figures from different runs read
    // the same events.
    std::mt19937 random(9100);
    const std::string frame(92, 'F');
    long long ms = 0;
    // n counts lines written, not loop passes: one pass can write a call-sign line and its
    // message. The check at the message keeps the total at exactly `events`.
    for (long long n = 0; n < events;) {
        // The gap of 500 to 3499 ms between transmissions keeps the times rising, which the jq
        // program needs for its record.
        ms += 500 + random() % 3000;
        const int k = static_cast<int>(random() % STATIONS);
        const std::string call = call_of(k);
        // About one pass in 1000 writes only a line_lost notice. It counts as an event, and jq's
        // reduce passes it through its else branch.
        if (random() % 1000 == 0) {
            out << R"({"time":")" << stamp(ms) << R"(","event":"line_lost"})" << '\n';
            ++n;
            continue;
        }
        // The fields follow k. The suffix is "ID51" when k is a multiple of 4. The ur is
        // "REF001CL" (ur_kind "link") when k is a multiple of 5. The rpt1 letter is 'A' + k mod 3.
        // For example, k = 20 gives "ID51", "REF001CL", "link" and rpt1 "JR1VB  C".
        out << R"({"time":")" << stamp(ms) << R"(","event":"callsign","my":")" << call << R"(","suffix":")"
            << (k % 4 ? "" : "ID51") << R"(","ur":")" << (k % 5 ? "CQCQCQ" : "REF001CL") << R"(","rpt1":"JR1VB  )"
            << static_cast<char>('A' + k % 3) << R"(","rpt2":"JR1VB  G","mark":null,"ur_kind":")"
            << (k % 5 ? "cq" : "link") << R"(","frame":")" << frame << "\"}\n";
        ++n;
        // Four passes in five add a message, unless the count is already reached.
        if (n < events && random() % 5 != 0) {
            // One message in four comes 61000 ms after its call. That is past the 60000 ms window
            // the jq program allows, so neither list gives it to that call. The rest come 400 ms
            // after.
            ms += random() % 4 == 0 ? 61000 : 400;
            // The text ends in n mod 97, so a station's later message differs from its earlier
            // one, and the list must keep the last.
            out << R"({"time":")" << stamp(ms) << R"(","event":"message","text":"CQ de )" << call << " "
                << n % 97 << R"(","frame":")" << frame.substr(0, 56) << "\"}\n";
            ++n;
        }
    }
}

// Every call a station of its own, each followed by its message: the list
// at its longest for a record of that many calls.
void write_distinct_record(const std::string& path, long long stations) {
    // One call-sign line and one message line are written for each station, so the file holds
    // twice `stations` lines.
    std::ofstream out(path, std::ios::binary);
    for (long long n = 0; n < stations; ++n) {
        std::string call = "JA";
        // Writes n as six base-36 digits, least significant first, so every n below 36^6 gets a
        // call of its own. For example, n = 37 gives "JA110000".
        for (long long rest = n, digits = 0; digits < 6; ++digits, rest /= 36)
            call += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[rest % 36];
        // Stations are a second apart and each message comes 400 ms after its call, well within
        // the 60000 ms window.
        out << R"({"time":")" << stamp(n * 1000) << R"(","event":"callsign","my":")" << call
            << R"(","suffix":"ID51","ur":"CQCQCQ","rpt1":"JR1VB  A","rpt2":"JR1VB  G","mark":null,"ur_kind":"cq"})"
            << '\n';
        out << R"({"time":")" << stamp(n * 1000 + 400) << R"(","event":"message","text":"CQ de )" << call
            << R"( QRV 73"})" << '\n';
    }
}

// Counts the lines getline yields. A last line without a '\n' still counts as one.
std::size_t lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// The same list as --heard --csv, in jq, for records whose events are in
// time order and whose texts need no quoting.
const char* const JQ_PROGRAM = R"(
def instant: ((.[0:19] + "Z" | fromdateiso8601)
    - (if .[23:24] == "-" then -1 else 1 end) * ((.[24:26] | tonumber) * 3600 + (.[27:29] | tonumber) * 60))
    * 1000 + (.[20:23] | tonumber);
def local: .[0:10] + " " + .[11:19];
reduce inputs as $e ({s: {}, cur: null, t: 0};
  ($e.time | instant) as $t
  | if $e.event == "callsign" then
      .s[$e.my] |= {my: $e.my, times: ((.times // 0) + 1), first: (.first // $e.time), last: $e.time,
                    last_t: $t, suffix: $e.suffix, ur: $e.ur, ur_kind: $e.ur_kind, rpt1: $e.rpt1, message: ""}
      | .cur = $e.my | .t = $t
    elif $e.event == "message" and .cur != null and $t - .t >= 0 and $t - .t <= 60000 then
      .s[.cur].message = $e.text
    else . end)
| "call,suffix,times,first,last,ur,ur_kind,rpt1,message",
  (.s | map(.) | sort_by(-.last_t, .my) | .[]
   | [.my, .suffix, (.times | tostring), (.first | local), (.last | local), .ur, .ur_kind, .rpt1, .message]
   | join(","))
)";

// The figures of one child: its wall-clock seconds, its peak resident size as wait4 reports it,
// and whether it exited with status zero.
struct run {
    double seconds;
    long peak_kib;
    bool ok;
};

// Times one command from before the fork to after the child is reaped, so fork and exec are in the
// figure.
run time_command(const char* const argv[], const std::string& out_path) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes to out_path. If that file or the exec fails, the child
        // exits with 127, and the run is not ok.
        if (!std::freopen(out_path.c_str(), "wb", stdout)) _exit(127);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives this child's rusage alone, so ru_maxrss is the command's own peak, not the
    // bench's.
    wait4(pid, &status, 0, &usage);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal, or exiting with any status but zero, is not ok.
    return {took, usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Reads the whole file and drops every '\r', so two lists that differ only in line endings compare
// as the same.
std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string s = all.str(), out;
    for (const char c : s)
        if (c != '\r') out += c;
    return out;
}

std::string fixed(double v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Prints one figure as a line of four tab-separated fields.
void figure(const std::string& name, const std::string& value, const std::string& goal, const std::string& note) {
    std::printf("%s\t%s\t%s\t%s\n", name.c_str(), value.c_str(), goal.c_str(), note.c_str());
}

// The best of a few runs: the machine is shared, the figure is the program's.
run best_of(int runs, const char* const argv[], const std::string& out_path) {
    // The first run is taken whatever `runs` is, so a count below 1 still runs once. The whole
    // fastest run is kept, so its peak_kib belongs to that run and is not the largest seen.
    run best = time_command(argv, out_path);
    for (int i = 1; i < runs; ++i) {
        const run r = time_command(argv, out_path);
        if (r.seconds < best.seconds) best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: heard_bench MONITOR [EVENTS]\n");
        return 2;
    }
    // Without a count, the record holds a million events.
    const long long events = argc > 2 ? std::atoll(argv[2]) : 1000000;
    // `dir` is a path prefix, not a directory: every file of this run adds its own ending to it.
    // The process id keeps runs that share a TMPDIR apart.
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/heard-bench-" +
                            std::to_string(getpid());
    const std::string record = dir + ".jsonl", small = dir + "-small.jsonl";
    write_record(record, events);
    // The small record uses the same seed and STATIONS, so it holds the same stations with a tenth
    // of the events. That is what the memory comparison needs.
    write_record(small, events / 10);

    const char* const heard[] = {argv[1], "--heard", record.c_str(), "--csv", nullptr};
    const char* const heard_small[] = {argv[1], "--heard", small.c_str(), "--csv", nullptr};
    // With -n, jq reads no input of its own, and `inputs` in the reduce takes each line of the
    // record. With -r, the CSV lines come out as raw text.
    const char* const jq[] = {"jq", "-n", "-r", JQ_PROGRAM, record.c_str(), nullptr};
    // Only the monitor's full run is best of 3. The small record, the jq run and the distinct
    // record run once each.
    const run ours = best_of(3, heard, dir + ".ours.csv");
    const run fewer = best_of(1, heard_small, dir + ".small.csv");
    const run theirs = time_command(jq, dir + ".jq.csv");
    // The lists count as the same only when both commands exited with zero and their text,
    // carriage returns aside, matches.
    const bool same = ours.ok && theirs.ok && text_of(dir + ".ours.csv") == text_of(dir + ".jq.csv");

    const std::string of = std::to_string(events) + " events of " + std::to_string(STATIONS) + " stations";
    figure("heard list of " + of, fixed(ours.seconds, 2) + " s", "(figure only)", "--heard FILE --csv, best of 3");
    figure("jq computing the same list", fixed(theirs.seconds, 2) + " s", "(figure only)",
           same ? "the same rows as --heard" : "NOT the same rows as --heard");
    // A ratio above 1 means the monitor was faster. For example, jq at 10 s against 1.25 s gives
    // "8.0 times faster".
    figure("heard list beside jq", fixed(theirs.seconds / ours.seconds, 1) + " times faster", ">= 5 times faster",
           "same file, same run");
    figure("peak memory of the heard list", std::to_string(ours.peak_kib) + " KiB", "grows with stations",
           std::to_string(fewer.peak_kib) + " KiB for a tenth of the events, the same stations");

    // As many stations as the record has events, each heard once.
    const std::string distinct = dir + "-distinct.jsonl";
    // A record of `events` stations, each heard once, so the list holds as many rows as the record
    // has calls.
    write_distinct_record(distinct, events);
    const char* const heard_distinct[] = {argv[1], "--heard", distinct.c_str(), "--csv", nullptr};
    const run many = best_of(1, heard_distinct, dir + ".distinct.csv");
    figure("peak memory of the heard list, " + std::to_string(events) + " distinct stations",
           std::to_string(many.peak_kib) + " KiB", "bounded (figure only)",
           fixed(many.seconds, 2) + " s; " + std::to_string(lines_of(dir + ".distinct.csv") - 1) + " rows listed");
    // With HEARD_BENCH_KEEP set to anything, the records and the CSV files stay for inspection.
    if (!std::getenv("HEARD_BENCH_KEEP"))
        for (const std::string& p : {record, small, distinct, dir + ".ours.csv", dir + ".small.csv", dir + ".jq.csv",
                                     dir + ".distinct.csv"})
            std::remove(p.c_str());
    // The exit status fails the bench only when the lists differ or either command failed. The
    // speed figures do not set it.
    return same ? 0 : 1;
}
