// What a real station does to the monitor: readers that go away, stray
// signals, Ctrl-Z with and without a shell, closed streams, a port that is
// the console, a cable pulled and plugged back. The terminal always ends as
// it was found, and the port is free for the next program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "log_stamp.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
namespace fs = std::filesystem;

using texts::LINE_LOST;
using texts::OPEN_ERROR;
using texts::READY;

std::string link_of(int com) { return prefix() + "/dosdevices/com" + std::to_string(com); }

// A pseudo-terminal keeps TIOCEXCL after its last close while its other side
// is open: then nobody but root could open the line after us.
bool port_left_exclusive(int com) {
    const int fd = open(link_of(com).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return true;
    int exclusive = 1;
    ioctl(fd, TIOCGEXCL, &exclusive);
    close(fd);
    return exclusive != 0;
}

char state_of(pid_t pid) {
    const std::string all = proc_text(pid, "stat");
    const std::size_t at = all.rfind(')');
    return at == std::string::npos || at + 2 >= all.size() ? '?' : all[at + 2];
}

bool key_by_key(const monitor& m) {
    termios t{};
    return tcgetattr(m.terminal, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
}

bool wait_until(const std::function<bool()>& done, double seconds = 10) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

class Station : public RadioAndMonitor {
  protected:
    void SetUp() override {
        if (under_wine()) GTEST_SKIP() << "POSIX signals, sessions and descriptors: the Linux build's";
    }
    // The monitor answered and monitoring, its terminal key by key.
    void start_watching(const std::vector<std::string>& args = {}) {
        start_answered(args);
        ASSERT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.out_path);
        ASSERT_TRUE(wait_until([&] { return key_by_key(mon); }));
    }
    // The monitor as a job of a shell with job control (bash, unless
    // shell names another), stopped by Ctrl-Z while monitoring; then the
    // shell runs after_stop, reading its lines from the terminal; each time
    // fg in it returns, the shell says so again. Returns the monitor's own
    // process.
    pid_t stopped_under_shell(const std::string& after_stop, const std::string& shell = "/bin/bash") {
        // The shell takes job control on the terminal behind its standard error.
        mon = start_monitor_in_shell("exec 3>&2 2>/dev/tty; set -m; $MONITOR 2>&3; echo " + SHELL_HAS_IT + " >&3;" +
                                         after_stop,
                                     shell);
        EXPECT_TRUE(answer_prompt(mon, com()));
        EXPECT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.out_path) << file_text(mon.err_path);
        const pid_t monitor_pid = monitor_under(mon);
        stop_with_ctrl_z(monitor_pid, 1);
        return monitor_pid;
    }
    // Ctrl-Z while monitoring: stopped, and the shell has the terminal for
    // the nth time.
    void stop_with_ctrl_z(pid_t monitor_pid, int nth) {
        EXPECT_TRUE(wait_until([&] { return key_by_key(mon); }));
        type(mon, "\x1A");
        EXPECT_TRUE(wait_until([&] {
            const std::string err = file_text(mon.err_path);
            int said = 0;
            for (std::size_t at = 0; (at = err.find(SHELL_HAS_IT, at)) != std::string::npos; ++at) ++said;
            return said >= nth;
        }));
        EXPECT_TRUE(wait_until([&] { return state_of(monitor_pid) == 'T'; }));
    }
    const std::string SHELL_HAS_IT = "shell-has-the-terminal";
};

// Every signal whose default ends the process puts the terminal back, lets
// go of the port and ends the process as that signal, in the loop and in
// the last wait, where Ctrl-C is a key and so the terminal's ISIG is off.
TEST_F(Station, EndingSignalsRestoreTheTerminalAndFreeThePort) {
    const int signals[] = {SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGTERM, SIGHUP, SIGRTMIN + 1};
    start_radio_with({}, "");
    for (const bool in_last_wait : {false, true}) {
        for (const int s : signals) {
            // qemu-user keeps the first host real-time signals for itself and
            // numbers the guest's differently: what is sent is not what the
            // program gets.
            if (s >= SIGRTMIN && under_qemu()) continue;
            SCOPED_TRACE(std::string(strsignal(s)) + (in_last_wait ? ", in the last wait" : ", in the loop"));
            start_watching();
            if (in_last_wait) {
                type(mon, "\x1B");
                ASSERT_TRUE(wait_for(mon, mon.err_path, texts::FAREWELL));
                ASSERT_TRUE(wait_until([&] {
                    termios t{};
                    return tcgetattr(mon.terminal, &t) == 0 && !(t.c_lflag & ISIG);
                }));
            }
            kill(mon.pid, s);
            ASSERT_TRUE(wait_exit(mon));
            EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == s) << mon.status;
            EXPECT_TRUE(terminal_as_before(mon));
            EXPECT_FALSE(port_left_exclusive(sim.com));
            kill_monitor(mon);
            mon = monitor{};
        }
    }
}

