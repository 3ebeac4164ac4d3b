// The real monitor against the simulated radio, from the operator's seat.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
#include <string>

#include "harness.h"
#include "report_layout.h"
#include "texts.h"

namespace {

using namespace e2e;

using e2e::monitor;
using texts::BANNER;
using texts::DCB_ERROR;
using texts::FAREWELL;
using texts::OPEN_ERROR;
using texts::PROMPT;
using texts::READY;

const std::string SETUP_CALLSIGN = "from the controller: FE FE 7C E0 20 00 00 01 FD";
const std::string SETUP_MESSAGE = "from the controller: FE FE 7C E0 20 01 00 01 FD";

const std::string ESC = "\x1B";
const std::string UP = "\x1B[A";

class EndToEnd : public RadioAndMonitor {
  protected:
    void TearDown() override {
        kill_monitor(other);
        RadioAndMonitor::TearDown();
    }
    // Types the answer to the nth prompt once it is on the screen, as an
    // operator does: a console may drop what was typed before it was up.
    void answer(monitor& m, const std::string& text, int nth = 1) {
        ASSERT_TRUE(answer_prompt(m, text, nth)) << file_text(m.err_path);
    }
    monitor other;
};

TEST_F(EndToEnd, FullHandshakeThenReports) {
    start_radio_with({}, "await 2\n"
              "callsign 01 \"N1DEMO\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
              "message \"CQ CQ from N1DEMO\"\n"
              "callsign 02 \"N2TEST\" \"\" \"N1DEMO\" \"N0RPT  B\" \"N0RPT  G\"\n"
              "callsign 03 \"N3HAM\" \"ID51\" \"CQCQCQ\" \"N0RPT  C\" \"N0RPT  G\"\n"
              "message \"\\xBA\\xDD\\xCA\\xDE\\xDD\\xDC 73\\x0D\\xE0\"\n");
    start_answered();
    const std::string expected = READY +
                                 "N1DEMO    /9100   CQCQCQ     N0RPT  B   N0RPT  G  RPT?\r\n"
                                 "Msg:CQ CQ from N1DEMO   \r\n"
                                 "N2TEST    /       N1DEMO     N0RPT  B   N0RPT  G  UR?\r\n"
                                 "N3HAM     /ID51   CQCQCQ     N0RPT  C   N0RPT  G\r\n"
                                 "Msg:\xBA\xDD\xCA\xDE\xDD\xDC 73..         \r\n";
    ASSERT_TRUE(wait_for(mon, mon.out_path, "Msg:\xBA")) << file_text(mon.out_path);
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), expected);
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT + FAREWELL);
    // Each setup frame went once, the second after the first was answered.
    wait_radio(sim, SETUP_MESSAGE, 1);
    EXPECT_EQ(sim.log.find(SETUP_CALLSIGN), sim.log.rfind(SETUP_CALLSIGN));
    EXPECT_EQ(sim.log.find(SETUP_MESSAGE), sim.log.rfind(SETUP_MESSAGE));
    EXPECT_LT(sim.log.find(SETUP_CALLSIGN), sim.log.find(SETUP_MESSAGE));
}

TEST_F(EndToEnd, ReportsBeforeTheReadyLineCountAsAnswers) {
    start_radio_with({"--silent"}, "message \"one\"\nmessage \"two\"\nmessage \"three\"\n");
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "three"));
    finish(mon);
    const std::string pad17(17, ' '), pad16(16, ' ');
    EXPECT_EQ(file_text(mon.out_path),
              "Msg:one" + pad17 + "\r\nMsg:two" + pad17 + "\r\n" + READY + "Msg:three" + std::string(15, ' ') + "\r\n");
}

TEST_F(EndToEnd, NegativeAnswersStillLeadToReady) {
    start_radio_with({"--negative"}, "await 2\nmessage \"after NG\"\n");
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "after NG"));
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), READY + "Msg:after NG            \r\n");
}

