// The monitor started unattended: the port named on the command line, and
// waited for when it is not there yet; no terminal and no keyboard, ended
// by a signal. Run against both builds where both can.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
using namespace e2e::texts;
namespace fs = std::filesystem;

const std::string NOT_FOUND = crlf(::monitor::LINE_NOT_FOUND);


using Unattended = RadioAndMonitor;

// A service may start before the cable is plugged in: said once, and
// monitored as soon as the port is there; no question is ever asked.
TEST_F(Unattended, ComThatIsNotThereYetIsWaitedFor) {
    // A number that names no serial device of this machine until radio-sim
    // links it (COM n without a link is /dev/ttyS(n-1)).
    const std::string com = std::to_string(160 + getpid() % 40);
    const std::string record = prefix() + "/wait-" + std::to_string(getpid()) + ".jsonl";
    mon = start_monitor(output_to::file, "", {"--com", com, "--json", record});
    ASSERT_TRUE(wait_for(mon, mon.out_path, NOT_FOUND)) << file_text(mon.err_path);
    EXPECT_TRUE(still_running_after(mon, 1.5));
    sim = start_radio({"--com", com}, "await 2\nmessage \"plugged in late\"\n");
    ASSERT_EQ(std::to_string(sim.com), com) << sim.log;
    ASSERT_TRUE(wait_for(mon, mon.out_path, "plugged in late")) << file_text(mon.out_path);
    EXPECT_EQ(file_text(mon.out_path), NOT_FOUND + READY + "Msg:plugged in late     \r\n");
    ASSERT_TRUE(wait_reading_console(mon));
    ASSERT_TRUE(end_with_esc(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.err_path), BANNER + FAREWELL);
    // The record names the device tried: here, with no link in the prefix
    // yet, the serial port COM n falls back to.
    const std::string json = file_text(record);
    const std::string tried = under_wine() ? R"(\\\\.\\COM)" + com : "/dev/ttyS" + std::to_string(std::stoi(com) - 1);
    EXPECT_NE(json.find(R"("event":"line_wait","port":")" + tried + R"(","device":")" + tried + "\"}"), std::string::npos)
        << json;
    EXPECT_LT(json.find("line_wait"), json.find(R"("event":"ready")")) << json;
    fs::remove(record);
}

// Linux: the device's own path (as /dev/serial/by-id/... names a cable);
// Windows: a bare COM name, which Windows finds only as \\.\COMn from COM10.
TEST_F(Unattended, DeviceOpensWithoutAsking) {
    sim = start_radio({}, "await 2\nmessage \"by its path\"\n");
    ASSERT_GT(sim.com, 0) << sim.log;
    const std::string link = prefix() + "/dosdevices/com" + std::to_string(sim.com);
    const std::string device = under_wine() ? "COM" + std::to_string(sim.com) : fs::read_symlink(link).string();
    mon = start_monitor(output_to::file, "", {"--device", device});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "by its path")) << file_text(mon.out_path) << file_text(mon.err_path);
    EXPECT_EQ(file_text(mon.out_path), READY + "Msg:by its path         \r\n");
    ASSERT_TRUE(wait_reading_console(mon));
    ASSERT_TRUE(end_with_esc(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.err_path), BANNER + FAREWELL);
}

// A pseudo-terminal keeps TIOCEXCL after its last close while its other
// side is open: then nobody but root could open the line after us.
bool port_free(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    int exclusive = 1;
    ioctl(fd, TIOCGEXCL, &exclusive);
    close(fd);
    return exclusive == 0;
}

// No terminal, standard input /dev/null: nothing waits for a key, the
// monitor monitors until a signal ends it as that signal, every line kept
// and the port free. Without a port named it ends at the prompt, as at the
// end of any standard input.
TEST_F(Unattended, WithoutTerminalItRunsUntilASignal) {
    if (under_wine()) GTEST_SKIP() << "POSIX sessions and signals: the Linux build's";
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        sim = start_radio({}, "await 2\nmessage \"nobody at the keys\"\n");
        ASSERT_GT(sim.com, 0) << sim.log;
        mon = start_detached({"--com", std::to_string(sim.com)});
        ASSERT_TRUE(wait_for(mon, mon.out_path, "nobody at the keys")) << file_text(mon.err_path);
        EXPECT_TRUE(still_running_after(mon, 0.5));
        kill(mon.pid, signal_number);
        ASSERT_TRUE(wait_exit(mon));
        EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == signal_number) << mon.status;
        EXPECT_EQ(file_text(mon.out_path), READY + "Msg:nobody at the keys  \r\n");
        EXPECT_EQ(file_text(mon.err_path), BANNER);
        EXPECT_TRUE(port_free(prefix() + "/dosdevices/com" + std::to_string(sim.com)));
        stop_radio(sim);
    }

    mon = start_detached({});
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT);
}

// The instance's name for a device path, as systemd-escape --path makes
// it for the paths here (letters, digits and slashes).
std::string instance_of(const std::string& device) {
    std::string name = device.substr(device.find_first_not_of('/'));
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

// The specifiers the unit uses, for the instance of device: %f, %i, %H.
std::string with_specifiers(std::string text, const std::string& device) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const std::pair<std::string, std::string> specifiers[] = {{"%f", device}, {"%i", instance_of(device)}, {"%H", host}};
    for (const auto& [specifier, value] : specifiers)
        for (std::size_t at; (at = text.find(specifier)) != std::string::npos;) text.replace(at, 2, value);
    return text;
}