TEST_F(Station, EscFreesThePortForTheNextProgram) {
    start_radio_with({}, "");
    start_watching();
    finish();
    EXPECT_FALSE(port_left_exclusive(sim.com));
}

// `ic9100-monitor | head -c 10`: once the reader is gone the monitor ends as
// any member of a pipeline does, and the terminal is as it was.
TEST_F(Station, ReaderThatGoesAwayEndsItWithTheTerminalRestored) {
    start_radio_with({"--loop"}, "await 2\nmessage \"heard\"\npause 50\n");
    mon = start_monitor_in_shell("set -o pipefail; $MONITOR | head -c 10 >/dev/null");
    ASSERT_TRUE(answer_prompt(mon, com()));
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_TRUE(WIFEXITED(mon.status) && WEXITSTATUS(mon.status) == 128 + SIGPIPE) << mon.status;
    EXPECT_TRUE(terminal_as_before(mon));
}

// Under a job-control shell Ctrl-Z stops the monitor with the terminal handed
// back, and fg takes key-by-key mode up again.
TEST_F(Station, CtrlZUnderAShellStopsAndFgGoesOn) {
    start_radio_with({}, "");
    ASSERT_GT(stopped_under_shell("read -r _; fg"), 0);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(terminal_as_before(mon));
    type(mon, "\n");
    ASSERT_TRUE(wait_until([&] { return key_by_key(mon); })) << "fg takes key-by-key mode up again";
    finish();
    EXPECT_TRUE(terminal_as_before(mon));
}

// dash, unlike bash, neither saves a stopped job's terminal settings nor
// puts its own back: the terminal is as the monitor leaves it at each stop
// and at each fg, and only the monitor's own handlers make it right, round
// after round.
TEST_F(Station, CtrlZAndFgTwiceUnderAShellThatLeavesTheTerminalAlone) {
    start_radio_with({}, "");
    const pid_t monitor_pid =
        stopped_under_shell("read -r _; fg; echo " + SHELL_HAS_IT + " >&3; read -r _; fg", "/bin/dash");
    ASSERT_GT(monitor_pid, 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 2) stop_with_ctrl_z(monitor_pid, 2);
        ASSERT_FALSE(HasFailure());
        EXPECT_TRUE(terminal_as_before(mon)) << "stopped, the terminal is as it was";
        type(mon, "\n");  // the shell: fg
        ASSERT_TRUE(wait_until([&] { return key_by_key(mon); })) << "fg takes key-by-key mode up again";
    }
    finish();
    EXPECT_TRUE(terminal_as_before(mon));
}

// Under nohup (SIGHUP ignored from the start) a hang-up must not end the
// monitor: a signal ignored when it started stays ignored.
TEST_F(Station, SighupIgnoredAtTheStartStaysIgnored) {
    start_radio_with({}, "");
    mon = start_monitor_in_shell("echo " + com() + " | nohup $MONITOR");
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.err_path);
    const pid_t monitor_pid = monitor_under(mon);
    ASSERT_GT(monitor_pid, 0);
    ASSERT_TRUE(wait_until([&] { return key_by_key(mon); }));
    kill(monitor_pid, SIGHUP);
    EXPECT_TRUE(still_running_after(mon, 0.5));
    finish();
}

