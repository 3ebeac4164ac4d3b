// The serial layer against a real pseudo-terminal pair: the monitor holds
// the slave side as its COM port, the test plays the radio on the master.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "opened_paths.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

const platform::line_settings LINE = {8, 19200, false, false};
const platform::line_timeouts TIMEOUTS = {10, 0, 10, 0, 0};

class PosixSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        prefix = fs::temp_directory_path() / ("ic9100-serial-" + std::to_string(getpid()));
        fs::create_directories(prefix / "dosdevices");
        fs::create_symlink(ttyname(slave), prefix / "dosdevices" / "com7");
        setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    void TearDown() override {
        if (port != platform::INVALID_PORT) platform::close_port(port);
        close(master);
        if (slave >= 0) close(slave);
        fs::remove_all(prefix);
    }
    void open_com7() {
        port = platform::open_port("\\\\.\\COM7");
        ASSERT_NE(port, platform::INVALID_PORT);
        ASSERT_TRUE(platform::set_line(port, LINE));
        platform::set_timeouts(port, TIMEOUTS);
    }
    // The radio's side closes; the port finds its line gone and is closed.
    void hang_up() {
        close(master);
        master = open("/dev/null", O_RDONLY);
        unsigned char b;
        for (int i = 0; i < 5 && !platform::line_gone(port); ++i) platform::read_port(port, &b);
        ASSERT_TRUE(platform::line_gone(port));
        platform::close_port(port);
        port = platform::INVALID_PORT;
    }
    std::vector<unsigned char> from_radio(int wanted) {
        std::vector<unsigned char> got;
        unsigned char b;
        for (int idle = 0; static_cast<int>(got.size()) < wanted && idle < 200;)
            if (platform::read_port(port, &b) == 1) got.push_back(b);
            else ++idle;
        return got;
    }
    int master = -1, slave = -1;
    fs::path prefix;
    platform::port_t port = platform::INVALID_PORT;
};

TEST_F(PosixSerial, SetsOnlyWhatItMustAndMakesTheLineRaw) {
    termios before{};
    tcgetattr(slave, &before);
    // A pseudo-terminal keeps no parity or character size of its own; stop
    // bits and the modem-line setting show what is kept.
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_cflag &= ~CLOCAL;
    before.c_iflag |= INPCK | ICRNL | IXON;
    cfsetspeed(&before, B9600);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_cflag & CRTSCTS);
    ASSERT_TRUE(before.c_iflag & INPCK);

    open_com7();
    termios t{};
    ASSERT_EQ(tcgetattr(static_cast<int>(port), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_FALSE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE(t.c_cflag & CLOCAL) << "a CI-V cable has no carrier detect";
    // Kept as the driver had it.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(PosixSerial, EveryByteValuePassesUnchangedBothWays) {
    open_com7();
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);

    ASSERT_EQ(write(master, all.data(), all.size()), 256);
    EXPECT_EQ(from_radio(256), all);

    platform::write_port(port, all.data(), 256);
    std::vector<unsigned char> got;
    unsigned char buf[512];
    pollfd p{master, POLLIN, 0};
    while (got.size() < 256 && poll(&p, 1, 2000) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, all);
}

TEST_F(PosixSerial, ReadWaitsForTheTimeOutOnlyWhenNothingCame) {
    open_com7();
    unsigned char b = 0;
    auto start = clock_type::now();
    EXPECT_EQ(platform::read_port(port, &b), 0);
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(9));

    ASSERT_EQ(write(master, "\xFE", 1), 1);
    start = clock_type::now();
    // The byte was there before the call: a 10 ms wait means it was missed.
    EXPECT_EQ(platform::read_port(port, &b), 1);
    EXPECT_EQ(b, 0xFE);
}

TEST_F(PosixSerial, LineThatWentAwayKeepsThePace) {
    open_com7();
    close(slave);
    slave = -1;
    close(master);  // the radio's side is gone, as when a USB cable is pulled
    master = open("/dev/null", O_RDONLY);
    unsigned char b;
    EXPECT_FALSE(platform::line_gone(port));
    const auto start = clock_type::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::read_port(port, &b), 0);
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(45));
    EXPECT_TRUE(platform::line_gone(port));
}

// A pseudo-terminal keeps its exclusive flag after the last close while the
// other side is open: closing must clear it, or only root could open it.
TEST_F(PosixSerial, PortIsNotSharedWhileOpen) {
    open_com7();
    EXPECT_EQ(platform::open_port("\\\\.\\COM7"), platform::INVALID_PORT);
    int exclusive = 0;
    if (ioctl(slave, TIOCGEXCL, &exclusive) != 0 && errno == ENOSYS)
        GTEST_SKIP() << "the exclusive flag cannot be read here: qemu-user does not pass TIOCGEXCL on";
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    platform::close_port(port);
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    port = platform::open_port("\\\\.\\COM7");
    EXPECT_NE(port, platform::INVALID_PORT);
}

