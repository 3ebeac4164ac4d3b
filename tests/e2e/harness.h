// Runs the real monitor the way an operator does: its console is a
// pseudo-terminal that the test types into, its serial line is radio-sim's.
// The program to run comes from IC9100_MONITOR (for instance
// "wine build-win/ic9100-monitor.exe"), else the native build.
#pragma once

#include "web_client.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace e2e {

// A build under a sanitizer: its memory figures are the sanitizer's more
// than the program's, so the bounds on them are not checked there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// The Wine prefix whose dosdevices/comN links name the COM ports: shared by
// the whole run (IC9100_E2E_PREFIX), else a private folder per process.
const std::string& prefix();
// True when the monitor under test runs under Wine.
bool under_wine();
// Whether the monitor under test has a broker client: the native build's
// tests run only where it has one; a Windows build's tree says whether it
// was built with one (IC9100_MONITOR_HAS_MQTT, set by CTest).
bool monitor_has_mqtt();
// The path as the monitor under test takes it: a Windows path under Wine.
std::string path_for_monitor(const std::string& path);
// The local time now, to the second, in a strftime format.
std::string local_now(const char* format = "%Y-%m-%d %H:%M:%S");
// True when the monitor is a build for another processor, run by qemu-user.
bool under_qemu();

struct radio {
    pid_t pid = -1;
    int com = 0;
    int log_fd = -1;   // its standard output: the COM line, then --verbose frames
    std::string log;
};

// Starts radio-sim with the options and scenario text; returns once its COM
// port is published.
radio start_radio(const std::vector<std::string>& options, const std::string& scenario);
// Waits until the radio has printed needle; false on time-out.
bool wait_radio(radio& r, const std::string& needle, double seconds = 20);
void stop_radio(radio& r);

enum class output_to { file, console };

struct monitor {
    pid_t pid = -1;
    int console = -1;          // the terminal's side we type into and read
    int terminal = -1;         // the monitor's side, kept open here too
    termios terminal_before{}; // its settings before the monitor started
    std::string console_text;  // everything the terminal showed
    std::string out_path, err_path;
    int status = -1;           // wait status once it has ended
};

// stdin_file empty: standard input is the console, as when typed. args go
// on the monitor's command line.
monitor start_monitor(output_to out = output_to::file, const std::string& stdin_file = "",
                      const std::vector<std::string>& args = {});
// The monitor as a service runs it: in a session of its own without a
// terminal, standard input from /dev/null, output and error to files. With
// a user (the test runs as root) it runs as that user, its groups only
// those given: the unit's user and its SupplementaryGroups.
struct run_as {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
// program, if given, is run in place of the monitor's own file (through
// the same emulator, if any).
monitor start_detached(const std::vector<std::string>& args, const run_as* user = nullptr,
                       const std::string& program = "");
// The monitor's own command (IC9100_MONITOR, else the native build), split.
std::vector<std::string> monitor_command();
// The monitor started by a shell, as bash -c script (or another shell's),
// with its command in $MONITOR: for pipelines, closed streams and job
// control. pid is the shell's.
monitor start_monitor_in_shell(const std::string& script, const std::string& shell = "/bin/bash");
// The monitor's own process under a shell started as above; -1 if none.
pid_t monitor_under(const monitor& shell);
void type(monitor& m, const std::string& keys);
// Waits until the monitor reads its console: under Wine that is when the
// terminal leaves line mode. Wine throws away what was typed before.
bool wait_reading_console(monitor& m, double seconds = 20);
// Types the answer to the nth prompt once that prompt is on the screen and
// the console reads, as an operator does.
bool answer_prompt(monitor& m, const std::string& text, int nth = 1);
// Esc, the farewell, one more key: true once the monitor has ended.
bool end_with_esc(monitor& m, const std::string& last_key = "k");
// Waits until a file (or the console, path empty) holds needle.
bool wait_for(monitor& m, const std::string& path, const std::string& needle, double seconds = 20);
// Waits until needle is there count times: reports that keep flowing.
bool wait_for_count(monitor& m, const std::string& path, const std::string& needle, std::size_t count,
                    double seconds = 20);
bool wait_exit(monitor& m, double seconds = 20);
// True while the monitor keeps running for the given time.
bool still_running_after(monitor& m, double seconds);
void kill_monitor(monitor& m);
// The terminal's settings are what they were before the monitor ran.
bool terminal_as_before(const monitor& m);
std::string file_text(const std::string& path);
// A file of /proc/<pid>, or "" once the process is gone: an ifstream throws
// when a process ends while its file is read.
std::string proc_text(pid_t pid, const std::string& name);
// A process and its descendants, a line per thread: its state and what it
// waits for in the kernel.
std::string process_tree(pid_t pid);
// The locks on radio-sim's line, a line each: the kind, the holder's pid and
// command line.
std::string line_holders(const radio& r);
// Ends whatever a test started, however the test ends.
struct cleanup {
    radio& sim;
    monitor& mon;
    ~cleanup() {
        kill_monitor(mon);
        stop_radio(sim);
    }
};

// A free TCP port on 127.0.0.1 (the broker's, the page's): free_port, in
// web_client.h.
// A port of 127.0.0.1 where nothing listens, held until the returned
// socket is closed: bound and not listening, so that a connection to it
// is refused at once and no broker that a test running beside this one
// starts on a free port can take it meanwhile (a monitor would then be
// connected and told so, as it should). -1 when none could be had.
int hold_refusing_port(int* port);

// The folder the Windows zip unpacks into, the launcher (start-with-log.bat)
// and the .exe of IC9100_MONITOR side by side; its name has a space and is
// no folder cmd starts in.
std::string unpacked_folder();
// The command that runs that launcher as a double-click does: cmd, started
// from the prefix's root, not from the launcher's folder, as Explorer may.
monitor start_launcher(const std::string& folder);

// User and system CPU time of a process so far, in seconds.
double cpu_seconds(pid_t pid);

// The status the monitor ended with; -1 when a signal ended it.
int exit_code(const monitor& m);

// What the tests of a monitor against a radio share: both are ended
// however a test ends.
class RadioAndMonitor : public ::testing::Test {
  protected:
    void TearDown() override;
    // radio-sim with its options and scenario, its COM port published.
    void start_radio_with(const std::vector<std::string>& options, const std::string& scenario);
    std::string com() const { return std::to_string(sim.com); }
    // The monitor, args on its command line, with the radio's COM number
    // typed at its prompt.
    void start_answered(const std::vector<std::string>& args = {});
    // Esc, the farewell, one more key, and status 0.
    void finish(monitor& m);
    void finish() { finish(mon); }
    radio sim;
    monitor mon;
};

}  // namespace e2e
