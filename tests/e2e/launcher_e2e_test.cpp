// The Windows package's launcher, start-with-log.bat, as a double-click
// runs it: cmd starts the .exe beside it with its log and its record in
// that folder, and the window waits for a key once the monitor has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"
#include "log_stamp.h"
#include "texts.h"

namespace {

using namespace e2e;
using e2e::monitor;
using namespace e2e::texts;

namespace fs = std::filesystem;

TEST(Launcher, StartsTheMonitorWithItsLogBesideItAndWaitsForAKeyAtTheEnd) {
    if (!under_wine()) GTEST_SKIP() << "the launcher is the Windows package's: run by windows_e2e under Wine";
    const fs::path folder = unpacked_folder();
    radio sim = start_radio({}, "await 2\nmessage \"from the launcher\"\n");
    ASSERT_GT(sim.com, 0) << sim.log;
    monitor m = start_launcher(folder);
    const cleanup ends{sim, m};
    ASSERT_TRUE(answer_prompt(m, std::to_string(sim.com))) << file_text(m.out_path) << file_text(m.err_path);
    const std::string log_path = (folder / "heard.log").string();
    ASSERT_TRUE(wait_for(m, log_path, "from the launcher")) << file_text(m.out_path);

    type(m, "\x1B");
    ASSERT_TRUE(wait_for(m, m.err_path, FAREWELL));
    type(m, "k");
    // The monitor has ended; the window is still there, held by pause.
    ASSERT_TRUE(wait_for(m, m.out_path, "any key")) << file_text(m.out_path);
    EXPECT_TRUE(still_running_after(m, 0.5));
    type(m, "k");
    ASSERT_TRUE(wait_exit(m));
    EXPECT_EQ(exit_code(m), 0);
    EXPECT_EQ(without_stamps(file_text(log_path)), READY + "Msg:from the launcher   \r\n");
    // The record beside it is what --heard reads.
    const std::string record = file_text((folder / "heard.jsonl").string());
    EXPECT_NE(record.find(R"("event":"message","text":"from the launcher")"), std::string::npos) << record;
    fs::remove_all(folder);
}

}  // namespace