// Stopped with Ctrl-Z and then ended from the shell: `kill %1` sends SIGTERM
// and SIGCONT to a job that is now in the background. The monitor must end
// as SIGTERM ends it, with the shell's terminal left alone and the port
// free, not stop again on the terminal it no longer owns (SIGTTOU) halfway
// through letting go, where no signal but SIGKILL could end it.
TEST_F(Station, StoppedMonitorEndsWhenTheShellKillsIt) {
    start_radio_with({}, "");
    const pid_t monitor_pid = stopped_under_shell("read -r _; kill %1; read -r _");
    ASSERT_GT(monitor_pid, 0);
    ASSERT_FALSE(HasFailure());
    type(mon, "\n");  // the shell: kill %1
    const bool ended = wait_until([&] {
        const char state = state_of(monitor_pid);
        return state == 'Z' || state == '?';
    });
    EXPECT_TRUE(ended) << "still there, state " << state_of(monitor_pid);
    EXPECT_TRUE(terminal_as_before(mon));
    EXPECT_FALSE(port_left_exclusive(sim.com));
    if (!ended) kill(monitor_pid, SIGKILL);
}

// Started as a session leader (ssh -t host ic9100-monitor, xterm -e), the
// monitor has nobody to continue it: the kernel discards the stop and the
// monitor keeps monitoring.
TEST_F(Station, CtrlZWithNothingToContinueItKeepsMonitoring) {
    start_radio_with({}, "await 2\nmessage \"before ctrl-z\"\npause 1500\nmessage \"after ctrl-z\"\n");
    start_watching();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "before ctrl-z"));
    type(mon, "\x1A");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "after ctrl-z"));
    EXPECT_NE(state_of(mon.pid), 'T');
    EXPECT_TRUE(key_by_key(mon));
    finish();
    EXPECT_TRUE(terminal_as_before(mon));
}

