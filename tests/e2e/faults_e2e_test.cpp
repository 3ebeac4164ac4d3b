// The real monitor against what goes wrong: a line that vanishes, noise,
// over-long frames, odd answers. Nothing that was complete may be lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "harness.h"
#include "report_layout.h"
#include "texts.h"

namespace {

using namespace e2e;

using e2e::monitor;
using texts::LINE_LOST;
using texts::OPEN_ERROR;
using texts::READY;

class Faults : public RadioAndMonitor {
  protected:
    void start_watching(const std::vector<std::string>& options, const std::string& scenario) {
        start_radio_with(options, scenario);
        start_answered();
    }
};

TEST_F(Faults, LineThatVanishesKeepsThePaceAndEscStillEnds) {
    start_watching({}, "await 2\nmessage \"before the cable\"\n");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "before the cable"));
    kill(sim.pid, SIGKILL);  // its side of the line is gone at once
    waitpid(sim.pid, nullptr, 0);
    sim.pid = -1;
    // and its device with it, as a pulled USB adapter's: the link left
    // behind could lead to a pseudo-terminal number given to another test.
    std::filesystem::remove(prefix() + "/dosdevices/com" + std::to_string(sim.com));
    const double before = cpu_seconds(mon.pid);
    EXPECT_TRUE(still_running_after(mon, 3.0));
    const double used = cpu_seconds(mon.pid) - before;
    RecordProperty("cpu_seconds_in_3s", std::to_string(used));
    if (under_wine()) {
        // Wine's ReadFile spins inside itself for the whole read time-out
        // on a line that has hung up; the program's loop is not the cause.
        std::printf("note: under Wine the CPU bound is not checked (%.2f s used in 3 s)\n", used);
    } else {
        EXPECT_LT(used, 0.15) << "over 5% of a core while the line is gone: the loop spins";
    }
    finish();
    const std::string shown = READY + "Msg:before the cable    \r\n";
    if (under_wine() && file_text(mon.out_path) == shown)
        std::printf("note: Wine did not report the line as gone\n");
    else
        EXPECT_EQ(file_text(mon.out_path), shown + LINE_LOST) << "said once, however long the line is away";
}

TEST_F(Faults, NoiseAndOverlongFramesOnlyEverGiveWholeLines) {
    if (under_wine())
        GTEST_SKIP() << "Wine's serial emulation at times loses a full-speed noise stream: after a few KiB "
                        "the line is empty though the program never read it";
    std::mt19937 random(9100);
    std::ostringstream scenario;
    scenario << "await 2\n";
    // Frames of 300 and 3000 bytes: the buffer's ceiling, and then some.
    scenario << "hex FE FE E0 7C 20 00 01 00 01 41*291 FD\n";
    scenario << "hex FE FE E0 7C 20 01 01 42*2993 FD\n";
    // 1 MiB of noise; every 16th piece starts a report frame afresh, to be
    // ended by whichever FD the noise brings next.
    for (int line = 0; line < 4096; ++line) {
        scenario << "hex";
        if (line % 16 == 0) scenario << " FD FE FE E0 7C 20 0" << (line / 16) % 2 << " 01";
        for (int i = 0; i < 256; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", static_cast<unsigned>(random() & 0xFF));
            scenario << b;
        }
        scenario << "\n";
    }
    // End whatever frame the noise left open, then one we can wait for.
    scenario << "hex FD\nmessage \"end of noise\"\n";
    start_watching({}, scenario.str());
    ASSERT_TRUE(wait_for(mon, mon.out_path, "end of noise", 120)) << sim.log;
    finish();
    int reports = 0;
    const std::string out = file_text(mon.out_path);
    EXPECT_EQ(layout::check_report_lines(out, &reports), "");
    EXPECT_EQ(out.rfind("Msg:end of noise        \r\n"), out.size() - 26);
    EXPECT_GE(reports, 100);
    RecordProperty("report_lines", reports);
}

TEST_F(Faults, OddAnswersFromAFile) {
    if (under_wine()) GTEST_SKIP() << "Wine's console gets no keys while standard input is a file";
    start_radio_with({}, "");
    const std::string number = com();
    const struct {
        const char* name;
        std::string input;
        std::string out;
    } cases[] = {
        {"nul bytes", std::string("\0\0" "5\n", 4) + number + "\n", OPEN_ERROR + READY},
        {"10000 characters, then the number", std::string(10000, 'x') + "\n" + number + "\n", OPEN_ERROR + READY},
        {"the number, then 10000 characters", number + std::string(10000, 'x') + "\n1\n", READY},
        {"30 digits", std::string(30, '7') + "\n" + number + "\n", OPEN_ERROR + READY},
        {"no final line end", number, READY},
    };
    const std::string input = prefix() + "/odd-answers-" + std::to_string(getpid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(input, std::ios::binary) << c.input; }
        mon = start_monitor(output_to::file, input);
        ASSERT_TRUE(wait_for(mon, mon.out_path, READY)) << file_text(mon.out_path);
        finish();
        EXPECT_EQ(file_text(mon.out_path), c.out);
        kill_monitor(mon);
        mon = monitor{};
    }
    std::filesystem::remove(input);
}

}  // namespace

namespace {

using namespace e2e;

// Started with no terminal at all (from a service, say): nothing to read
// keys from, so the monitor runs until it is told to stop, losing nothing.
TEST(NoTerminal, MonitorsUntilASignalEndsIt) {
    if (under_wine()) GTEST_SKIP() << "POSIX sessions and signals: the Linux build's";
    radio sim = start_radio({}, "await 2\nmessage \"no terminal\"\n");
    const std::string base = prefix() + "/no-terminal-" + std::to_string(getpid());
    { std::ofstream(base + ".in") << sim.com << "\n"; }
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal from here on
        freopen((base + ".in").c_str(), "r", stdin);
        freopen((base + ".out").c_str(), "w", stdout);
        freopen((base + ".err").c_str(), "w", stderr);
        setenv("WINEPREFIX", prefix().c_str(), 1);
        execl(IC9100_MONITOR_PATH, IC9100_MONITOR_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 2000 && file_text(base + ".out").find("no terminal") == std::string::npos; ++i)
        usleep(10000);
    EXPECT_EQ(file_text(base + ".out"), READY + "Msg:no terminal         \r\n");
    usleep(200000);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still monitoring";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(file_text(base + ".err").find(texts::FAREWELL), std::string::npos);
    stop_radio(sim);
    for (const char* ext : {".in", ".out", ".err"}) std::filesystem::remove(base + ext);
}

}  // namespace