TEST_F(EndToEnd, SilentRadioNeverReadyAndEscStillEnds) {
    start_radio_with({"--silent"}, "");
    start_answered();
    ASSERT_TRUE(wait_radio(sim, SETUP_CALLSIGN));
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), "");
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT + FAREWELL);
    EXPECT_EQ(sim.log.find(SETUP_MESSAGE), std::string::npos);
}

TEST_F(EndToEnd, KeysOtherThanEscAreSwallowed) {
    start_radio_with({}, "await 2\npause 1500\nmessage \"still here\"\n");
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    // An arrow, F1, Alt+Esc and a letter: none of them ends the monitor.
    type(mon, UP);
    type(mon, "\x1BOP");
    type(mon, "\x1B\x1B");
    type(mon, "q");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "still here"));
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT);
    // A letter right before Esc: the letter is read, then Esc ends it.
    type(mon, "a" + ESC);
    ASSERT_TRUE(wait_for(mon, mon.err_path, FAREWELL));
    // The last wait takes any key, and only a key.
    EXPECT_TRUE(still_running_after(mon, 0.5));
    type(mon, "z");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.out_path), READY + "Msg:still here          \r\n");
}

// A terminal or a link that splits an arrow key after its Esc: the rest,
// "[A", arrives in a read of its own about 3 ms later, and it is still the
// arrow, not Esc. The test waits until the Esc has been read from the
// terminal, so that the two are never taken in one read.
TEST_F(EndToEnd, ArrowKeySplitAfterItsEscIsNoEsc) {
    if (under_wine())
        GTEST_SKIP() << "Wine's console decodes the terminal's keys itself and takes an Esc read alone for Esc; "
                        "a Windows console has whole key events";
    start_radio_with({}, "");
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    for (int round = 0; round < 3; ++round) {
        const auto esc_at = std::chrono::steady_clock::now();
        type(mon, ESC);
        int unread = 1;
        while (unread > 0 && ioctl(mon.terminal, FIONREAD, &unread) == 0) usleep(200);
        std::this_thread::sleep_until(esc_at + std::chrono::milliseconds(3));
        type(mon, "[A");
        usleep(50000);
    }
    EXPECT_TRUE(still_running_after(mon, 0.3));
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT);
    finish();
}

TEST_F(EndToEnd, CtrlCInTheLastWaitIsAKey) {
    start_radio_with({}, "");
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    type(mon, ESC);
    ASSERT_TRUE(wait_for(mon, mon.err_path, FAREWELL));
    type(mon, "\x03");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
}

TEST_F(EndToEnd, OpenErrorThenRetryKeepsThePortNumber) {
    // A COM number that names no line yet (nor a serial device of this
    // machine: COM n with no link is /dev/ttyS(n-1)).
    const std::string number = std::to_string(100 + getpid() % 100);
    mon = start_monitor();
    answer(mon, number);
    ASSERT_TRUE(wait_for(mon, mon.out_path, OPEN_ERROR));
    // The radio is plugged in; an answer without a number tries it again.
    start_radio_with({"--com", number}, "");
    answer(mon, "x", 2);
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), OPEN_ERROR + READY);
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT + PROMPT + FAREWELL);
}

TEST_F(EndToEnd, PortHeldByAnotherProgramDoesNotOpen) {
    if (under_wine())
        GTEST_SKIP() << "Wine lets a second program open a COM port that another holds without sharing; "
                        "Windows refuses it";
    start_radio_with({}, "");
    other = start_monitor();
    answer(other, com());
    ASSERT_TRUE(wait_for(other, other.out_path, READY));
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, OPEN_ERROR));
    ASSERT_TRUE(wait_for(mon, mon.err_path, BANNER + PROMPT + PROMPT));
    finish(other);
    answer(mon, "x", 2);
    ASSERT_TRUE(wait_for(mon, mon.out_path, READY));
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), OPEN_ERROR + READY);
}