// With standard output closed the port would take its descriptor and every
// line would go to the radio: a call-sign field holding a command frame
// would then be sent as that command. Only the setup frames may go out.
TEST_F(Station, ClosedStandardStreamsNeverReachTheLine) {
    start_radio_with({}, "await 2\n"
                         "callsign 01 \"\\xFE\\xFE\\x7C\\xE1\\x1C\\x00\\x01\\xFD\" \"\" \"CQCQCQ\" \"\" \"\"\n"
                         "message \"\\xFE\\xFE\\x7C\\xE1\\x1C\\x00\\x01\\xFD\"\n");
    mon = start_monitor_in_shell("$MONITOR >&- 2>&-");
    type(mon, com() + "\r");  // the terminal's line mode keeps it
    ASSERT_TRUE(wait_radio(sim, "from the controller: FE FE 7C E0 20 01 00 01 FD"));
    ASSERT_TRUE(wait_until([&] { return key_by_key(mon); }));
    usleep(500000);  // the reports arrive and are shown, on nothing
    type(mon, "\x1B");
    // The last wait, where Ctrl-C is a key: the port let go, then ISIG off.
    // ISIG alone is off too while the Esc itself is read, and a "k" typed
    // then would make the two one key sequence (Alt+k), not Esc.
    ASSERT_TRUE(wait_until([&] {
        termios t{};
        return !port_left_exclusive(sim.com) && tcgetattr(mon.terminal, &t) == 0 && !(t.c_lflag & ISIG);
    }));
    type(mon, "k");
    ASSERT_TRUE(wait_exit(mon)) << sim.log;
    EXPECT_TRUE(WIFEXITED(mon.status) && WEXITSTATUS(mon.status) == 0);
    wait_radio(sim, "never printed", 0.3);  // whatever else it has printed
    std::size_t frames = 0;
    for (std::size_t at = 0; (at = sim.log.find("from the controller:", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 2u) << sim.log;
    EXPECT_EQ(sim.log.find("E1 1C"), std::string::npos) << sim.log;
}

// A terminal window somebody works in: a pseudo-terminal that is the
// controlling terminal of a session of its own, as a new window's shell has.
struct terminal_window {
    int master = -1;
    pid_t session = -1;
    std::string name;
    void end_session() {
        if (session > 0) {
            kill(session, SIGKILL);
            waitpid(session, nullptr, 0);
        }
        session = -1;
    }
    ~terminal_window() {
        end_session();
        if (master >= 0) close(master);
    }
};

void open_terminal_window(terminal_window& w) {
    int slave = -1;
    ASSERT_EQ(openpty(&w.master, &slave, nullptr, nullptr, nullptr), 0);
    w.name = ttyname(slave);
    w.session = fork();
    if (w.session == 0) {
        close(w.master);
        login_tty(slave);
        pause();
        _exit(0);
    }
    close(slave);
    fcntl(w.master, F_SETFL, fcntl(w.master, F_GETFL) | O_NONBLOCK);
    // Field 7 of stat: the session's terminal, once login_tty has made it so.
    ASSERT_TRUE(wait_until([&] {
        const std::string all = proc_text(w.session, "stat");
        if (all.empty()) return false;
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string state, ppid, pgrp, sid, tty_nr = "0";
        fields >> state >> ppid >> pgrp >> sid >> tty_nr;
        return tty_nr != "0";
    }));
}

std::string read_available(int fd) {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// A COM link that leads to a terminal somebody uses, the operator's own
// (/dev/tty, or the /dev/pts/N they type in) or another session's: "open
// error" and the prompt again, the terminal untouched.
TEST_F(Station, PortThatIsSomebodysTerminalDoesNotOpen) {
    start_radio_with({}, "");
    terminal_window other;
    ASSERT_NO_FATAL_FAILURE(open_terminal_window(other));
    mon = start_monitor();
    char own_terminal[64] = "";
    ASSERT_EQ(ttyname_r(mon.terminal, own_terminal, sizeof own_terminal), 0);
    const std::string terminals[] = {"/dev/tty", own_terminal, other.name};
    int nth = 0;
    for (const std::string& terminal : terminals) {
        const int number = sim.com + 100 + nth;
        fs::create_symlink(terminal, link_of(number));
        ASSERT_TRUE(answer_prompt(mon, std::to_string(number), ++nth)) << terminal;
    }
    ASSERT_TRUE(answer_prompt(mon, com(), ++nth));
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    EXPECT_EQ(file_text(mon.out_path), OPEN_ERROR + OPEN_ERROR + OPEN_ERROR + READY);
    EXPECT_EQ(read_available(other.master), "") << "nothing written on the other window";
    ASSERT_TRUE(end_with_esc(mon));
    EXPECT_TRUE(terminal_as_before(mon));
    for (int i = 0; i < nth - 1; ++i) fs::remove(link_of(sim.com + 100 + i));
}

// radio-sim killed outright leaves its link, and the next terminal window
// may get the pseudo-terminal it names: the test points the link left
// behind at a window of its own, whatever number that got. While the line
// is away the monitor keeps waiting rather than take somebody's terminal;
// once nobody's session has it, it is a line like any other.
TEST_F(Station, WhileTheLineIsAwaySomebodysTerminalIsNotTaken) {
    start_radio_with({}, "");
    start_watching();
    const std::string link = link_of(sim.com);
    kill(sim.pid, SIGKILL);
    stop_radio(sim);
    ASSERT_TRUE(wait_for(mon, mon.out_path, LINE_LOST));
    terminal_window window;
    ASSERT_NO_FATAL_FAILURE(open_terminal_window(window));
    fs::remove(link);
    fs::create_symlink(window.name, link);
    EXPECT_TRUE(still_running_after(mon, 2.5));
    EXPECT_EQ(read_available(window.master), "") << "setup frames on somebody's screen";
    EXPECT_EQ(file_text(mon.out_path), READY + LINE_LOST);
    window.end_session();
    std::string line;
    EXPECT_TRUE(wait_until([&] {
        line += read_available(window.master);
        return line.find("\xFE\xFE\x7C\xE0") != std::string::npos;
    })) << "a terminal of no session is a line like any other";
    ASSERT_TRUE(end_with_esc(mon));
    fs::remove(link);
}

// A monitor killed outright (SIGKILL) cannot clear the exclusive flag, and
// then nobody but root could open radio-sim's line again: radio-sim clears
// it once the monitor's lock on the line is gone. The monitors run as
// nobody, since root opens through the flag anyway.
TEST_F(Station, AfterAMonitorIsKilledOutrightTheNextOneOpensTheLine) {
    std::string command = "$MONITOR";
    if (getuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) runs the monitors as nobody";
        // The program where nobody may run it: a checkout under root's home
        // is closed to nobody, and qemu-user, running as nobody, opens the
        // program itself (setpriv's own start of a native one still passes).
        std::vector<std::string> words = monitor_command();
        const std::string program = prefix() + "/ic9100-monitor-of-nobody";
        fs::copy_file(words.back(), program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                     fs::perms::group_read | fs::perms::others_read);
        words.back() = program;
        command = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
        for (const std::string& word : words) command += " " + word;
    }
    start_radio_with({}, "");
    if (getuid() == 0) {  // the way to the line, and the line, open to nobody
        fs::permissions(prefix(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                      fs::perms::group_read | fs::perms::others_read);
        fs::permissions(fs::read_symlink(link_of(sim.com)), fs::perms::owner_read | fs::perms::owner_write |
                                                               fs::perms::group_read | fs::perms::group_write |
                                                               fs::perms::others_read | fs::perms::others_write);
    }
    monitor killed = start_monitor_in_shell("exec " + command);
    ASSERT_TRUE(answer_prompt(killed, com()));
    ASSERT_TRUE(wait_for(killed, killed.out_path, READY)) << file_text(killed.out_path) << file_text(killed.err_path);
    ASSERT_TRUE(port_left_exclusive(sim.com));
    kill(killed.pid, SIGKILL);
    ASSERT_TRUE(wait_exit(killed));
    kill_monitor(killed);
    EXPECT_TRUE(wait_until([&] { return !port_left_exclusive(sim.com); }, 5)) << "the flag outlives the monitor";
    mon = start_monitor_in_shell("exec " + command);
    ASSERT_TRUE(answer_prompt(mon, com()));
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.out_path);
    EXPECT_EQ(file_text(mon.out_path), READY);
    ASSERT_TRUE(end_with_esc(mon));
}

// A cable pulled and plugged back: said once, the same COM port opened again
// by itself, the setup sent again and the ready line shown again; the heard
// log has the notice as well.
TEST_F(Station, CableThatComesBackIsMonitoredAgain) {
    const std::string log = prefix() + "/cable-" + std::to_string(getpid()) + ".log";
    start_radio_with({}, "await 2\npause 100\nmessage \"before the cable\"\n");
    start_watching({"--log", log});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "before the cable"));
    const std::string number = com();
    stop_radio(sim);  // its line hangs up and its link goes
    ASSERT_TRUE(wait_for(mon, mon.out_path, LINE_LOST));
    EXPECT_TRUE(still_running_after(mon, 2.5));  // tries again, quietly
    start_radio_with({"--com", number}, "await 2\npause 100\nmessage \"after the cable\"\n");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "after the cable")) << file_text(mon.out_path) << sim.log;
    EXPECT_EQ(file_text(mon.out_path), READY + "Msg:before the cable    \r\n" + LINE_LOST + READY +
                                           "Msg:after the cable     \r\n");
    finish();
    EXPECT_EQ(without_stamps(file_text(log)), file_text(mon.out_path));
    fs::remove(log);
}

}  // namespace

