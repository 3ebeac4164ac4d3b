/*
 * Runs radio-sim and the monitor as child processes and lets tests drive and watch them. All their
 * files live under prefix(), a folder made once per test process and removed at exit unless
 * IC9100_E2E_PREFIX names a shared one. A radio is started first and its COM number is read from
 * its log; the monitor then runs on a pseudo-terminal with its error stream, and usually its
 * output, in files, while the test types keys into the terminal's other end. Waiting is done by
 * polling those files or the drained terminal text against a time limit. Teardown kills the
 * monitor, then stops the radio.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "texts.h"

namespace e2e {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Set only when prefix() makes its own folder, so a shared prefix from the environment is never
// removed.
std::string temp_dir;

void remove_temp_dir() {
    if (!temp_dir.empty()) fs::remove_all(temp_dir);
}

// Splits on whitespace with no quoting, so "wine /path/monitor.exe" gives two words, but a path
// with spaces would be cut apart.
std::vector<std::string> split(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Only called in a forked child. _exit rather than exit, so a failed exec does not run the
// parent's atexit handler, which would remove the temp folder.
[[noreturn]] void exec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

double since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Reads what is there without waiting long.
void drain(int fd, std::string& into, int wait_ms) {
    // Waits up to wait_ms for the first data only; after that wait_ms is 0, so it returns as soon
    // as nothing more is readable. It also stops on end of file or a read error, and does nothing
    // for fd < 0.
    pollfd p{fd, POLLIN, 0};
    while (fd >= 0 && poll(&p, 1, wait_ms) > 0) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        into.append(buf, static_cast<std::size_t>(n));
        wait_ms = 0;
    }
}

}  // namespace

// IC9100_MONITOR wins when set and non-empty, so the first word may be an emulator such as wine or
// qemu rather than the monitor.
std::vector<std::string> monitor_command() {
    const char* c = std::getenv("IC9100_MONITOR");
    return split(c && *c ? c : IC9100_MONITOR_PATH);
}

const std::string& prefix() {
    // Computed once per process. mkdtemp fills in the XXXXXX of the writable array, giving each
    // test process its own folder.
    static const std::string p = [] {
        const char* shared = std::getenv("IC9100_E2E_PREFIX");
        if (shared && *shared) return std::string(shared);
        char name[] = "/tmp/ic9100-e2e-XXXXXX";
        temp_dir = mkdtemp(name);
        std::atexit(remove_temp_dir);
        return temp_dir;
    }();
    return p;
}

bool under_wine() { return monitor_command()[0].find("wine") != std::string::npos; }

bool monitor_has_mqtt() {
    // A native build is taken to have MQTT; under Wine only IC9100_MONITOR_HAS_MQTT set to exactly
    // "1" says so.
    if (!under_wine()) return true;
    const char* has = std::getenv("IC9100_MONITOR_HAS_MQTT");
    return has != nullptr && std::string(has) == "1";
}

bool under_qemu() { return monitor_command()[0].find("qemu") != std::string::npos; }

radio start_radio(const std::vector<std::string>& options, const std::string& scenario) {
    static int count = 0;
    // The pid and a running count keep scenario files of parallel processes and repeated calls
    // apart.
    const std::string file = prefix() + "/scenario-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    std::ofstream(file, std::ios::binary) << scenario;

    int out[2];
    if (pipe(out) != 0) return {};
    radio r;
    r.pid = fork();
    if (r.pid == 0) {
        // Both of radio-sim's streams go into one pipe, which becomes its log.
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);  // never the test's own streams
        close(out[0]);
        close(out[1]);
        std::vector<std::string> argv = {IC9100_RADIO_SIM_PATH, "--prefix", prefix(), "--verbose"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(file);
        exec(argv);
    }
    close(out[1]);
    r.log_fd = out[0];
    // Non-blocking, so draining the log can never stall the test.
    fcntl(r.log_fd, F_SETFL, fcntl(r.log_fd, F_GETFL) | O_NONBLOCK);
    // Once the log holds "type ", the COM number is parsed from its "an IC-9100 is on COM" line;
    // when either is missing, com keeps its default and callers check it.
    if (wait_radio(r, "type ")) {
        const std::size_t at = r.log.find("radio-sim: an IC-9100 is on COM");
        if (at != std::string::npos) std::sscanf(r.log.c_str() + at, "radio-sim: an IC-9100 is on COM%d", &r.com);
    }
    return r;
}

// Under Wine a Unix path is given as drive Z: with backslashes: "/tmp/x/a.jsonl" becomes
// "Z:\tmp\x\a.jsonl".
std::string path_for_monitor(const std::string& path) {
    if (!under_wine()) return path;
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

std::string local_now(const char* format) {
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char text[64];
    strftime(text, sizeof text, format, &t);
    return text;
}

// The needle may be anywhere in the log gathered so far, including output from before this call.
bool wait_radio(radio& r, const std::string& needle, double seconds) {
    const auto start = clock_type::now();
    while (r.log.find(needle) == std::string::npos) {
        if (since(start) > seconds) return false;
        drain(r.log_fd, r.log, 20);
    }
    return true;
}

// Sets pid and log_fd to -1 at the end, so a second call does nothing.
void stop_radio(radio& r) {
    if (r.pid > 0) {
        kill(r.pid, SIGTERM);
        waitpid(r.pid, nullptr, 0);
    }
    if (r.log_fd >= 0) close(r.log_fd);
    r.pid = r.log_fd = -1;
}

namespace {

void redirect_input(const std::string& path) {
    const int in = open(path.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    close(in);
}

[[noreturn]] void exec_monitor(const std::vector<std::string>& argv) {
    // WINEPREFIX points Wine at the harness's folder, where radio-sim puts its COM links.
    // WINEDEBUG silences Wine's own messages in the error stream, and LC_ALL is removed because it
    // would override LANG.
    setenv("WINEPREFIX", prefix().c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    exec(argv);
}

std::string run_base() {
    static int count = 0;
    return prefix() + "/run-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

monitor launch(output_to out, const std::string& stdin_file, const std::vector<std::string>& argv) {
    monitor m;
    const std::string base = run_base();
    m.out_path = out == output_to::file ? base + ".out" : "";
    m.err_path = base + ".err";
    // An 80-column terminal with a UTF-8 locale, as an operator would have.
    winsize size{25, 80, 0, 0};
    int terminal = -1;
    // On failure the monitor is returned with no process, so waits on it time out.
    if (openpty(&m.console, &terminal, nullptr, nullptr, &size) != 0) return m;
    // Captured before the child runs, for terminal_as_before to compare against.
    tcgetattr(terminal, &m.terminal_before);
    m.pid = fork();
    if (m.pid == 0) {
        close(m.console);
        // Makes the terminal the child's controlling terminal and its three standard streams; the
        // files below then replace stdout and stderr.
        login_tty(terminal);
        // Without a file, output stays on the terminal and is read back into console_text by the
        // waits.
        if (!m.out_path.empty()) {
            const int fd = open(m.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
        const int err = open(m.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        close(err);
        if (!stdin_file.empty()) redirect_input(stdin_file);
        exec_monitor(argv);
    }
    // Held open, so that the terminal's settings outlive the monitor.
    m.terminal = terminal;
    fcntl(m.console, F_SETFL, fcntl(m.console, F_GETFL) | O_NONBLOCK);
    return m;
}

}  // namespace

monitor start_monitor(output_to out, const std::string& stdin_file, const std::vector<std::string>& args) {
    std::vector<std::string> command = monitor_command();
    command.insert(command.end(), args.begin(), args.end());
    return launch(out, stdin_file, command);
}

monitor start_detached(const std::vector<std::string>& args, const run_as* user, const std::string& program) {
    monitor m;
    const std::string base = run_base();
    m.out_path = base + ".out";
    m.err_path = base + ".err";
    const int out = open(m.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(m.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> command = monitor_command();
    // Replaces only the last word, so an emulator in front of the monitor stays.
    if (!program.empty()) command.back() = program;
    command.insert(command.end(), args.begin(), args.end());
    m.pid = fork();
    if (m.pid == 0) {
        setsid();  // no controlling terminal from here on
        redirect_input("/dev/null");
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Groups, then gid, then uid: once the uid is dropped the process may no longer change its
        // groups.
        if (user && (setgroups(user->groups.size(), user->groups.data()) != 0 || setgid(user->gid) != 0 ||
                     setuid(user->uid) != 0)) {
            std::perror("run as");
            _exit(127);
        }
        exec_monitor(command);
    }
    close(out);
    close(err);
    return m;
}

monitor start_monitor_in_shell(const std::string& script, const std::string& shell) {
    std::string command;
    for (const auto& word : monitor_command()) command += (command.empty() ? "" : " ") + word;
    // Set in the test process itself and inherited by the shell, so a script can run $MONITOR.
    setenv("MONITOR", command.c_str(), 1);
    return launch(output_to::file, "", {shell, "-c", script});
}

pid_t monitor_under(const monitor& shell) {
    // The shell's children, and theirs, are listed by the kernel.
    std::vector<pid_t> parents = {shell.pid};
    for (std::size_t i = 0; i < parents.size(); ++i) {
        // A breadth-first walk, where parents grows as it is read; only each process's main-thread
        // children file is used.
        std::istringstream children(proc_text(parents[i], "task/" + std::to_string(parents[i]) + "/children"));
        for (pid_t child; children >> child;) {
            // Its command line, not its name: under an emulator the process
            // is the emulator's, running the monitor.
            const std::string words = proc_text(child, "cmdline");
            if (words.find("ic9100-monitor") != std::string::npos) return child;
            parents.push_back(child);
        }
    }
    return -1;
}

std::string process_tree(pid_t pid) {
    std::string tree;
    std::vector<pid_t> pids = {pid};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        // Each thread's state and where in the kernel it waits: a hang shows
        // which process waits for which.
        DIR* tasks = opendir(("/proc/" + std::to_string(pids[i]) + "/task").c_str());
        // Children of every thread are added, not just those of the main thread.
        for (const dirent* task; tasks && (task = readdir(tasks));) {
            if (task->d_name[0] == '.') continue;
            const std::string base = std::string("task/") + task->d_name + "/";
            const std::string stat = proc_text(pids[i], base + "stat");
            // rfind, because the command name in parentheses may itself hold a ')'; the state
            // letter follows ") ". Each line reads like "1234/1235 S " plus the kernel wait
            // channel.
            const std::size_t at = stat.rfind(')');
            tree += std::to_string(pids[i]) + "/" + task->d_name + " " +
                    (at == std::string::npos || at + 2 >= stat.size() ? "?" : stat.substr(at + 2, 1)) + " " +
                    proc_text(pids[i], base + "wchan") + "\n";
            std::istringstream children(proc_text(pids[i], base + "children"));
            for (pid_t child; children >> child;) pids.push_back(child);
        }
        if (tasks) closedir(tasks);
    }
    return tree;
}

void type(monitor& m, const std::string& keys) {
    // Bytes written to the master side reach the monitor as typed keys.
    if (write(m.console, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("type");
}

bool terminal_as_before(const monitor& m) {
    termios now{};
    if (tcgetattr(m.terminal, &now) != 0) return false;
    const termios& b = m.terminal_before;
    // Compares modes and control characters only, not line speeds.
    return now.c_iflag == b.c_iflag && now.c_oflag == b.c_oflag && now.c_cflag == b.c_cflag &&
           now.c_lflag == b.c_lflag && std::memcmp(now.c_cc, b.c_cc, sizeof b.c_cc) == 0;
}

bool wait_reading_console(monitor& m, double seconds) {
    if (!under_wine()) return true;  // the terminal's line mode keeps what was typed
    const auto start = clock_type::now();
    for (;;) {
        termios t{};
        // Under Wine, keys typed before the program leaves canonical mode are not seen, so this
        // waits for ICANON to clear while draining the terminal.
        if (tcgetattr(m.console, &t) == 0 && !(t.c_lflag & ICANON)) return true;
        if (since(start) > seconds) return false;
        drain(m.console, m.console_text, 5);
    }
}

bool answer_prompt(monitor& m, const std::string& text, int nth) {
    const auto start = clock_type::now();
    for (;;) {
        const std::string err = file_text(m.err_path);
        int prompts = 0;
        for (const std::string& prompt : {texts::PROMPT, texts::PROMPT_UTF8})
            for (std::size_t at = 0; (at = err.find(prompt, at)) != std::string::npos; at += prompt.size()) ++prompts;
        if (prompts >= nth) break;
        if (since(start) > 20) return false;
        // Draining keeps the terminal's output from filling up and blocking the monitor while it
        // waits.
        drain(m.console, m.console_text, 10);
    }
    if (!wait_reading_console(m)) return false;
    // A carriage return, as the Enter key sends on a raw terminal.
    type(m, text + "\r");
    return true;
}

bool end_with_esc(monitor& m, const std::string& last_key) {
    type(m, "\x1B");
    // Without its line end, which --utf8 makes LF.
    if (!wait_for(m, m.err_path, texts::FAREWELL.substr(0, texts::FAREWELL.size() - 2))) return false;
    type(m, last_key);
    return wait_exit(m);
}

bool wait_for(monitor& m, const std::string& path, const std::string& needle, double seconds) {
    return wait_for_count(m, path, needle, 1, seconds);
}

bool wait_for_count(monitor& m, const std::string& path, const std::string& needle, std::size_t count,
                    double seconds) {
    const auto start = clock_type::now();
    for (;;) {
        drain(m.console, m.console_text, 10);
        const std::string text = path.empty() ? m.console_text : file_text(path);
        std::size_t found = 0;
        // Counting stops at count; occurrences do not overlap. An empty path means the terminal
        // text rather than a file.
        for (std::size_t at = text.find(needle); at != std::string::npos && found < count;
             at = text.find(needle, at + needle.size()))
            ++found;
        if (found >= count) return true;
        if (since(start) > seconds) return false;
    }
}

bool wait_exit(monitor& m, double seconds) {
    const auto start = clock_type::now();
    // A status below 0 marks a monitor not yet reaped; the raw wait status is kept for exit_code.
    while (m.status < 0) {
        drain(m.console, m.console_text, 10);
        int status;
        if (waitpid(m.pid, &status, WNOHANG) == m.pid) m.status = status;
        else if (since(start) > seconds) return false;
    }
    // Collects what the monitor wrote just before it ended.
    drain(m.console, m.console_text, 0);
    return true;
}

// Reaps the monitor if it did end within the time.
bool still_running_after(monitor& m, double seconds) { return !wait_exit(m, seconds); }

void kill_monitor(monitor& m) {
    // Only an unreaped monitor is killed; both terminal ends are closed either way.
    if (m.pid > 0 && m.status < 0) {
        kill(m.pid, SIGKILL);
        waitpid(m.pid, nullptr, 0);
    }
    if (m.console >= 0) close(m.console);
    if (m.terminal >= 0) close(m.terminal);
    m.console = m.terminal = -1;
}

std::string proc_text(pid_t pid, const std::string& name) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    char buf[4096];
    // Empty when the process is gone or the file cannot be read.
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
    return text;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace e2e

namespace e2e {

// Bound to a free loopback port but never listening, so connections to it are refused while the
// port stays taken; the caller owns and closes the descriptor.
int hold_refusing_port(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

double cpu_seconds(pid_t pid) {
    const std::string all = proc_text(pid, "stat");
    if (all.empty()) return 0;
    // utime and stime are fields 14 and 15; the name in field 2 may hold spaces.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i >= 14) ticks += std::stoull(f);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// -1 when the monitor was ended by a signal rather than exiting.
int exit_code(const monitor& m) { return WIFEXITED(m.status) ? WEXITSTATUS(m.status) : -1; }

std::string line_holders(const radio& r) {
    // The line as radio-sim named it: "... is on COMn (link -> /dev/pts/N)".
    const std::size_t on = r.log.find("is on COM");
    // The pts path lies between " -> " and the next ')'.
    const std::size_t from = r.log.find(" -> ", on), to = r.log.find(')', from);
    struct stat line;
    if (on == std::string::npos || from == std::string::npos || to == std::string::npos ||
        stat(r.log.substr(from + 4, to - from - 4).c_str(), &line) != 0)
        return "";
    char id[64];
    // The line's "major:minor:inode" key, in the form /proc/locks uses, with the device numbers in
    // hex.
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(line.st_dev), minor(line.st_dev),
                  static_cast<unsigned long>(line.st_ino));
    std::istringstream locks(file_text("/proc/locks"));
    std::string holders;
    for (std::string entry; std::getline(locks, entry);) {
        std::istringstream fields(entry);
        std::string number, kind, mode, access, pid, file;
        // A /proc/locks entry: number, lock kind, mode, access, pid, then the device and inode
        // key.
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (file != id) continue;
        std::string command = proc_text(std::atoi(pid.c_str()), "cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        holders += kind + " by pid " + pid + ": " + command + "\n";
    }
    return holders;
}

void RadioAndMonitor::TearDown() {
    // A failure that waited in vain is explained by what both sides said.
    if (HasFailure()) {
        drain(sim.log_fd, sim.log, 0);
        std::fprintf(stderr,
                     "--- radio-sim:\n%s--- monitor's error stream:\n%s\n--- its output:\n%s\n"
                     "--- its processes (pid/thread, state, kernel wait):\n%s"
                     "--- locks on the radio's line (a program other than the monitor has it):\n%s"
                     "--- the monitor's terminal: %s\n---\n",
                     sim.log.c_str(), file_text(mon.err_path).c_str(),
                     mon.out_path.empty() ? mon.console_text.c_str() : file_text(mon.out_path).c_str(),
                     mon.status < 0 ? process_tree(mon.pid).c_str() : "", line_holders(sim).c_str(),
                     mon.terminal >= 0 && ttyname(mon.terminal) ? ttyname(mon.terminal) : "none");
    }
    kill_monitor(mon);
    stop_radio(sim);
}

void RadioAndMonitor::start_radio_with(const std::vector<std::string>& options, const std::string& scenario) {
    sim = start_radio(options, scenario);
    // A fatal assertion here ends only this helper; the test goes on unless it checks for a fatal
    // failure.
    ASSERT_GT(sim.com, 0) << sim.log;
}

void RadioAndMonitor::start_answered(const std::vector<std::string>& args) {
    mon = start_monitor(output_to::file, "", args);
    ASSERT_TRUE(answer_prompt(mon, com())) << file_text(mon.err_path);
}

void RadioAndMonitor::finish(monitor& m) {
    ASSERT_TRUE(end_with_esc(m)) << file_text(m.err_path);
    EXPECT_EQ(exit_code(m), 0) << m.status;
}

std::string unpacked_folder() {
    // Needs IC9100_MONITOR set; its last word is taken as the program's path.
    const std::string command = std::getenv("IC9100_MONITOR");
    const std::filesystem::path exe = command.substr(command.rfind(' ') + 1);
    // A space in the folder's name tests launching from a path that holds one.
    const std::filesystem::path folder = prefix() + "/unpacked " + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    for (const char* name : {"ic9100-monitor.exe", "start-with-log.bat"})
        std::filesystem::copy_file(exe.parent_path() / name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    return folder.string();
}

monitor start_launcher(const std::string& folder) {
    setenv("LAUNCHER", (folder + "/start-with-log.bat").c_str(), 1);
    // ${MONITOR%% *} keeps the command's first word, the emulator, and the LAUNCHER pattern turns
    // each '/' into '\' after drive Z:; exec lets the shell's pid become the emulator's.
    return start_monitor_in_shell("cd / && exec ${MONITOR%% *} cmd /c \"Z:${LAUNCHER//\\//\\\\}\"");
}

}  // namespace e2e