TEST_F(EndToEnd, EmptyAnswerEndsAtOnce) {
    mon = start_monitor();
    answer(mon, "");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.out_path), "");
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT);
}

TEST_F(EndToEnd, EndOfInputTypedAtTheConsoleEnds) {
    // Ctrl-Z and Enter on Windows, Ctrl-D on a terminal.
    mon = start_monitor();
    std::string prompts = BANNER + PROMPT;
    ASSERT_TRUE(wait_for(mon, mon.err_path, prompts));
    ASSERT_TRUE(wait_reading_console(mon));
    type(mon, under_wine() ? "\x1A\r" : "\x04");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 0);
    EXPECT_EQ(file_text(mon.out_path), "");
    EXPECT_EQ(file_text(mon.err_path), prompts);
}

TEST_F(EndToEnd, EndOfRedirectedInputEndsTheDialogue) {
    const std::string input = prefix() + "/answers-" + std::to_string(getpid());
    for (const auto& [answers, out, prompts] : std::vector<std::tuple<std::string, std::string, int>>{
             {"", "", 1}, {"0\n", OPEN_ERROR, 2}, {"0\n0", OPEN_ERROR + OPEN_ERROR, 3}}) {
        SCOPED_TRACE("answers " + ::testing::PrintToString(answers));
        { std::ofstream(input, std::ios::binary) << answers; }
        monitor m = start_monitor(output_to::file, input);
        ASSERT_TRUE(wait_exit(m));
        EXPECT_EQ(exit_code(m), 0);
        EXPECT_EQ(file_text(m.out_path), out);
        std::string err = BANNER;
        for (int i = 0; i < prompts; ++i) err += PROMPT;
        EXPECT_EQ(file_text(m.err_path), err);
        kill_monitor(m);
    }
    std::filesystem::remove(input);
}

TEST_F(EndToEnd, AnswersFromAFileKeysFromTheConsole) {
    start_radio_with({}, "await 2\nmessage \"from a file\"\n");
    const std::string input = prefix() + "/answers-" + std::to_string(getpid());
    { std::ofstream(input, std::ios::binary) << com() << "\n"; }
    mon = start_monitor(output_to::file, input);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "from a file"));
    if (under_wine()) {
        // Wine takes keys from the terminal only when standard input is
        // that terminal; Windows reads CONIN$ from the console regardless.
        std::filesystem::remove(input);
        GTEST_SKIP() << "Wine's console gets no keys while standard input is a file";
    }
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path), READY + "Msg:from a file         \r\n");
    std::filesystem::remove(input);
}

TEST_F(EndToEnd, EscapeSequencesFromTheAirAreRawInAFileAndHarmlessOnTheConsole) {
    const std::string scenario =
        "await 2\ncallsign 01 \"\\x1B[2J\\x1B]0\" \"\\x07\" \"\\x1B[31m\" \"N0RPT  B\" \"\\x9B" "1m\\x0D\"\n"
        "message \"\\x1B[2J\\x1B]0;pwned\\x07\"\n";
    start_radio_with({}, scenario);
    start_answered();
    ASSERT_TRUE(wait_for(mon, mon.out_path, "Msg:"));
    finish(mon);
    EXPECT_EQ(file_text(mon.out_path),
              READY + "\x1B[2J\x1B]0   /\x07      \x1B[31m      N0RPT  B   \x9B" "1m\r    " "  RPT?\r\n" +
                  "Msg:.[2J.]0;pwned.      \r\n");
    stop_radio(sim);

    start_radio_with({}, scenario);
    monitor shown = start_monitor(output_to::console);
    answer(shown, com());
    ASSERT_TRUE(wait_for(shown, "", "pwned"));
    finish(shown);
    const std::string screen = shown.console_text;
    EXPECT_NE(screen.find("Msg:.[2J.]0;pwned."), std::string::npos) << screen;
    if (under_wine()) {
        kill_monitor(shown);
        // Wine's console draws with escape sequences of its own (the cursor,
        // trailing blanks as an erase to the end of the line), so the exact
        // line and "no ESC at all" hold for the Linux terminal only; the
        // call-sign line on Wine's console is checked in Console.*.
        GTEST_SKIP() << "Wine's console writes escape sequences of its own";
    }
    EXPECT_NE(screen.find(".[2J.]0   /.      .[31m      N0RPT  B   .1m.      RPT?\r"), std::string::npos) << screen;
    // Our own output holds no escape character at all.
    EXPECT_EQ(screen.find('\x1B'), std::string::npos);
    EXPECT_EQ(screen.find('\x07'), std::string::npos);
    kill_monitor(shown);
}