namespace {

// An operator's shell with job control, played step by step: each step is a
// line typed to the shell while it has the terminal, or a signal sent to the
// monitor from elsewhere.
//   "run" / "run &"  the monitor started in front / in the background (&)
//   "nohup &"        the same under nohup
//   "^Z"             Ctrl-Z typed while it is in front
//   "STOP", "CONT"   SIGSTOP, SIGCONT from another program
//   "bg", "fg"       the shell's own
struct job_steps {
    const char* name;
    std::vector<std::string> steps;
};
void PrintTo(const job_steps& j, std::ostream* os) { *os << j.name; }

class Jobs : public Station, public ::testing::WithParamInterface<job_steps> {
  protected:
    int shell_prompts() const {
        const std::string err = file_text(mon.err_path);
        int n = 0;
        for (std::size_t at = 0; (at = err.find("shell-ready", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    bool shell_reads_again(int prompts_before) {
        return wait_until([&] { return shell_prompts() > prompts_before; });
    }
    // Lines keep arriving in the file and the heard log.
    bool monitoring(const std::string& log) {
        const std::size_t out = file_text(mon.out_path).size(), logged = file_text(log).size();
        return wait_until([&] {
            return file_text(mon.out_path).size() > out && file_text(log).size() > logged;
        });
    }
};

TEST_P(Jobs, InTheBackgroundItMonitorsWithoutKeysAndInFrontKeyByKey) {
    start_radio_with({"--loop"}, "await 2\nmessage \"heard\"\npause 50\n");
    const std::string log = prefix() + "/jobs-" + std::to_string(getpid()) + ".log";
    // A shell leaves a loop whose job is stopped, so the script is written
    // out: each of its commands waits for a line typed at the terminal.
    const std::string run = "echo " + com() + " | $MONITOR --log " + log + " 2>&3";
    std::string script = "exec 3>&2 2>/dev/tty; set -m\n";
    for (const std::string& step : GetParam().steps) {
        if (step == "^Z" || step == "STOP" || step == "CONT") continue;
        const std::string command = step == "run"       ? run
                                    : step == "run &"   ? run + " &"
                                    : step == "nohup &" ? "echo " + com() + " | nohup $MONITOR --log " +
                                                              log + " 2>&3 &"
                                                        : step;
        script += "echo shell-ready >&3; read -r _; " + command + "\n";
    }
    mon = start_monitor_in_shell(script + "echo shell-ready >&3; read -r _");
    pid_t monitor_pid = -1;
    // A SIGSTOP leaves the terminal key by key, and bash puts back at the
    // end of a job what it found at fg: from then on the settings are not
    // the monitor's to answer for.
    bool terminal_is_the_shells = true;
    bool was_in_front = false;
    for (const std::string& step : GetParam().steps) {
        SCOPED_TRACE("step " + step);
        ASSERT_TRUE(wait_until([&] { return shell_prompts() > 0; }));
        const int prompts = shell_prompts();
        const bool in_front = step == "run" || step == "fg";
        if (step == "^Z" || step == "STOP") {
            if (step == "^Z") type(mon, "\x1A");
            else kill(monitor_pid, SIGSTOP);
            ASSERT_TRUE(wait_until([&] { return state_of(monitor_pid) == 'T'; }));
            if (was_in_front) {
                ASSERT_TRUE(shell_reads_again(prompts));
            }
            terminal_is_the_shells = terminal_is_the_shells && step == "^Z";
            was_in_front = false;
            continue;
        } else if (step == "CONT") {
            kill(monitor_pid, SIGCONT);
        } else {
            type(mon, "\n");
            if (!in_front) {
                ASSERT_TRUE(shell_reads_again(prompts));
            }
        }
        if (monitor_pid < 0) {
            ASSERT_TRUE(wait_until([&] { return (monitor_pid = monitor_under(mon)) > 0; }));
            ASSERT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.err_path);
        }
        was_in_front = in_front;
        EXPECT_TRUE(monitoring(log)) << "state " << state_of(monitor_pid);
        if (in_front) {
            EXPECT_TRUE(wait_until([&] { return key_by_key(mon); }, 2)) << "in front, keys one by one";
        } else if (terminal_is_the_shells) {
            EXPECT_TRUE(terminal_as_before(mon)) << "in the background the terminal is the shell's";
        }
    }
    ASSERT_TRUE(key_by_key(mon));
    type(mon, "\x1B");
    ASSERT_TRUE(wait_for(mon, mon.err_path, texts::FAREWELL));
    type(mon, "k");
    ASSERT_TRUE(wait_until([&] { return state_of(monitor_pid) == '?'; })) << "state " << state_of(monitor_pid);
    if (terminal_is_the_shells) {
        EXPECT_TRUE(wait_until([&] { return terminal_as_before(mon); }, 2));
    }
    fs::remove(log);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Jobs,
    ::testing::Values(job_steps{"StartedWithAmpersandThenFg", {"run &", "fg"}},
                      job_steps{"UnderNohup", {"nohup &", "fg"}},
                      job_steps{"CtrlZThenFg", {"run", "^Z", "fg"}},
                      job_steps{"CtrlZBgFg", {"run", "^Z", "bg", "fg"}},
                      job_steps{"BackAndForthTwice", {"run &", "fg", "^Z", "bg", "fg", "^Z", "bg", "fg"}},
                      job_steps{"SigstopBgFg", {"run", "STOP", "bg", "fg"}},
                      job_steps{"SigstopSigcontFg", {"run", "STOP", "CONT", "fg"}},
                      job_steps{"InTheBackgroundSigstopSigcontFg", {"run &", "STOP", "CONT", "fg"}}),
    [](const ::testing::TestParamInfo<job_steps>& info) { return std::string(info.param.name); });

}  // namespace