// The unit's ExecStart line, its words as systemd splits this one (no
// quotes in it), with the program, the device (%f, %i) and the state
// directory put where this test has them; its Environment lines set here.
std::vector<std::string> exec_start(const std::string& program, const std::string& device, const std::string& state) {
    std::ifstream unit(IC9100_SERVICE_UNIT);
    std::vector<std::string> words;
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("Environment=", 0) == 0) {
            const std::string setting = with_specifiers(line.substr(std::string("Environment=").size()), device);
            setenv(setting.substr(0, setting.find('=')).c_str(), setting.substr(setting.find('=') + 1).c_str(), 1);
        }
        if (line.rfind("ExecStart=", 0) != 0) continue;
        std::istringstream in(with_specifiers(line.substr(std::string("ExecStart=").size()), device));
        for (std::string w; in >> w;) {
            if (w == "/usr/bin/ic9100-monitor") w = program;
            if (w.rfind("/var/lib/ic9100-monitor/", 0) == 0) w = state + w.substr(w.rfind('/'));
            words.push_back(w);
        }
    }
    return words;
}

// What the service runs, run as the unit runs it: an unprivileged user whose
// only other group is dialout, no terminal, standard input /dev/null; the
// journal gets UTF-8 text, the state directory the instance's own JSON
// record, every event naming the device; SIGTERM (a
// stop) ends it with every line kept and the port free.
TEST_F(Unattended, ServiceCommandAsTheUnitRunsIt) {
    if (under_wine()) GTEST_SKIP() << "a systemd service: the Linux build's";
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const passwd* nobody = getpwnam("nobody");
    const group* dialout = getgrnam("dialout");
    ASSERT_TRUE(nobody && dialout) << "the users and groups of a Debian system";
    run_as user{nobody->pw_uid, nobody->pw_gid, {dialout->gr_gid}};

    sim = start_radio({}, "await 2\n"
                          "callsign 01 \"N3HAM\" \"ID51\" \"CQCQCQ\" \"N0RPT  C\" \"N0RPT  G\"\n"
                          "message \"\\xBA\\xDD\\xCA\\xDE\\xDD\\xDC 73\"\n");
    ASSERT_GT(sim.com, 0) << sim.log;
    // The line as udev leaves a serial device: root's, for dialout.
    const std::string device = fs::read_symlink(prefix() + "/dosdevices/com" + std::to_string(sim.com));
    ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    // The state directory systemd makes for the dynamic user, and the
    // program where that user may run it.
    char state_name[] = "/tmp/ic9100-state-XXXXXX";
    const std::string state = mkdtemp(state_name);
    ASSERT_EQ(chown(state.c_str(), user.uid, user.gid), 0);
    const std::string program = state + "/ic9100-monitor";
    fs::copy_file(monitor_command().back(), program);
    fs::permissions(state, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

    const std::vector<std::string> line = exec_start(program, device, state);
    ASSERT_FALSE(line.empty()) << "no ExecStart in " IC9100_SERVICE_UNIT;
    mon = start_detached(std::vector<std::string>(line.begin() + 1, line.end()), &user, program);
    unsetenv("IC9100_STATION");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "Msg:")) << file_text(mon.err_path);
    EXPECT_TRUE(still_running_after(mon, 0.5));
    kill(mon.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_TRUE(WIFSIGNALED(mon.status) && WTERMSIG(mon.status) == SIGTERM) << mon.status;

    EXPECT_EQ(file_text(mon.out_path), "IC-9100 recieving ready\n"
                                       "N3HAM     /ID51   CQCQCQ     N0RPT  C   N0RPT  G  RPT?\n"
                                       "Msg:\uFF7A\uFF9D\uFF8A\uFF9E\uFF9D\uFF9C 73           \n");
    // The journal gets standard error too: no CR, which it would show as binary.
    EXPECT_EQ(file_text(mon.err_path), ::monitor::BANNER);
    // Two radios, two records: each named after its instance.
    const std::string record = file_text(state + "/" + instance_of(device) + ".jsonl");
    const std::string from_device = ",\"device\":\"" + device + "\"}";
    EXPECT_NE(record.find(R"("event":"ready")" + from_device), std::string::npos) << record;
    for (std::size_t from = 0, end; (end = record.find('\n', from)) != std::string::npos; from = end + 1)
        EXPECT_EQ(record.substr(from, end - from).ends_with(from_device), true) << record.substr(from, end - from);
    EXPECT_NE(record.find(R"("my":"N3HAM","suffix":"ID51","ur":"CQCQCQ")"), std::string::npos) << record;
    EXPECT_NE(record.find("\"text\":\"\uFF7A\uFF9D\uFF8A\uFF9E\uFF9D\uFF9C 73\""), std::string::npos) << record;
    EXPECT_TRUE(port_free(device));
    fs::remove_all(state);
}

}  // namespace