TEST_F(EndToEnd, PortRefusingTheLineSettingsEndsWithTheDcbError) {
    // A device that opens but is no serial line.
    const std::string link = prefix() + "/dosdevices/com250";
    std::filesystem::create_directories(prefix() + "/dosdevices");
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/null", link);
    mon = start_monitor();
    answer(mon, "250");
    ASSERT_TRUE(wait_exit(mon));
    EXPECT_EQ(exit_code(mon), 1);
    EXPECT_EQ(file_text(mon.out_path), DCB_ERROR);
    EXPECT_EQ(file_text(mon.err_path), BANNER + PROMPT);
    std::filesystem::remove(link);
}

class Interrupted : public ::testing::TestWithParam<int> {};

// A signal while reports flow into a file: nothing complete is lost, and
// the terminal is as it was.
TEST_P(Interrupted, KeepsEveryLineAndRestoresTheTerminal) {
    if (under_wine()) GTEST_SKIP() << "POSIX signals and terminal settings: the Linux build's";
    const int signal_number = GetParam();
    radio sim = start_radio({"--loop"},
                            "await 2\nmessage \"flowing\"\ncallsign 02 \"N1DEMO\" \"\" \"CQCQCQ\" \"\" \"\"\npause 3\n");
    ASSERT_GT(sim.com, 0);
    monitor m = start_monitor();
    const cleanup ends{sim, m};
    ASSERT_TRUE(answer_prompt(m, std::to_string(sim.com)));
    ASSERT_TRUE(wait_for_count(m, m.out_path, "flowing", 5));  // a signal into a flow of reports
    if (signal_number == 0) {
        type(m, "\x03");  // Ctrl-C at the terminal: SIGINT, from the terminal itself
    } else {
        kill(m.pid, signal_number);
    }
    ASSERT_TRUE(wait_exit(m));
    ASSERT_TRUE(WIFSIGNALED(m.status));
    EXPECT_EQ(WTERMSIG(m.status), signal_number ? signal_number : SIGINT);
    EXPECT_TRUE(terminal_as_before(m));
    const std::string out = file_text(m.out_path);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(layout::check_report_lines(out), "");
    EXPECT_EQ(file_text(m.err_path).find(FAREWELL), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(0, SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) {
                             switch (info.param) {
                                 case 0: return std::string("CtrlC");
                                 case SIGINT: return std::string("SIGINT");
                                 case SIGTERM: return std::string("SIGTERM");
                                 case SIGHUP: return std::string("SIGHUP");
                                 default: return std::string("SIGQUIT");
                             }
                         });

TEST(EndsCleanly, TerminalIsRestoredAfterTheLastKey) {
    radio sim = start_radio({}, "");
    monitor m = start_monitor();
    const cleanup ends{sim, m};
    ASSERT_TRUE(answer_prompt(m, std::to_string(sim.com)));
    ASSERT_TRUE(wait_for(m, m.out_path, READY));
    ASSERT_TRUE(end_with_esc(m));
    if (!under_wine()) {
        EXPECT_TRUE(terminal_as_before(m));
    }
}

}  // namespace