// A terminal behind standard input, output or error is the operator's,
// even one that is not the controlling terminal: never the radio's line.
TEST_F(PosixSerial, PortThatIsAStandardStreamsTerminalDoesNotOpen) {
    for (const int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE("standard stream " + std::to_string(std_fd));
        const int saved = dup(std_fd);
        dup2(slave, std_fd);
        const platform::port_t p = platform::open_port("\\\\.\\COM7");
        dup2(saved, std_fd);
        close(saved);
        EXPECT_EQ(p, platform::INVALID_PORT);
        if (p != platform::INVALID_PORT) platform::close_port(p);
    }
    open_com7();  // refused for that alone
}

// The cable pulled: its COM link goes with the device. Opened again, the
// port is the device it was, waited for while it is away, never the
// /dev/ttyS(n-1) that COM n names without a link, whether or not this
// machine has one, and whichever port this process opened before.
TEST_F(PosixSerial, ReopeningOpensTheDeviceFirstFoundOnly) {
    open_com7();
    platform::close_port(port);
    port = platform::INVALID_PORT;

    const fs::path link = prefix / "dosdevices" / "com5";
    fs::create_symlink(ttyname(slave), link);
    port = platform::open_port("\\\\.\\COM5");
    ASSERT_NE(port, platform::INVALID_PORT);
    hang_up();  // the cable is pulled
    fs::remove(link);

    opened::paths().clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::open_port("\\\\.\\COM5"), platform::INVALID_PORT);
    for (const std::string& path : opened::paths())
        EXPECT_EQ(path, link.string());

    // Plugged back in, under a new device of its own.
    int new_master, new_slave;
    ASSERT_EQ(openpty(&new_master, &new_slave, nullptr, nullptr, nullptr), 0);
    fs::create_symlink(ttyname(new_slave), link);
    port = platform::open_port("\\\\.\\COM5");
    ASSERT_NE(port, platform::INVALID_PORT);
    ASSERT_TRUE(platform::set_line(port, LINE));
    platform::set_timeouts(port, TIMEOUTS);
    ASSERT_EQ(write(new_master, "\xFD", 1), 1);
    EXPECT_EQ(from_radio(1), std::vector<unsigned char>{0xFD});
    close(new_slave);
    close(new_master);
}

// A pseudo-terminal that hung up is gone for good; the system gives its
// /dev/pts number to the next one made, so its old name, or the old link
// to it, soon names another program's line. Here the link stays while the
// name it points at comes to mean a new pseudo-terminal, as a reused
// number does: that line is not taken. A link made anew for it is.
TEST_F(PosixSerial, HungUpPseudoTerminalComesBackOnlyByALinkMadeAnew) {
    const fs::path number = prefix / "pts-number", link = prefix / "line";
    fs::create_symlink(ttyname(slave), number);
    fs::create_symlink(number, link);
    port = platform::open_port(link.c_str());
    ASSERT_NE(port, platform::INVALID_PORT);
    close(slave);
    slave = -1;
    hang_up();

    int other_master, other_slave;
    ASSERT_EQ(openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
    fs::remove(number);
    fs::create_symlink(ttyname(other_slave), number);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(platform::open_port(link.c_str()), platform::INVALID_PORT);
    EXPECT_EQ(flock(other_slave, LOCK_EX | LOCK_NB), 0) << "the other line is free for its own program";
    flock(other_slave, LOCK_UN);

    fs::remove(link);
    fs::create_symlink(ttyname(other_slave), link);
    port = platform::open_port(link.c_str());
    ASSERT_NE(port, platform::INVALID_PORT);
    ASSERT_TRUE(platform::set_line(port, LINE));
    platform::set_timeouts(port, TIMEOUTS);
    ASSERT_EQ(write(other_master, "\xFD", 1), 1);
    EXPECT_EQ(from_radio(1), std::vector<unsigned char>{0xFD});
    platform::close_port(port);
    port = platform::INVALID_PORT;
    close(other_slave);
    close(other_master);
}

TEST_F(PosixSerial, DeviceThatIsNoSerialLineRefusesTheSettings) {
    fs::create_symlink("/dev/null", prefix / "dosdevices" / "com8");
    port = platform::open_port("\\\\.\\COM8");
    ASSERT_NE(port, platform::INVALID_PORT);
    EXPECT_FALSE(platform::set_line(port, LINE));
}

TEST_F(PosixSerial, MissingPortsDoNotOpen) {
    for (const char* path : {"\\\\.\\COM0", "\\\\.\\COM-1", "\\\\.\\COM9", "/dev/no-such-line", ""})
        EXPECT_EQ(platform::open_port(path), platform::INVALID_PORT) << path;
}

// --device: the path is the device, held as a COM port is, and the same
// device again when it is opened again by that path.
TEST_F(PosixSerial, DevicePathOpensThatDevice) {
    const std::string device = ttyname(slave);
    port = platform::open_port(device.c_str());
    ASSERT_NE(port, platform::INVALID_PORT);
    EXPECT_EQ(platform::open_port("\\\\.\\COM7"), platform::INVALID_PORT) << "held: it is COM7's device";
    platform::close_port(port);
    port = platform::open_port(device.c_str());
    ASSERT_NE(port, platform::INVALID_PORT);
    ASSERT_TRUE(platform::set_line(port, LINE));
}

}  // namespace
