// The Windows layer against the system itself (Wine, in the tests). Wine
// lets a second program open a COM port held without sharing, so the port
// is held here through a file, which open_port opens the same way and Wine
// guards as Windows does; an empty file answers every read at once, as a
// driver whose device has gone does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace {

class Win32Port : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        path = std::string(dir) + "ic9100-port-" + std::to_string(GetCurrentProcessId());
        CloseHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        port = platform::open_port(path.c_str());
        ASSERT_NE(port, platform::INVALID_PORT);
    }
    void TearDown() override {
        if (port != platform::INVALID_PORT) platform::close_port(port);
        DeleteFileA(path.c_str());
    }
    std::string path;
    platform::port_t port = platform::INVALID_PORT;
};

TEST_F(Win32Port, IsSharedWithNobody) {
    constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
        SCOPED_TRACE(access == GENERIC_READ ? "a reader" : "a writer");
        const HANDLE other = CreateFileA(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
}

// The receive loop's pace is the read time-out: a read that comes back
// empty at once must still take it, or the loop spins.
TEST_F(Win32Port, AnEmptyReadTakesItsTimeOut) {
    platform::set_timeouts(port, {10, 0, 10, 0, 0});
    unsigned char b;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::read_port(port, &b), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

// A device takes the radio's raw bytes as commands: NUL and a COM port are
// character devices, as CON is (which Wine, without a console, does not
// open at all).
TEST(Win32Log, ADeviceIsNoLog) {
    for (const char* device : {"NUL", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        std::string reason;
        EXPECT_EQ(platform::open_append(device, &reason), platform::INVALID_FILE);
        EXPECT_EQ(reason, "not a regular file");
    }
}

// Log rotation renames or deletes a record while the monitor holds it
// open: another program may do both, Windows' own calls included, and the
// monitor then sees that its path names another file or none.
TEST(Win32Log, AnOpenRecordCanBeRenamedAndDeletedByAnotherProgram) {
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string path = std::string(folder) + "ic9100-shared-" + std::to_string(GetCurrentProcessId()) + ".jsonl";
    const std::string moved = path + ".1";
    DeleteFileA(path.c_str());
    DeleteFileA(moved.c_str());
    std::string reason;
    const platform::file_t record = platform::open_append(path.c_str(), &reason);
    ASSERT_NE(record, platform::INVALID_FILE) << reason;
    EXPECT_EQ(platform::append(record, "one\n", 4, &reason), 4) << reason;
    EXPECT_TRUE(platform::still_named(record, path.c_str()));
    EXPECT_TRUE(MoveFileExA(path.c_str(), moved.c_str(), 0)) << "rename refused: error " << GetLastError();
    EXPECT_FALSE(platform::still_named(record, path.c_str()));
    EXPECT_TRUE(DeleteFileA(moved.c_str())) << "delete refused: error " << GetLastError();
    platform::close_file(record);
    DeleteFileA(path.c_str());
    DeleteFileA(moved.c_str());
}

}  // namespace
