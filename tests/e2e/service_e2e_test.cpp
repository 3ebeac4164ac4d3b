// The monitor started unattended: the port named on the command line, and
// waited for when it is not there yet; no terminal and no keyboard, ended
// by a signal. Run against both builds where both can.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
using namespace e2e::texts;
namespace fs = std::filesystem;

const std::string NOT_FOUND = crlf(::monitor::LINE_NOT_FOUND);

int exit_code(const monitor& m) { return WIFEXITED(m.status) ? WEXITSTATUS(m.status) : -1; }

class Unattended : public ::testing::Test {
  protected:
    void TearDown() override {
        kill_monitor(mon);
        stop_radio(sim);
    }
    radio sim;
    monitor mon;
};

// A service may start before the cable is plugged in: said once, and
// monitored as soon as the port is there; no question is ever asked.
TEST_F(Unattended, ComThatIsNotThereYetIsWaitedFor) {
    // A number that names no serial device of this machine until radio-sim
    // links it (COM n without a link is /dev/ttyS(n-1)).
    const std::string com = std::to_string(160 + getpid() % 40);
    mon = start_monitor(output_to::file, "", {"--com", com});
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

}  // namespace
